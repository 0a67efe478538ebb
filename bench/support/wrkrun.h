#pragma once

// wrk run against a local port, with its figures read back: requests per
// second, latency percentiles, non-2xx answers and socket errors; the cores
// a run is pinned to, and the CPU time a thread spent meanwhile.

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "benchcores.h"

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

// Where a run's threads go: the server's poll thread (and the plain server,
// which has only that one) on a core of its own, the server's other threads
// on `others`, wrk on `wrk`. Empty lists: nothing is pinned.
struct BenchCores
{
    int poll = -1;
    QList<int> others;
    QList<int> wrk;

    bool pinned() const { return poll >= 0; }
    QString text() const
    {
        if (!pinned())
            return QStringLiteral("not pinned");
        auto list = [](const QList<int>& cores) {
            QStringList out;
            for (int c : cores)
                out << QString::number(c);
            return out.join(QLatin1Char(','));
        };
        return QStringLiteral("poll thread and plain server on core %1, other server threads on %2, wrk on %3")
            .arg(poll)
            .arg(list(others), list(wrk));
    }
};

// "P/O,O/W,W" (poll core / other server cores / wrk cores); "none" pins
// nothing. Without a text: 3/4,5/1,2 where the machine has 6 cores or more.
inline BenchCores parseCores(const QString& text)
{
    BenchCores cores;
    if (text == QLatin1String("none") || (text.isEmpty() && sysconf(_SC_NPROCESSORS_ONLN) < 6))
        return cores;
    const QStringList parts = (text.isEmpty() ? QStringLiteral("3/4,5/1,2") : text).split(QLatin1Char('/'));
    if (parts.size() != 3)
        return cores;
    auto list = [](const QString& part) {
        QList<int> out;
        for (const QString& n : part.split(QLatin1Char(','), Qt::SkipEmptyParts))
            out << n.toInt();
        return out;
    };
    const QList<int> poll = list(parts[0]);
    cores.others = list(parts[1]);
    cores.wrk = list(parts[2]);
    if (poll.size() != 1 || cores.others.isEmpty() || cores.wrk.isEmpty())
        return BenchCores();
    cores.poll = poll.first();
    return cores;
}

// Pins one thread of this process (0: the calling one); false when refused.
inline bool pinThread(pid_t tid, const QList<int>& cores)
{
    return benchsupport::pinThread(tid, cores);
}

// The id of this process's thread named `name` (a QThread's class name is
// its name on Linux), 0 when there is none.
inline pid_t threadNamed(const QByteArray& name)
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return pid_t(task.toInt());
    }
    return 0;
}

