/*
 * A small blocking HTTP/1.1 client over a raw loopback TCP socket, for tests that need byte-level
 * control over requests and connections. connectTo retries until the server accepts, and send
 * writes every byte. readResponse pulls data through fill into a pending buffer until a full head
 * and a Content-Length body are present, leaving any later bytes for the next response. waitClosed
 * drains until the peer closes. exchangeServed runs a one-shot exchange on another thread while
 * the calling thread keeps processing Qt events, so a server living on that thread can answer.
 */
#include "rawhttpclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QThread>

namespace qntest {

namespace {
qint64 now()
{
    // Wall-clock milliseconds; every deadline here is measured against this.
    return QDateTime::currentMSecsSinceEpoch();
}
}  // namespace

QByteArray RawHttpResponse::header(const QByteArray& name) const
{
    // The first line is the status line, so the search starts at the second. Splitting on LF
    // leaves a CR at each line's end, which trimmed removes; the first match wins, and an absent
    // header gives an empty array.
    const QList<QByteArray> lines = head.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

RawHttpClient::~RawHttpClient()
{
    close();
}

bool RawHttpClient::connectTo(quint16 port, int timeoutMs)
{
    // Any earlier connection and its buffered bytes are dropped first.
    close();
    const qint64 deadline = now() + timeoutMs;
    while (now() < deadline) {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (_fd < 0)
            return false;
        // With a source address set, the socket is bound to it before connecting; a bad address or
        // a failed bind ends the call at once without retrying.
        if (!_source.isEmpty()) {
            sockaddr_in from;
            std::memset(&from, 0, sizeof(from));
            from.sin_family = AF_INET;
            if (::inet_pton(AF_INET, _source.constData(), &from.sin_addr) != 1
                || ::bind(_fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0) {
                ::close(_fd);
                _fd = -1;
                return false;
            }
        }
        sockaddr_in addr;
        std::memset(&addr, 0, sizeof(addr));
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        // On failure the loop closes the socket, sleeps 20 ms and tries a fresh one until the
        // deadline, which covers a server still starting.
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
            // Nagle is turned off so that small requests go out at once.
            const int one = 1;
            ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            _eof = false;
            _pending.clear();
            return true;
        }
        ::close(_fd);
        _fd = -1;
        ::usleep(20000);
    }
    return false;
}

bool RawHttpClient::send(const QByteArray& bytes)
{
    if (_fd < 0)
        return false;
    qint64 sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE; short
        // writes loop until every byte is sent.
        const ssize_t n = ::send(_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        sent += n;
    }
    return true;
}

bool RawHttpClient::fill(qint64 deadline)
{
    // True only when new bytes arrived; a timeout, an error and end of stream all give false, and
    // _eof is set when recv reports an end or an error.
    if (_fd < 0 || _eof)
        return false;
    for (;;) {
        const qint64 left = deadline - now();
        if (left <= 0)
            return false;
        pollfd p{_fd, POLLIN, 0};
        // Waits at most the time left, so the caller's overall deadline holds across many calls.
        const int r = ::poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        // At most one read per call; callers loop until their own condition is met.
        char buf[65536];
        const ssize_t n = ::recv(_fd, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            _eof = true;
            return false;
        }
        _pending.append(buf, int(n));
        return true;
    }
}

bool RawHttpClient::readResponse(RawHttpResponse* response, int timeoutMs)
{
    *response = RawHttpResponse();
    const qint64 deadline = now() + timeoutMs;
    int end = -1;
    while ((end = _pending.indexOf("\r\n\r\n")) < 0)
        if (!fill(deadline))
            return false;
    response->head = _pending.left(end + 4);
    // The status is the second space-separated token, e.g. 200 from "HTTP/1.1 200 OK".
    const QList<QByteArray> status = response->head.split(' ');
    if (status.size() > 1)
        response->status = status.at(1).toInt();
    // A missing or unparseable Content-Length reads as 0, so only the head is taken.
    const int length = response->header("Content-Length").toInt();
    while (_pending.size() < end + 4 + length)
        if (!fill(deadline))
            return false;
    response->body = _pending.mid(end + 4, length);
    response->raw = _pending.left(end + 4 + length);
    // Bytes past this response stay pending, so pipelined replies are read one at a time.
    _pending.remove(0, end + 4 + length);
    return true;
}

bool RawHttpClient::waitClosed(int timeoutMs, QByteArray* rest)
{
    const qint64 deadline = now() + timeoutMs;
    while (!_eof) {
        // Stops on a timeout without end of stream; a stream that ends makes the call return true.
        if (!fill(deadline) && !_eof)
            break;
    }
    // Whatever was left unread is handed back, and the buffer is emptied either way.
    if (rest)
        *rest = _pending;
    _pending.clear();
    return _eof;
}

void RawHttpClient::shutdownSend()
{
    // Only the write half closes, so the server sees the end of the request while replies can
    // still be read.
    if (_fd >= 0)
        ::shutdown(_fd, SHUT_WR);
}

void RawHttpClient::close()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
    _pending.clear();
    _eof = false;
}

RawHttpResponse RawHttpClient::exchange(quint16 port, const QByteArray& request, int timeoutMs,
                                        const QByteArray& source)
{
    RawHttpClient client;
    client.setSourceAddress(source);
    RawHttpResponse response;
    // If the connect or the send fails, the default-constructed response is returned.
    if (client.connectTo(port) && client.send(request))
        client.readResponse(&response, timeoutMs);
    return response;
}

QByteArray RawHttpClient::get(const QByteArray& path, const QByteArray& extraHeaders)
{
    // The blank line ends the head after extraHeaders, so each extra header must end in CRLF
    // itself.
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: qntest\r\n" + extraHeaders +
           "\r\n";
}

QByteArray RawHttpClient::post(const QByteArray& path, const QByteArray& contentType,
                               const QByteArray& body, const QByteArray& extraHeaders)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: qntest\r\nContent-Type: " +
           contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
           extraHeaders + "\r\n" + body;
}

RawHttpResponse RawHttpClient::exchangeServed(quint16 port, const QByteArray& request, int timeoutMs,
                                              const QByteArray& source)
{
    // The exchange blocks, so it runs on its own thread with copies of its arguments.
    auto pending = std::async(std::launch::async, [port, request, timeoutMs, source] {
        return exchange(port, request, timeoutMs, source);
    });
    // A little longer than the exchange's own limit, so that it always ends first.
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + timeoutMs + 5000;
    while (pending.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           QDateTime::currentMSecsSinceEpoch() < deadline) {
        // Events are processed meanwhile so that a server running on this thread can accept and
        // answer.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // get() still waits for the exchange if the loop gave up at the deadline.
    RawHttpResponse r = pending.get();
    // One more pass delivers events the server queued while answering.
    QCoreApplication::processEvents();
    return r;
}

}  // namespace qntest
