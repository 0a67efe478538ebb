#pragma once

#include <array>
#include <condition_variable>
#include <mutex>

#include <QtCore/QtGlobal>

// Which write of a template slot's file lies on disk, for one camera: the
// file of a slot and the template the channel holds for it agree whoever
// wrote it, the GUI thread or a writer thread, and in whatever order the
// writes end. Writes are numbered in the order they are asked for (on the
// GUI thread); a queued write that finds a later one on disk writes nothing,
// and a write is taken into memory only while its file is the one on disk.
// One write of a slot runs at a time. Closed, the files take no write at all
// (the group they belong to is being replaced). Any thread.
class TemplateWrites
{
public:
    static constexpr int kDetections = 8;
    static constexpr int kSlots = 100;

    // A write of a slot's file asked for now: its number.
    quint64 ask();
    // Writer thread, before writing the file of write `number`: waits while
    // another write of the slot runs; false when a later write lies on disk
    // already or the files are closed (this one is not to be written).
    bool begin(int detect, int index, quint64 number);
    // A write begun ended; `landed`: its file is whole on disk.
    void end(int detect, int index, quint64 number, bool landed);
    // Asks for a write and begins it once no other write of the slot runs;
    // 0 when that took longer than `timeoutMs` or the files are closed
    // (nothing asked, nothing begun).
    quint64 beginNow(int detect, int index, int timeoutMs);
    // The slot's file holds write `number`.
    bool onDisk(int detect, int index, quint64 number) const;

    // No write begins from now on until open(); one already begun runs to
    // its end (waitIdle).
    void close();
    void open();
    bool isClosed() const;
    // Waits until no write of any slot runs; false when one still ran after
    // `timeoutMs`.
    bool waitIdle(int timeoutMs) const;

private:
    struct Slot
    {
        quint64 onDisk = 0;  // the write whose file is on disk; 0 none since start
        bool running = false;
    };
    static bool valid(int detect, int index)
    {
        return detect >= 0 && detect < kDetections && index >= 0 && index < kSlots;
    }

    mutable std::mutex _mutex;
    mutable std::condition_variable _ended;  // a write ended, or the files closed
    quint64 _asked = 0;
    int _running = 0;  // slots with a write running
    bool _closed = false;
    std::array<std::array<Slot, kSlots>, kDetections> _slots{};
};
