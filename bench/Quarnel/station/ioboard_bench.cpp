// Latency of the I/O board link, with the board simulator on a
// pseudo-terminal in this process:
//  - inputs: from the simulator's change of its input word to
//    IOThread::sigIOChange (on the board thread) and to its arrival on the
//    GUI thread (queued, as the machine I/O object receives it);
//  - outputs: from a change of the published output word (gDataOut) to the
//    set-outputs frame arriving at the simulator.
// Changes are 15 to 25 ms apart (at least three poll periods), at random
// phase to the poll rhythm. The figures are printed beside the goals.
//   bench_station_ioboard [changes, default 1200]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include "globals.h"
#include "ioboardsim.h"
#include "iothread.h"
#include "mainio.h"
#include "stationsettings.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kPeriodMs = IOThread::kPassMs;
constexpr int kWarmUp = 50;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Stats
{
    double median = 0;
    double p90 = 0;
    double p99 = 0;
    double max = 0;
};

Stats stats(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.p90 = v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.90))];
    s.p99 = v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.99))];
    s.max = v.back();
    return s;
}

constexpr double kNever = 1e9;

std::string figure(double value)
{
    char text[32];
    if (value >= kNever)
        std::snprintf(text, sizeof text, " never");
    else
        std::snprintf(text, sizeof text, "%6.2f", value);
    return text;
}

void print(const char* what, const Stats& s, int samples)
{
    std::printf("%-44s n=%d  median %s  p90 %s  p99 %s  max %s ms\n", what, samples,
                figure(s.median).c_str(), figure(s.p90).c_str(), figure(s.p99).c_str(),
                figure(s.max).c_str());
}

int countAbove(const std::vector<double>& v, double limit)
{
    return static_cast<int>(std::count_if(v.begin(), v.end(), [limit](double x) { return x > limit; }));
}

bool goal(const char* what, double value, double limitPeriods)
{
    const bool met = value <= limitPeriods * kPeriodMs;
    std::printf("  goal %-34s <= %.0f P = %5.1f ms: %s ms  %s\n", what, limitPeriods,
                limitPeriods * kPeriodMs, figure(value).c_str(), met ? "met" : "MISSED");
    return met;
}

