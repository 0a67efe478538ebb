#include "backgroundwriter.h"

#include <chrono>

BackgroundWriter::BackgroundWriter(QString what, int capacity, const QLoggingCategory& category)
    : _capacity(capacity)
    , _drops(std::move(what), capacity, category)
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

bool BackgroundWriter::post(int camera, Job job)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (int(_jobs.size()) >= _capacity || _ending) {
            _drops.add(camera);
            return false;
        }
        _jobs.push_back(std::move(job));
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

void BackgroundWriter::run()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return !_jobs.empty() || _ending; });
        if (_jobs.empty())
            break;  // ending, and everything posted has run
        Job job = std::move(_jobs.front());
        _jobs.pop_front();
        _running = true;
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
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
