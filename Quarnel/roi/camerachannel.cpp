#include "camerachannel.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include <QtCore/QRunnable>
#include <QtCore/QThreadPool>

CameraChannel::CameraChannel() = default;
CameraChannel::~CameraChannel() = default;

// A ring slot: the frame handed over by the cycle until the worker has
// packed it, then the packed frame. `generation` tells a late worker that the
// slot took a newer frame meanwhile.
struct CameraChannel::HistoryFrame {
    mutable std::mutex lock;
    std::shared_ptr<std::vector<unsigned char>> raw;
    std::shared_ptr<const PackedFrame> packed;
    quint64 generation = 0;
};

namespace {

// One thread packs the NG frames of every view, so a burst of NG cameras
// never takes more than one core from the cycle.
QThreadPool& packingPool()
{
    static QThreadPool pool;
    static const bool once = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
        return true;
    }();
    Q_UNUSED(once);
    return pool;
}

// Frame buffers the worker is done with, kept for the next NG frames: a
// buffer whose pages are in place takes a frame with a plain copy, where a
// new one first has every page of it faulted in and cleared. One per camera
// of a full station covers a cycle in which every camera is NG.
class SpareFrames
{
public:
    static constexpr size_t kKept = 8;

    std::shared_ptr<std::vector<unsigned char>> take(const unsigned char* frame, size_t bytes)
    {
        std::vector<unsigned char> buffer;
        {
            std::lock_guard<std::mutex> hold(_lock);
            for (auto it = _kept.begin(); it != _kept.end(); ++it) {
                if (it->size() == bytes) {
                    buffer.swap(*it);
                    _kept.erase(it);
                    break;
                }
            }
        }
        if (buffer.size() == bytes)
            std::memcpy(buffer.data(), frame, bytes);
        else
            buffer.assign(frame, frame + bytes);
        return std::make_shared<std::vector<unsigned char>>(std::move(buffer));
    }

    // Keeps the buffer when nobody else holds it and there is room.
    void give(std::shared_ptr<std::vector<unsigned char>>& buffer)
    {
        if (!buffer || buffer.use_count() != 1)
            return;
        // The count was read relaxed: the last reads of the holder that let
        // the frame go happen before it is written again.
        std::atomic_thread_fence(std::memory_order_acquire);
        std::lock_guard<std::mutex> hold(_lock);
        if (_kept.size() < kKept)
            _kept.push_back(std::move(*buffer));
        buffer.reset();
    }

private:
    std::mutex _lock;
    std::vector<std::vector<unsigned char>> _kept;
};

SpareFrames& spareFrames()
{
    static SpareFrames spares;
    return spares;
}

int ringIndex(int slot)
{
    return ((slot % CameraChannel::kHistory) + CameraChannel::kHistory) % CameraChannel::kHistory;
}

}  // namespace

std::shared_ptr<CameraChannel::HistoryFrame> CameraChannel::historySlot(int detect, int slot) const
{
    if (detect < 0 || detect >= kDetections || templateBuf[detect].empty())
        return nullptr;
    return _history[detect][ringIndex(slot)];
}

bool CameraChannel::storeHistory(int detect, int slot, const unsigned char* frame)
{
    if (!frame || frameBytes <= 0 || detect < 0 || detect >= kDetections || templateBuf[detect].empty())
        return false;
    std::shared_ptr<HistoryFrame>& entry = _history[detect][ringIndex(slot)];
    if (!entry)
        entry = std::make_shared<HistoryFrame>();
    std::shared_ptr<std::vector<unsigned char>> raw = spareFrames().take(frame, size_t(frameBytes));
    quint64 generation = 0;
    {
        std::lock_guard<std::mutex> hold(entry->lock);
        entry->raw = raw;
        entry->packed.reset();
        generation = ++entry->generation;
    }

    const int w = imageWidth;
    const int h = imageHeight;
    const int bytesPerPixel = colorMode ? 4 : 1;
    std::shared_ptr<HistoryFrame> target = entry;
    QRunnable* job = QRunnable::create([target, raw, generation, w, h, bytesPerPixel]() mutable {
        auto packed = std::make_shared<PackedFrame>();
        if (!packed->pack(raw->data(), w, h, bytesPerPixel))
            return;  // the frame stays readable as it was handed over
        {
            std::lock_guard<std::mutex> hold(target->lock);
            if (target->generation != generation)
                return;
            target->packed = std::move(packed);
            target->raw.reset();
        }
        spareFrames().give(raw);
    });
    packingPool().start(job);
    return true;
}

bool CameraChannel::historyFrame(int detect, int slot, unsigned char* out) const
{
    const std::shared_ptr<HistoryFrame> entry = historySlot(detect, slot);
    if (!entry || !out || frameBytes <= 0)
        return false;
    std::shared_ptr<const std::vector<unsigned char>> raw;
    std::shared_ptr<const PackedFrame> packed;
    {
        std::lock_guard<std::mutex> hold(entry->lock);
        raw = entry->raw;
        packed = entry->packed;
    }
    if (raw) {
        if (raw->size() != size_t(frameBytes))
            return false;
        std::memcpy(out, raw->data(), raw->size());
        return true;
    }
    return packed && packed->unpack(out, size_t(frameBytes));
}

bool CameraChannel::historyFilled(int detect, int slot) const
{
    const std::shared_ptr<HistoryFrame> entry = historySlot(detect, slot);
    if (!entry)
        return false;
    std::lock_guard<std::mutex> hold(entry->lock);
    return entry->raw || entry->packed;
}

void CameraChannel::BackMask(int detections)
{
    const int n = std::clamp(detections, 0, kDetections);
    for (int d = 0; d < n; ++d) {
        for (int i = 0; i < kRois; ++i)
            roiMaskBak[d][i] = roiMask[d][i];
    }
}

void CameraChannel::RestorMask(int detections)
{
    const int n = std::clamp(detections, 0, kDetections);
    for (int d = 0; d < n; ++d) {
        for (int i = 0; i < kRois; ++i)
            roiMask[d][i] = roiMaskBak[d][i];
    }
}

void CameraChannel::clearHistory(int detect, int slot)
{
    const std::shared_ptr<HistoryFrame> entry = historySlot(detect, slot);
    if (!entry)
        return;
    std::lock_guard<std::mutex> hold(entry->lock);
    entry->raw.reset();
    entry->packed.reset();
    ++entry->generation;
}

size_t CameraChannel::historyBytes() const
{
    size_t total = 0;
    for (const auto& ring : _history) {
        for (const std::shared_ptr<HistoryFrame>& entry : ring) {
            if (!entry)
                continue;
            std::lock_guard<std::mutex> hold(entry->lock);
            total += entry->raw ? entry->raw->capacity() : 0;
            total += entry->packed ? entry->packed->packedBytes() : 0;
        }
    }
    return total;
}

void CameraChannel::waitHistoryPacked()
{
    packingPool().waitForDone();
}