// Waits on the event loop (queued signals are delivered meanwhile).
void pause(int msecs)
{
    QEventLoop loop;
    QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int changes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1200;

    QTemporaryDir folder;
    if (!folder.isValid() || !QDir::setCurrent(folder.path()))
        return 2;
    IoBoardSim board;
    std::string error;
    if (!board.start(-1, &error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 2;
    }
    StationSettings().setValue(QLatin1String(StationSettings::kSerialDevice),
                               QString::fromStdString(board.ptsPath()));
    QMutex ioMutex;
    pMutexIO = &ioMutex;
    gIOID = 1;

    IOThread thread(ComInit());
    if (!thread.hasPort()) {
        std::fprintf(stderr, "the station did not open %s\n", board.ptsPath().c_str());
        return 2;
    }

    // Input side: when the word the simulator holds is seen by the thread
    // and by the GUI thread.
    const int total = kWarmUp + changes;
    std::vector<Clock::time_point> changedAt(total);
    std::vector<Clock::time_point> signalledAt(total);
    std::vector<Clock::time_point> deliveredAt(total);
    // Each change sets a word the last few hundred changes did not use, so
    // a late observation still finds its own change.
    auto wordOf = [](int i) { return 1 + (i % 1000); };
    std::vector<std::atomic<int>> changeOfWord(1024);
    for (auto& c : changeOfWord)
        c.store(-1);
    QObject::connect(&thread, &IOThread::sigIOChange, &thread, [&] {
        const Clock::time_point now = Clock::now();
        int word;
        {
            QMutexLocker lock(pMutexIO);
            word = gDataIn;
        }
        const int i = changeOfWord[static_cast<size_t>(word)].load();
        if (i >= 0 && signalledAt[i] == Clock::time_point())
            signalledAt[i] = now;
    }, Qt::DirectConnection);
    QObject gui;
    QObject::connect(&thread, &IOThread::sigIOChange, &gui, [&] {
        const Clock::time_point now = Clock::now();
        int word;
        {
            QMutexLocker lock(pMutexIO);
            word = gDataIn;
        }
        const int i = changeOfWord[static_cast<size_t>(word)].load();
        if (i >= 0 && deliveredAt[i] == Clock::time_point())
            deliveredAt[i] = now;
    }, Qt::QueuedConnection);

    // Output side: when each new word's frame reaches the board.
    std::vector<Clock::time_point> publishedAt(total);
    std::vector<Clock::time_point> arrivedAt(total);
    auto outWordOf = [](int i) { return 0x100 | (i % 0x100); };
    std::vector<int> changeOfOutWord(1024, -1);
    std::mutex outMutex;
    board.setOutputObserver([&](int word, IoBoardSim::Clock::time_point at) {
        std::lock_guard<std::mutex> lock(outMutex);
        const int i = changeOfOutWord[static_cast<size_t>(word)];
        if (i >= 0 && arrivedAt[i] == Clock::time_point())
            arrivedAt[i] = at;
    });

    // Baseline: a plain 5 ms wait on another thread during the same time
    // shows how late this machine wakes a thread; the link cannot beat it.
    std::atomic<bool> probing{true};
    std::vector<double> lateBy;
    std::thread probe([&] {
        std::mutex m;
        std::condition_variable never;
        Clock::time_point last = Clock::now();
        while (probing) {
            std::unique_lock<std::mutex> lock(m);
            never.wait_for(lock, std::chrono::milliseconds(IOThread::kPassMs));
            const Clock::time_point now = Clock::now();
            lateBy.push_back(ms(now - last) - kPeriodMs);
            last = now;
        }
    });

    thread.start();
    std::mt19937 random(20240305);
    std::uniform_int_distribution<int> gap(15, 25);

    QElapsedTimer heartbeat;
    heartbeat.start();
    for (int i = 0; i < total; ++i) {
        pause(gap(random));
        if (heartbeat.elapsed() >= 100) {  // as the detection cycle does
            thread.refreshHeartbeat();
            heartbeat.restart();
        }
        changedAt[i] = Clock::now();
        changeOfWord[static_cast<size_t>(wordOf(i))].store(i);
        board.setInputWord(wordOf(i));
    }
    pause(50);
    for (int i = 0; i < total; ++i) {
        pause(gap(random));
        if (heartbeat.elapsed() >= 100) {
            thread.refreshHeartbeat();
            heartbeat.restart();
        }
        {
            std::lock_guard<std::mutex> lock(outMutex);
            publishedAt[i] = Clock::now();
            changeOfOutWord[static_cast<size_t>(outWordOf(i))] = i;
        }
        QMutexLocker lock(pMutexIO);
        gDataOut = outWordOf(i);
    }
    pause(50);
    thread.stop();
    board.stop();
    probing = false;
    probe.join();

    // A change never seen (the board changed again before a poll saw it)
    // counts as slower than any seen.
    std::vector<double> toSignal, toGui, toBoard;
    int missingIn = 0;
    int missingOut = 0;
    for (int i = kWarmUp; i < total; ++i) {
        const bool seen = signalledAt[i] != Clock::time_point();
        const bool delivered = deliveredAt[i] != Clock::time_point();
        const bool arrived = arrivedAt[i] != Clock::time_point();
        missingIn += seen ? 0 : 1;
        missingOut += arrived ? 0 : 1;
        toSignal.push_back(seen ? ms(signalledAt[i] - changedAt[i]) : kNever);
        toGui.push_back(delivered ? ms(deliveredAt[i] - changedAt[i]) : kNever);
        toBoard.push_back(arrived ? ms(arrivedAt[i] - publishedAt[i]) : kNever);
    }

    std::printf("I/O board link, poll period P = %.0f ms, %d changes each way (after %d warm-up)\n",
                kPeriodMs, changes, kWarmUp);
    const Stats in = stats(toSignal);
    const Stats delivered = stats(toGui);
    const Stats out = stats(toBoard);
    print("input word -> IOThread::sigIOChange", in, static_cast<int>(toSignal.size()));
    print("input word -> GUI thread (queued)", delivered, static_cast<int>(toGui.size()));
    print("output word -> set-outputs frame at board", out, static_cast<int>(toBoard.size()));
    print("baseline: lateness of a plain 5 ms wait", stats(lateBy), static_cast<int>(lateBy.size()));
    bool met = goal("input median", in.median, 2);
    met = goal("input 99th percentile", in.p99, 3) && met;
    met = goal("output median", out.median, 1) && met;
    std::printf("  changes never seen: %d of the inputs, %d of the outputs\n", missingIn, missingOut);
    std::printf("  later than 3 P: %d inputs; 5 ms waits woken more than 1 P late: %d of %zu\n",
                countAbove(toSignal, 3 * kPeriodMs), countAbove(lateBy, kPeriodMs), lateBy.size());
    // Most changes must have been seen, or the figures time nothing.
    if (missingIn > changes / 20 || missingOut > changes / 20) {
        std::printf("ERROR: too many changes never seen\n");
        return 1;
    }
    return met ? 0 : 3;
}
