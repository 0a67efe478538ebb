#pragma once

// wrk run against a local port, with its figures read back: requests per
// second, latency percentiles, non-2xx answers and socket errors.

#include <cstdio>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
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

// The anchor of the HTTP benches: the plain single-threaded C server
// (bench_remote_plain_http, beside the bench) answering every request with
// `answer`, written to `answerFile` first. False when it did not start.
inline bool startPlainServer(QProcess* plain, quint16 port, const QString& answerFile,
                             const QByteArray& answer)
{
    QFile file(answerFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(answer) != answer.size())
        return false;
    file.close();
    plain->start(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_remote_plain_http"),
                 {QString::number(port), answerFile});
    return plain->waitForReadyRead(5000) && plain->readAllStandardOutput().startsWith("ready");
}

// The goal line of a row against the anchor of the same run: at least
// `minRatio` times its requests per second, a 99th percentile within
// `maxP99Ratio` times its own, and no answer other than 2xx.
inline bool printGoal(const char* name, const WrkResult& row, const WrkResult& anchor, double minRatio,
                      double maxP99Ratio)
{
    if (!row.ok || !anchor.ok || anchor.requestsPerSecond <= 0 || anchor.latencyUs[3] <= 0) {
        std::printf("goal %s: missed (no figures)\n", name);
        return false;
    }
    const double ratio = row.requestsPerSecond / anchor.requestsPerSecond;
    const double p99Ratio = row.latencyUs[3] / anchor.latencyUs[3];
    const bool met = ratio >= minRatio && p99Ratio <= maxP99Ratio && row.non2xx == 0;
    std::printf("goal %s: >= %.1fx the plain server's req/s, p99 <= %.0fx its p99, 0 non-2xx: %s "
                "(%.2fx, p99 %.0f us against %.0f us = %.2fx, %lld non-2xx)\n",
                name, minRatio, maxP99Ratio, met ? "met" : "missed", ratio, row.latencyUs[3],
                anchor.latencyUs[3], p99Ratio, row.non2xx);
    std::fflush(stdout);
    return met;
}

}  // namespace benchwrk
