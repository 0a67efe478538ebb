#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <QtCore/QtGlobal>

// The "[MG_RECV]" line the engine logs at info level for every request,
// without holding up the poll thread: the line's bytes go into a buffer, and
// a thread of its own hands what gathered to the log (the station's glog
// handler behind Qt's) a few dozen lines to a message, at most kFlushMs after
// the first of them.
class HttpRecvLog_MG
{
public:
    static constexpr int kFlushMs = 100;
    // A batch this large goes at once.
    static constexpr std::size_t kBatchBytes = 256 * 1024;
    // One log message at most this large (glog cuts its entries at 30000).
    static constexpr std::size_t kMessageBytes = 16 * 1024;
    // Beyond this, lines are counted instead of kept until the log catches up.
    static constexpr std::size_t kMaxHeldBytes = 8 * 1024 * 1024;

    HttpRecvLog_MG();
    ~HttpRecvLog_MG();
    HttpRecvLog_MG(const HttpRecvLog_MG&) = delete;
    HttpRecvLog_MG& operator=(const HttpRecvLog_MG&) = delete;

    // Any thread: the line of one request, when the engine's info lines are on.
    void add(std::string_view uri, qint64 bodyLength);
    // Returns once every line added before has been handed to the log.
    void flush();

    // The text of one line, without its line break.
    static std::string lineOf(std::string_view uri, qint64 bodyLength);

private:
    void run();
    static void append(std::string& to, std::string_view uri, qint64 bodyLength);

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _handed;
    std::string _pending;
    quint64 _dropped = 0;
    quint64 _added = 0;    // lines added (kept or dropped)
    quint64 _written = 0;  // of them, handed to the log (or counted as dropped)
    bool _flushAsked = false;
    bool _stopping = false;
    std::thread _thread;
};
