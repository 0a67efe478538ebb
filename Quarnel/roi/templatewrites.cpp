#include "templatewrites.h"

#include <algorithm>
#include <chrono>

quint64 TemplateWrites::ask()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return ++_asked;
}

bool TemplateWrites::begin(int detect, int index, quint64 number)
{
    if (!valid(detect, index))
        return true;
    std::unique_lock<std::mutex> lock(_mutex);
    Slot& slot = _slots[size_t(detect)][size_t(index)];
    _ended.wait(lock, [&slot] { return !slot.running; });
    if (slot.onDisk > number)
        return false;
    slot.running = true;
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
        slot.running = false;
    }
    _ended.notify_all();
}

quint64 TemplateWrites::beginNow(int detect, int index, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (!valid(detect, index))
        return ++_asked;
    Slot& slot = _slots[size_t(detect)][size_t(index)];
    if (!_ended.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&slot] { return !slot.running; }))
        return 0;
    slot.running = true;
    return ++_asked;
}

bool TemplateWrites::onDisk(int detect, int index, quint64 number) const
{
    if (!valid(detect, index))
        return true;
    std::lock_guard<std::mutex> lock(_mutex);
    return _slots[size_t(detect)][size_t(index)].onDisk == number;
}
