/*
 * A bounded job queue drained by one worker thread. post() appends under the mutex and wakes the
 * worker through _wake. run() takes one job at a time, runs it with the lock released, then frees
 * its bytes and signals _idle once the queue is empty, which waitIdle() waits for. The destructor
 * sets _ending, the worker finishes every queued job, and only then is the thread joined.
 */
#include "backgroundwriter.h"

#include <algorithm>
#include <chrono>

BackgroundWriter::BackgroundWriter(QString what, int capacity, const QLoggingCategory& category)
    : BackgroundWriter(std::move(what), capacity, 0, category)
{
}

// A negative byte bound becomes 0, which means no byte bound at all.
BackgroundWriter::BackgroundWriter(QString what, int capacity, qint64 byteCapacity, const QLoggingCategory& category)
    : _capacity(capacity)
    , _byteCapacity(std::max<qint64>(byteCapacity, 0))
    , _drops(std::move(what), DropSummary::boundsText(capacity, _byteCapacity), category)
    , _thread([this] { run(); })
{
}

BackgroundWriter::~BackgroundWriter()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _ending = true;
    }
    _wake.notify_all();
    _thread.join();
    _drops.report(true);
}

bool BackgroundWriter::post(int camera, Job job, qint64 bytes)
{
    bytes = std::max<qint64>(bytes, 0);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Example: with capacity 4 and 4 jobs waiting, or a bound of 10 MB holding 8 MB and a 3 MB
        // job arriving, the job is refused. A job is also refused once the destructor has set
        // _ending.
        if (int(_jobs.size()) >= _capacity || (_byteCapacity > 0 && _bytes + bytes > _byteCapacity) || _ending) {
            _drops.add(camera);
            return false;
        }
        _jobs.push_back(Entry{std::move(job), bytes});
        _bytes += bytes;
    }
    _wake.notify_one();
    return true;
}

bool BackgroundWriter::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(_mutex);
    const auto idle = [this] { return _jobs.empty() && !_running; };
    if (timeoutMs < 0) {
        _idle.wait(lock, idle);
        return true;
    }
    return _idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle);
}

int BackgroundWriter::pending() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return int(_jobs.size()) + (_running ? 1 : 0);
}

qint64 BackgroundWriter::pendingBytes() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _bytes;
}

void BackgroundWriter::run()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return !_jobs.empty() || _ending; });
        if (_jobs.empty())
            break;  // ending, and everything posted has run
        Entry entry = std::move(_jobs.front());
        _jobs.pop_front();
        _running = true;
        lock.unlock();
        // The job runs without the lock, so post() and pending() go on meanwhile; _running keeps
        // waitIdle() from returning mid-job.
        entry.job();
        // Its pictures go with it: only then are their bytes free again.
        entry.job = nullptr;
        lock.lock();
        _bytes -= entry.bytes;
        _running = false;
        if (_jobs.empty()) {
            _idle.notify_all();
            // Drained: what the full queue refused meanwhile is told now.
            _drops.report(true);
        } else {
            _drops.report(false);
        }
    }
    _idle.notify_all();
}