// User and system CPU time of one thread so far, in microseconds; -1 when
// it cannot be read.
inline double threadCpuUs(qint64 pid, qint64 tid)
{
    QFile stat(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();  // utime, stime
    return ticks * 1e6 / double(sysconf(_SC_CLK_TCK));
}

// Runs wrk while this (the GUI) thread keeps serving its event loop.
inline WrkResult runWrk(quint16 port, const QString& path, int seconds, int connections, int threads,
                        const QList<int>& cores = {})
{
    QProcess wrk;
    QEventLoop loop;
    QObject::connect(&wrk, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QObject::connect(&wrk, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QStringList arguments{QStringLiteral("-t%1").arg(threads), QStringLiteral("-c%1").arg(connections),
                          QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--latency"),
                          QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)};
    QString program = QStringLiteral("/usr/bin/wrk");
    if (!cores.isEmpty()) {
        QStringList list;
        for (int c : cores)
            list << QString::number(c);
        arguments = QStringList{QStringLiteral("-c"), list.join(QLatin1Char(',')), program} + arguments;
        program = QStringLiteral("/usr/bin/taskset");
    }
    wrk.start(program, arguments);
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
// `answer`, written to `answerFile` first; on `core` when one is given.
// False when it did not start.
inline bool startPlainServer(QProcess* plain, quint16 port, const QString& answerFile,
                             const QByteArray& answer, int core = -1)
{
    QFile file(answerFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(answer) != answer.size())
        return false;
    file.close();
    const QString server = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_remote_plain_http");
    if (core >= 0)
        plain->start(QStringLiteral("/usr/bin/taskset"),
                     {QStringLiteral("-c"), QString::number(core), server, QString::number(port), answerFile});
    else
        plain->start(server, {QString::number(port), answerFile});
    return plain->waitForReadyRead(5000) && plain->readAllStandardOutput().startsWith("ready");
}

// The columns of printRow.
inline void printHeader()
{
    std::printf("%-44s %10s %9s %9s %9s %9s %10s %9s %10s  %s\n", "row", "req/s", "p50 us", "p75 us",
                "p90 us", "p99 us", "requests", "non-2xx", "poll us/req", "socket errors");
    std::fflush(stdout);
}

// What a run is, with the machine's cores and load average, then the
// columns of printRow.
inline void printIntro(const char* what, int connections, int threads, int seconds, const BenchCores& cores,
                       int answerBytes)
{
    QFile loadFile(QStringLiteral("/proc/loadavg"));
    const QByteArray load =
        loadFile.open(QIODevice::ReadOnly) ? loadFile.readAll().split(' ').mid(0, 3).join(' ') : QByteArray("?");
    std::printf("%s under wrk: 127.0.0.1, %d keep-alive connections, %d wrk threads, %d s per row, %ld cores online, "
                "load average %s, %s; answer %d bytes; the station's log handler installed\n",
                what, connections, threads, seconds, sysconf(_SC_NPROCESSORS_ONLN), load.constData(),
                qPrintable(cores.text()), answerBytes);
    printHeader();
}

// One row; `cpuUs`: the CPU time the serving (poll) thread spent in the run,
// printed per request (negative: not measured).
inline void printRow(const char* name, const WrkResult& r, double cpuUs)
{
    if (!r.ok) {
        std::printf("%-44s wrk failed:\n%s\n", name, qPrintable(r.raw));
        std::fflush(stdout);
        return;
    }
    char cpu[32] = "-";
    if (cpuUs >= 0 && r.requests > 0)
        std::snprintf(cpu, sizeof cpu, "%.2f", cpuUs / double(r.requests));
    std::printf("%-44s %10.0f %9.0f %9.0f %9.0f %9.0f %10lld %9lld %10s  %s\n", name, r.requestsPerSecond,
                r.latencyUs[0], r.latencyUs[1], r.latencyUs[2], r.latencyUs[3], r.requests, r.non2xx, cpu,
                qPrintable(r.socketErrors));
    std::fflush(stdout);
}

// A row: a warm-up run of a second, then the measured run, printed with the
// CPU time thread `tid` of process `pid` spent in it.
inline WrkResult runRow(const char* name, quint16 port, const QString& path, int seconds, int connections,
                        int threads, const QList<int>& cores, qint64 pid, qint64 tid)
{
    runWrk(port, path, 1, connections, threads, cores);  // warm-up
    const double cpuBefore = threadCpuUs(pid, tid);
    const WrkResult r = runWrk(port, path, seconds, connections, threads, cores);
    const double cpuAfter = threadCpuUs(pid, tid);
    printRow(name, r, cpuBefore < 0 || cpuAfter < 0 ? -1 : cpuAfter - cpuBefore);
    return r;
}

// Two anchor runs, one before and one after the rows they anchor: their
// mean, so that a machine that grew busier meanwhile weighs on both sides.
inline WrkResult meanOf(const WrkResult& a, const WrkResult& b)
{
    if (!a.ok || !b.ok)
        return a.ok ? a : b;
    WrkResult m = a;
    m.requestsPerSecond = (a.requestsPerSecond + b.requestsPerSecond) / 2;
    for (int i = 0; i < 4; ++i)
        m.latencyUs[i] = (a.latencyUs[i] + b.latencyUs[i]) / 2;
    m.requests = a.requests + b.requests;
    m.non2xx = a.non2xx + b.non2xx;
    return m;
}

// The goal line of a row against the anchor of the same run: at least
// `minRatio` times its requests per second, a 99th percentile within
// `maxP99Ratio` times its own (no bound when 0: printed only), and no answer
// other than 2xx.
inline bool printGoal(const char* name, const WrkResult& row, const WrkResult& anchor, double minRatio,
                      double maxP99Ratio)
{
    if (!row.ok || !anchor.ok || anchor.requestsPerSecond <= 0 || anchor.latencyUs[3] <= 0) {
        std::printf("goal %s: missed (no figures)\n", name);
        return false;
    }
    const double ratio = row.requestsPerSecond / anchor.requestsPerSecond;
    const double p99Ratio = row.latencyUs[3] / anchor.latencyUs[3];
    const bool met = ratio >= minRatio && (maxP99Ratio <= 0 || p99Ratio <= maxP99Ratio) && row.non2xx == 0;
    char bounds[96] = "";
    if (minRatio > 0)
        std::snprintf(bounds, sizeof bounds, ">= %.2gx the plain server's req/s, ", minRatio);
    if (maxP99Ratio > 0)
        std::snprintf(bounds + std::strlen(bounds), sizeof bounds - std::strlen(bounds), "p99 <= %.2gx its p99, ",
                      maxP99Ratio);
    else
        std::snprintf(bounds + std::strlen(bounds), sizeof bounds - std::strlen(bounds), "p99 printed, ");
    std::printf("goal %s: %s0 non-2xx: %s (%.2fx, p99 %.0f us against %.0f us = %.2fx, %lld non-2xx)\n", name,
                bounds, met ? "met" : "missed", ratio, row.latencyUs[3], anchor.latencyUs[3], p99Ratio, row.non2xx);
    std::fflush(stdout);
    return met;
}

}  // namespace benchwrk
