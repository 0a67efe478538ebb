#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "dropsummary.h"

class QLoggingCategory;

// Runs file writes on a thread of its own, one after the other in the order
// they were posted, so the thread that posts them (the GUI thread, on the
// road from an input edge to the output word) never waits for the disk. The
// queue is bounded by jobs and, where pictures wait in it, by the bytes they
// hold: a job that would pass a bound is refused, which the poster learns
// from post() and the log from the per-second summary of drops. A job
// reports back to its poster's thread itself (a queued call), if at all.
class BackgroundWriter
{
public:
    using Job = std::function<void()>;

    // `what`: the things written, for the drop summary ("save-mode frames");
    // `capacity`: jobs waiting at most.
    BackgroundWriter(QString what, int capacity, const QLoggingCategory& category);
    // The same with `byteCapacity` (> 0): bytes the jobs posted with a size
    // hold at most, from their post until they have run.
    BackgroundWriter(QString what, int capacity, qint64 byteCapacity, const QLoggingCategory& category);
    // Runs what is still waiting, then ends the thread.
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Queues `job` for `camera` (from 0, -1 none); false, counted as a drop
    // of that camera, when `capacity` jobs are waiting. Any thread.
    bool post(int camera, Job job) { return post(camera, std::move(job), 0); }
    // The same for a job that holds `bytes` (its pictures) until it has run:
    // refused too when they would pass the byte bound.
    bool post(int camera, Job job, qint64 bytes);
    // Waits until every job posted so far has run; false when `timeoutMs`
    // (-1: no limit) passed first. Not from a job.
    bool waitIdle(int timeoutMs = -1);

    // Jobs waiting or running.
    int pending() const;
    int capacity() const { return _capacity; }
    // Bytes held by the jobs waiting or running; the bound, 0 for none.
    qint64 pendingBytes() const;
    qint64 byteCapacity() const { return _byteCapacity; }
    int droppedCount() const { return _drops.total(); }

private:
    struct Entry
    {
        Job job;
        qint64 bytes = 0;
    };

    void run();

    const int _capacity;
    const qint64 _byteCapacity;
    DropSummary _drops;
    mutable std::mutex _mutex;
    std::condition_variable _wake;  // a job came, or the end
    std::condition_variable _idle;  // the queue ran dry
    std::deque<Entry> _jobs;
    qint64 _bytes = 0;              // held by the jobs waiting and the one running
    bool _running = false;          // a job is being run
    bool _ending = false;
    std::thread _thread;
};
