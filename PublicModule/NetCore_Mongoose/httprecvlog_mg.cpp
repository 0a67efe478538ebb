/*
 * Queues one "[MG_RECV]" info line per request into a text buffer shared under a mutex, and a
 * writer thread started by the constructor passes what has gathered to the Qt log in messages made
 * of whole lines. add appends under the lock and wakes the writer on a batch's first line, or when
 * the batch crosses kBatchBytes. The writer then waits up to kFlushMs for more, swaps the buffer
 * out and logs it with the lock released. _added and _written count lines, so flush can block
 * until everything added before it has been handed over. The destructor sets _stopping and joins,
 * and the writer logs whatever is still pending before it ends.
 */
#include "httprecvlog_mg.h"

#include <chrono>

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

Q_DECLARE_LOGGING_CATEGORY(lcNetCoreMongoose)

namespace {
const char kHead[] = "[MG_RECV]: ********************************* ";
const char kLength[] = " body length: ";
}  // namespace

HttpRecvLog_MG::HttpRecvLog_MG()
    : _thread([this] { run(); })
{
}

HttpRecvLog_MG::~HttpRecvLog_MG()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    _thread.join();
}

void HttpRecvLog_MG::append(std::string& to, std::string_view uri, qint64 bodyLength)
{
    // As QDebug wrote it: the parts one blank apart.
    to.append(kHead, sizeof kHead - 1);
    to.append(uri.data(), uri.size());
    to.append(kLength, sizeof kLength - 1);
    // The largest magnitude, 2^63, has 19 digits, so 24 bytes are enough.
    char digits[24];
    int n = 0;
    const bool negative = bodyLength < 0;
    // Negating bodyLength + 1 cannot overflow even for the lowest qint64; adding 1 back as
    // unsigned gives the magnitude, e.g. -5 becomes 4 and then 5.
    quint64 v = negative ? quint64(-(bodyLength + 1)) + 1 : quint64(bodyLength);
    // The digits come out lowest first, so the copy below reads them back in reverse.
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative)
        to.push_back('-');
    while (n > 0)
        to.push_back(digits[--n]);
}

std::string HttpRecvLog_MG::lineOf(std::string_view uri, qint64 bodyLength)
{
    std::string line;
    append(line, uri, bodyLength);
    return line;
}

void HttpRecvLog_MG::add(std::string_view uri, qint64 bodyLength)
{
    // The check is made before locking, so a request costs nothing while info lines are off.
    if (!lcNetCoreMongoose().isInfoEnabled())
        return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_added;
        // The size is checked before appending, so the held text can pass kMaxHeldBytes by one
        // line. A dropped line still counts in _added, so flush and the writer treat it as done
        // once _written moves past it.
        if (_pending.size() >= kMaxHeldBytes) {
            ++_dropped;
            return;
        }
        const std::size_t had = _pending.size();
        append(_pending, uri, bodyLength);
        _pending.push_back('\n');
        // The writer sleeps until a first line comes, then gathers; a full
        // batch cuts that short.
        wake = had == 0 || (had < kBatchBytes && _pending.size() >= kBatchBytes);
    }
    if (wake)
        _wake.notify_one();
}

void HttpRecvLog_MG::flush()
{
    std::unique_lock<std::mutex> lock(_mutex);
    // Only lines already added are waited for; lines added during the wait do not hold flush up.
    const quint64 target = _added;
    if (_written >= target)
        return;
    _flushAsked = true;
    _wake.notify_one();
    // _stopping also ends the wait, so a flush racing the destructor cannot block forever.
    _handed.wait(lock, [&] { return _written >= target || _stopping; });
}

void HttpRecvLog_MG::run()
{
    std::string batch;
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _wake.wait(lock, [&] { return _stopping || _flushAsked || _added != _written; });
        // Woken with nothing new, for example by a flush whose lines were already written: the
        // request is cleared, and a stop ends the thread only once everything has been written.
        if (_added == _written) {
            _flushAsked = false;
            if (_stopping)
                break;
            continue;
        }
        // The gathering window: up to kFlushMs after the wake-up, cut short by a stop, a flush or
        // a full batch.
        if (!_stopping && !_flushAsked && _pending.size() < kBatchBytes)
            _wake.wait_for(lock, std::chrono::milliseconds(kFlushMs),
                           [&] { return _stopping || _flushAsked || _pending.size() >= kBatchBytes; });
        batch.clear();
        batch.swap(_pending);
        // This is read under the same lock as the swap, so it counts exactly the lines in the
        // batch plus those dropped.
        const quint64 taken = _added;
        const quint64 dropped = _dropped;
        _dropped = 0;
        _flushAsked = false;
        lock.unlock();

        // Whole lines, a message at most kMessageBytes long (one longer line alone).
        std::size_t from = 0;
        while (from < batch.size()) {
            std::size_t end = from;
            for (;;) {
                const std::size_t lineEnd = batch.find('\n', end);
                const std::size_t next = lineEnd == std::string::npos ? batch.size() : lineEnd + 1;
                // Each line is added unless it would push a message that already holds a line past
                // kMessageBytes. With 10 KB lines, every message holds one line; with 100-byte
                // lines, a message holds about 164.
                if (end != from && next - from > kMessageBytes)
                    break;
                end = next;
                if (end >= batch.size() || end - from >= kMessageBytes)
                    break;
            }
            // The last line's break is left out; the log adds its own.
            const std::size_t size = end - from - (batch[end - 1] == '\n' ? 1 : 0);
            qCInfo(lcNetCoreMongoose).noquote() << QString::fromUtf8(batch.data() + from, int(size));
            from = end;
        }
        if (dropped > 0)
            qCWarning(lcNetCoreMongoose).noquote()
                << "[NT_MONGOOSE]"
                << QStringLiteral("%1 \"[MG_RECV]\" lines dropped: the log did not keep up").arg(dropped);

        lock.lock();
        // This is set only after logging, so flush returns once the lines are really handed to the
        // log.
        _written = taken;
        _handed.notify_all();
    }
    // Wakes any flush still waiting when the thread ends.
    _handed.notify_all();
}
