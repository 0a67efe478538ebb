#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QtGlobal>

namespace qntest {

// One HTTP response as it came off the wire.
struct RawHttpResponse
{
    QByteArray raw;   // head and body, byte for byte
    QByteArray head;  // up to and including the blank line
    QByteArray body;
    int status = 0;

    // Value of the first header of that name (case-insensitive), or null.
    QByteArray header(const QByteArray& name) const;
};

// A plain blocking TCP client on 127.0.0.1 for byte-exact HTTP tests. Usable
// from any thread; every wait has a time limit.
class RawHttpClient
{
public:
    RawHttpClient() = default;
    ~RawHttpClient();
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;

    // Connects from this loopback address (127.0.0.x) instead of the one
    // the system picks, so a server sees another host.
    void setSourceAddress(const QByteArray& address) { _source = address; }
    bool connectTo(quint16 port, int timeoutMs = 5000);
    bool isConnected() const { return _fd >= 0; }
    bool send(const QByteArray& bytes);
    // Reads one response: the head up to the blank line, then Content-Length
    // bytes of body. False on time-out or when the peer closed first.
    bool readResponse(RawHttpResponse* response, int timeoutMs = 10000);
    // True when the server closes the connection within the time (bytes that
    // still arrive are collected in `rest`).
    bool waitClosed(int timeoutMs = 5000, QByteArray* rest = nullptr);
    // Half-closes the sending side.
    void shutdownSend();
    void close();

    // One request on a fresh connection (from `source` when given); the
    // response, or status 0.
    static RawHttpResponse exchange(quint16 port, const QByteArray& request, int timeoutMs = 10000,
                                    const QByteArray& source = QByteArray());
    // `exchange` on another thread while this thread runs its events, for a
    // server whose handlers run on this thread; the events the answer left
    // behind are run too.
    static RawHttpResponse exchangeServed(quint16 port, const QByteArray& request, int timeoutMs = 15000,
                                          const QByteArray& source = QByteArray());
    // "GET <path> HTTP/1.1" with Host and a fixed User-Agent.
    static QByteArray get(const QByteArray& path, const QByteArray& extraHeaders = QByteArray());
    static QByteArray post(const QByteArray& path, const QByteArray& contentType,
                           const QByteArray& body, const QByteArray& extraHeaders = QByteArray());

private:
    // Waits for bytes; false on time-out, error or end of stream.
    bool fill(qint64 deadline);

    int _fd = -1;
    QByteArray _source;
    QByteArray _pending;  // received, not yet handed out
    bool _eof = false;
};

}  // namespace qntest
