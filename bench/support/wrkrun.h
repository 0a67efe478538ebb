#pragma once

// wrk run against a local port, with its figures read back: requests per
// second, latency percentiles, non-2xx answers and socket errors.

#include <QtCore/QEventLoop>
#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace benchwrk {

struct WrkResult
{
    bool ok = false;
    double requestsPerSecond = 0;
    qint64 requests = 0;
    qint64 non2xx = 0;
    QString socketErrors = QStringLiteral("none");
    double latencyUs[4] = {0, 0, 0, 0};  // 50, 75, 90, 99 %
    QString raw;
};

inline double toMicroseconds(const QString& value, const QString& unit)
{
    const double v = value.toDouble();
    if (unit == QLatin1String("us"))
        return v;
    if (unit == QLatin1String("ms"))
        return v * 1000.0;
    if (unit == QLatin1String("s"))
        return v * 1e6;
    return v / 1000.0;  // ns
}

// Runs wrk while this (the GUI) thread keeps serving its event loop.
inline WrkResult runWrk(quint16 port, const QString& path, int seconds, int connections, int threads)
{
    QProcess wrk;
    QEventLoop loop;
    QObject::connect(&wrk, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QObject::connect(&wrk, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    wrk.start(QStringLiteral("/usr/bin/wrk"),
              {QStringLiteral("-t%1").arg(threads), QStringLiteral("-c%1").arg(connections),
               QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--latency"),
               QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
    loop.exec();
    WrkResult r;
    r.raw = QString::fromLocal8Bit(wrk.readAllStandardOutput() + wrk.readAllStandardError());
    if (wrk.exitStatus() != QProcess::NormalExit || wrk.exitCode() != 0)
        return r;
    QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(r.raw);
    if (!m.hasMatch())
        return r;
    r.requestsPerSecond = m.captured(1).toDouble();
    m = QRegularExpression(QStringLiteral("(\\d+) requests in")).match(r.raw);
    r.requests = m.captured(1).toLongLong();
    m = QRegularExpression(QStringLiteral("Non-2xx or 3xx responses:\\s+(\\d+)")).match(r.raw);
    r.non2xx = m.hasMatch() ? m.captured(1).toLongLong() : 0;
    m = QRegularExpression(QStringLiteral("Socket errors:([^\\n]+)")).match(r.raw);
    if (m.hasMatch())
        r.socketErrors = m.captured(1).trimmed();
    const char* percent[4] = {"50", "75", "90", "99"};
    for (int i = 0; i < 4; ++i) {
        m = QRegularExpression(QStringLiteral("\\s%1%\\s+([0-9.]+)(us|ms|s|ns)").arg(percent[i]))
                .match(r.raw);
        if (m.hasMatch())
            r.latencyUs[i] = toMicroseconds(m.captured(1), m.captured(2));
    }
    r.ok = r.requests > 0;
    return r;
}

}  // namespace benchwrk
