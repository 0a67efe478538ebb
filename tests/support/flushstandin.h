#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include "filereplace.h"

namespace qntest {

// Stands in for the flush every whole-file write and copy of the station
// asks for (FileFlush), for as long as it lives. `action` runs first with the
// open file's descriptor and path: it may look, change the file (a medium
// that gives other bytes back) or say false (the flush failed).
class FlushStandIn : public FileFlush
{
public:
    using Action = std::function<bool(int fd, const QString& path)>;

    explicit FlushStandIn(Action action) : _action(std::move(action)) { FileFlush::install(this); }
    ~FlushStandIn() override { FileFlush::install(nullptr); }
    FlushStandIn(const FlushStandIn&) = delete;
    FlushStandIn& operator=(const FlushStandIn&) = delete;

    bool flush(int fd, const QString& path) override
    {
        ++_calls;
        if (_action && !_action(fd, path))
            return false;
        return FileFlush::flush(fd, path);
    }

    int calls() const { return _calls; }

private:
    Action _action;
    std::atomic<int> _calls{0};  // writer threads flush too
};

// Watches the writes of `target`: at every flush of a temporary file beside
// it (".<name>.", as a whole-file write names one), what `target` held then;
// no value while it did not exist.
class WholeWriteWatch : public FlushStandIn
{
public:
    explicit WholeWriteWatch(const QString& target);

    const QVector<std::optional<QByteArray>>& heldAtFlush() const { return _held; }

private:
    QVector<std::optional<QByteArray>> _held;
};

// A disk that stalls on chosen files: the flush of a whole-file write of any
// of `held` ("cammer11/template0.bmp": folder and name, relative to nothing,
// so wherever such a folder lies; an absolute path: that one file only)
// waits until open(), or until `giveUpMs` have passed, so that code which
// waits for it forever still lets the test end (and fail). The flush of one
// of `failing` fails at once. Other flushes go through.
class HeldFlush : public FlushStandIn
{
public:
    HeldFlush(QStringList held, int giveUpMs, QStringList failing = {});
    ~HeldFlush() override { open(); }

    // Lets every held flush, and those to come, through.
    void open();
    // A held flush went through (opened or given up): what waited for it
    // could go on.
    bool passed() const { return _passed; }
    // A held flush is waiting (or waited); false when none came within `ms`.
    bool waitEntered(int ms) const;
    int entered() const { return _entered; }

private:
    static QString keyOf(const QString& path);
    // The file a whole-file write's temporary `path` is to become.
    static QString targetOf(const QString& path);

    const QStringList _held;
    const QStringList _failing;
    const int _giveUpMs;
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    bool _open = false;
    std::atomic<int> _entered{0};
    std::atomic<bool> _passed{false};
};

// Overwrites a byte of the open file `fd` at `offset`: the copy no longer
// holds what was written.
bool spoilByte(int fd, qint64 offset);
// The same through the file's name, for a flush handed a descriptor open for
// reading only (a folder's, or a file checked after it was written).
bool spoilByte(const QString& path, qint64 offset);

}  // namespace qntest
