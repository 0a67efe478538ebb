/*
 * Tracks, for each detection and template slot, which numbered write of the slot's file lies on
 * disk and whether a write of it is running, all under one mutex. ask() hands out rising numbers.
 * begin() waits on the condition variable until the slot is free and refuses once a later number
 * has landed. end() records what landed and wakes the waiters. beginNow() asks and begins in one
 * step under a timeout. close() makes every waiting begin give up, and waitIdle() waits until the
 * running count reaches zero.
 */
#include "templatewrites.h"

#include <algorithm>
#include <chrono>

quint64 TemplateWrites::ask()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return ++_asked;
}

// An out-of-range slot is never tracked: begin() returns true for it, and end() and onDisk() treat
// it as always in order.
bool TemplateWrites::begin(int detect, int index, quint64 number)
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (_closed)
        return false;
    if (!valid(detect, index))
        return true;
    Slot& slot = _slots[size_t(detect)][size_t(index)];
    _ended.wait(lock, [this, &slot] { return !slot.running || _closed; });
    // An equal number passes. With 5 on disk, write 5 may run again, but write 4 is refused. A
    // close() during the wait also refuses.
    if (_closed || slot.onDisk > number)
        return false;
    slot.running = true;
    ++_running;
    return true;
}

void TemplateWrites::end(int detect, int index, quint64 number, bool landed)
{
    if (!valid(detect, index))
        return;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        Slot& slot = _slots[size_t(detect)][size_t(index)];
        if (landed)
            slot.onDisk = number;
        // Only a write that really began lowers the count, so an end() without a begin() cannot
        // push _running below zero.
        if (slot.running)
            --_running;
        slot.running = false;
    }
    // The notify comes after the lock is released, so woken waiters do not block at once on the
    // mutex.
    _ended.notify_all();
}

quint64 TemplateWrites::beginNow(int detect, int index, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (_closed)
        return 0;
    if (!valid(detect, index))
        return ++_asked;
    Slot& slot = _slots[size_t(detect)][size_t(index)];
    // A negative timeout is clamped to zero, which tests the slot once without waiting. On failure
    // _asked does not grow, so no number is used up.
    if (!_ended.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                         [this, &slot] { return !slot.running || _closed; })
        || _closed)
        return 0;
    slot.running = true;
    ++_running;
    return ++_asked;
}

bool TemplateWrites::onDisk(int detect, int index, quint64 number) const
{
    if (!valid(detect, index))
        return true;
    std::lock_guard<std::mutex> lock(_mutex);
    return _slots[size_t(detect)][size_t(index)].onDisk == number;
}

void TemplateWrites::close()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _closed = true;
    }
    // Writes waiting for their slot give up now.
    _ended.notify_all();
}

void TemplateWrites::open()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _closed = false;
}

bool TemplateWrites::isClosed() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _closed;
}

bool TemplateWrites::waitIdle(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _ended.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [this] { return _running == 0; });
}
