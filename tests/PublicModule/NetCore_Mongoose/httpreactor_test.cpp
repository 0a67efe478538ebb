// The engine over real sockets on 127.0.0.1: replies byte for byte,
// admission, limits, keep-alive, pipelining and cache-file routes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <future>
#include <iostream>
#include <memory>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMap>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QSemaphore>
#include <QtNetwork/QTcpServer>

#include <opencv2/core.hpp>

#include "httpbusiness_mg.h"
#include "httpreactor_mg.h"
#include "httpreactor_mg_budget.h"
#include "mgtestutil.h"
#include "residentmemory.h"
#include "logcapture.h"
#include "testsupport.h"

using qntest::RawHttpClient;
using qntest::RawHttpResponse;
using qntest::residentBytes;

namespace {

// Drives HttpReactor_MG over real sockets on loopback addresses and checks its answers byte for
// byte. Each test gets a fresh reactor from the fixture, with limits that let one address take
// every place and every budget, registers lambdas as routes, then starts or restarts the engine
// with serve(); handlers answer by finishWorkAction on a record that inherits the request. Many
// tests occupy all kWorkers workers with "/block", which waits on the gate semaphore, so later
// requests stay queued; TearDown opens the gate before the reactor is destroyed. immediate() and
// ok() build expected replies, and Flood drives hundreds of non-blocking clients from one thread
// to probe caps and budgets.
const QByteArray kHtmlUtf8 = "Content-Type: text/html; charset=UTF-8\r\n";

// Expected bytes of a reply that ends its connection: status line, header lines already ending in
// CRLF, then Content-Length from the byte size of text; with the 163-byte 404 page it gives
// "Content-Length: 163" before the page.
QByteArray immediate(const QByteArray& statusLine, const QByteArray& headerLine, const QByteArray& text)
{
    return "HTTP/1.1 " + statusLine + "\r\n" + headerLine + "Content-Length: " +
           QByteArray::number(text.size()) + "\r\n\r\n" + text;
}

// A reply of the four writers: status 200, the header lines as given, the length.
QByteArray ok(const QList<QByteArray>& headerLines, const QByteArray& body)
{
    // Header lines come without CRLF and in the order the engine writes them, which the cases give
    // by name, byte by byte.
    QByteArray raw = "HTTP/1.1 200 OK\r\n";
    for (const QByteArray& line : headerLines)
        raw += line + "\r\n";
    return raw + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The envelope's result object; a body that is not a JSON object yields an empty object, so a
// failed request shows up as missing keys.
QJsonObject json(const RawHttpResponse& r)
{
    return QJsonDocument::fromJson(r.body).object().value(QStringLiteral("result")).toObject();
}

QByteArray randomBytes(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    // A fixed seed gives the same bytes on every run, so a failure repeats.
    QRandomGenerator generator(20240611);
    auto* words = reinterpret_cast<quint32*>(data.data());
    // Fills size/4 words; every caller here passes a multiple of four, so every byte is written.
    generator.fillRange(words, size / 4);
    return data;
}

// Many clients at once, from one thread on non-blocking sockets: each sends
// its head, then as much of its body as the server takes, and collects what
// comes back.
class Flood
{
public:
    // State of one socket: the head goes out before any body byte, and received keeps every byte
    // the server sent, heads and bodies together.
    struct Client
    {
        int fd = -1;
        QByteArray head;
        qint64 bodyLeft = 0;  // body bytes still to send
        QByteArray received;
        bool closed = false;  // by the server
        // Set once send reports an error other than EAGAIN or EINTR; the client then asks for no
        // more POLLOUT.
        bool sendFailed = false;
    };

    // Closes every socket the flood opened.
    ~Flood()
    {
        for (Client& c : clients)
            if (c.fd >= 0)
                ::close(c.fd);
    }

    // `from` is the loopback address the client comes from.
    bool add(quint16 port, const QByteArray& head, qint64 bodyBytes, const char* from = "127.0.0.1")
    {
        Client c;
        c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (c.fd < 0)
            return false;
        // Binding to from before connect makes the server see that loopback address, so
        // per-address limits can be tested from this one host.
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        // connect runs while the socket still blocks, so add returns once connected; on failure
        // the socket is closed and not added.
        if (::bind(c.fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0 ||
            ::connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
            ::close(c.fd);
            return false;
        }
        ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
        c.head = head;
        c.bodyLeft = bodyBytes;
        // Added only after connecting, so each entry in clients has an open socket and keeps the
        // index pump gives it in the pollfd array.
        clients.push_back(c);
        return true;
    }

    // Sends and reads for `ms`, or until `done` holds; `sample` runs between passes.
    void pump(int ms, const std::function<bool()>& done, const std::function<void()>& sample = {})
    {
        // One shared 256 KiB block of 'b' supplies every body; a client sends at most this much
        // per pass.
        static const QByteArray piece(256 * 1024, 'b');
        QElapsedTimer timer;
        timer.start();
        // Stops at the deadline or when done holds; done is checked before each pass and sample
        // runs after it.
        while (timer.elapsed() < ms && !done()) {
            std::vector<pollfd> fds;
            for (const Client& c : clients) {
                // A client goes on sending after the server shut its side.
                const bool reading = !c.closed && !(readHeadsOnly && c.received.contains("\r\n\r\n"));
                short events = reading ? POLLIN : 0;
                if (!c.sendFailed && (!c.head.isEmpty() || c.bodyLeft > 0))
                    events |= POLLOUT;
                // An fd of -1 makes poll skip the entry while fds[i] stays aligned with
                // clients[i].
                fds.push_back({events ? c.fd : -1, events, 0});
            }
            ::poll(fds.data(), nfds_t(fds.size()), 20);
            for (std::size_t i = 0; i < clients.size(); ++i) {
                Client& c = clients[i];
                // POLLHUP and POLLERR also lead to recv, which then returns 0 or an error and
                // marks the client closed.
                if (!c.closed && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                    char buf[16384];
                    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
                    if (n > 0)
                        c.received.append(buf, int(n));
                    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                        c.closed = true;
                }
                // The rest of the head goes first, then body pieces of up to 256 KiB; a short send
                // keeps the unsent part for the next pass.
                if ((fds[i].revents & (POLLOUT | POLLERR)) && !c.sendFailed &&
                    (!c.head.isEmpty() || c.bodyLeft > 0)) {
                    const bool head = !c.head.isEmpty();
                    const char* data = head ? c.head.constData() : piece.constData();
                    const qint64 size = head ? c.head.size() : std::min<qint64>(c.bodyLeft, piece.size());
                    // MSG_NOSIGNAL makes a send to a socket the server closed fail with an error
                    // instead of raising SIGPIPE.
                    const ssize_t n = ::send(c.fd, data, std::size_t(size), MSG_NOSIGNAL);
                    if (n > 0 && head)
                        c.head.remove(0, int(n));
                    else if (n > 0)
                        c.bodyLeft -= n;
                    else if (n < 0 && errno != EAGAIN && errno != EINTR)
                        c.sendFailed = true;
                }
            }
            if (sample)
                sample();
        }
    }

    // The status of the first answer each client got (0: none yet), counted.
    QMap<int, int> statuses() const
    {
        QMap<int, int> counts;
        for (const Client& c : clients)
            ++counts[c.received.startsWith("HTTP/1.1 ") ? c.received.mid(9, 3).toInt() : 0];
        return counts;
    }
    int answered() const
    {
        int n = 0;
        for (const Client& c : clients)
            n += c.received.contains("\r\n\r\n");
        return n;
    }

    std::vector<Client> clients;
    // Clients read the head of their answer and no further.
    bool readHeadsOnly = false;
};

// The loopback address of client i when clients spread over 127.0.0.2-9.
const char* spreadAddress(int i)
{
    // Eight addresses used in turn: 256 clients give each address 32, below the 64 places one
    // address may hold as shipped.
    static const char* const addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5",
                                            "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"};
    return addresses[i % 8];
}

// Lets this process hold `needed` descriptors, within its hard limit.
bool raiseDescriptorLimit(rlim_t needed)
{
    rlimit files{};
    // False when the limits cannot be read or raised.
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return false;
    if (files.rlim_cur < needed) {
        // Raises only the soft limit, and only up to the hard one: with needed 1280 and a hard
        // limit of 1024 it sets 1024 and returns false.
        files.rlim_cur = std::min(needed, files.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &files) != 0)
            return false;
    }
    return files.rlim_cur >= needed;
}

// The limits with every share of one address as large as the whole, and
// nothing kept back for other addresses.
HttpLimits_MG oneAddressTakesAll(HttpLimits_MG limits)
{
    limits.maxPerAddress = limits.maxConnections;
    limits.receiveMostPerAddress = limits.receiveBudget;
    limits.receiveKeptForNewcomers = 0;
    limits.replyMostPerAddress = limits.replyBudget;
    limits.replyKeptForNewcomers = 0;
    return limits;
}

// Requests a route keeps for the test to answer later, from any thread.
class KeptRequests
{
public:
    // Called from handlers on worker or poll threads while the test thread reads under the same
    // mutex.
    void add(const CTask_FormData_Mongoose& request)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _kept.push_back(request);
    }
    std::size_t count() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _kept.size();
    }
    // Returns a copy, so the test can answer it after the lock is released while handlers add
    // more.
    CTask_FormData_Mongoose at(std::size_t i) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _kept.at(i);
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _kept.clear();
    }

private:
    mutable std::mutex _mutex;
    std::vector<CTask_FormData_Mongoose> _kept;
};

class HttpReactorTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        // A port free now; serve() binds it later, and restarts in a test reuse it.
        port = qntest::freeTcpPort();
        ASSERT_NE(port, 0);
        reactor = std::make_unique<HttpReactor_MG>();
        // Every client here comes from 127.0.0.1: it may take every place
        // and the whole of each budget, except in the tests of what one
        // address may take.
        reactor->set_connection_limits(oneAddressTakesAll(HttpLimits_MG()));
    }

    void TearDown() override
    {
        // Far more permits than any test waits for, so handlers blocked in "/block" or "/late"
        // return before the reactor is destroyed.
        gate.release(100000);
        reactor.reset();
    }

    // reAction both starts and restarts; tests call it again to begin a new run on the same port.
    bool serve() { return reactor->reAction(QHostAddress(QHostAddress::LocalHost), port); }

    void route(const QString& path, HttpReactor_MG::UrlFunc handler)
    {
        // insert replaces a route of the same path, which tests use to wrap a handler already
        // registered.
        reactor->map_urlfunc.insert(path, std::move(handler));
    }

    void answer(const CTask_FormData_Mongoose& request, const QJsonObject& result = {})
    {
        // The reply inherits from the request and carries result as its JSON; with an empty result
        // the envelope is {"code":0,"msg":"OK","result":{}}.
        CTask_FormData_Mongoose reply;
        reply.inherit(request);
        reply.tfmdata.json = result;
        reactor->finishWorkAction(reply);
    }

    // "/block": each call waits for the gate, then answers.
    void addBlockingRoute()
    {
        route(QStringLiteral("/block"), [this](const CTask_FormData_Mongoose& r) {
            // Counted before the wait, so waitEntered(n) means n workers are held at the gate.
            ++entered;
            gate.acquire();
            answer(r);
        });
    }

    // "/echo": answers what the record holds.
    void addEchoRoute()
    {
        route(QStringLiteral("/echo"), [this](const CTask_FormData_Mongoose& r) {
            QJsonObject query;
            // Query values are turned into strings, so a key without a value shows as an empty
            // string.
            for (auto it = r.tfmdata.map_query.cbegin(); it != r.tfmdata.map_query.cend(); ++it)
                query.insert(it.key(), it.value().toString());
            // Only the first 64 bytes of the body go back, as Latin-1 text; body_size carries the
            // full length.
            answer(r, {{"uri", r.tfmdata.uri},
                       {"method", r.tfmdata.method},
                       {"ip", r.ip},
                       {"user_agent", r.tfmdata.user_agent},
                       {"query", query},
                       {"body_size", r.tfmdata.body.size()},
                       {"body", QString::fromLatin1(r.tfmdata.body.left(64))},
                       {"json", r.tfmdata.json}});
        });
    }

    // Runs the event loop until n handlers have entered "/block" or the spin gives up.
    bool waitEntered(int n) { return mgtest::spinUntil([&] { return entered.load() >= n; }); }

    // Sends `request` on a connection of its own, waits until it is queued
    // behind the busy workers, then resets that connection and waits until
    // the engine has let it go.
    void queueThenReset(const QByteArray& request)
    {
        // A raw socket rather than RawHttpClient, so its close can be turned into a reset below.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
        ASSERT_EQ(::send(fd, request.constData(), size_t(request.size()), 0), ssize_t(request.size()));
        // Precondition: every worker is busy, so the request stays queued; a count of one shows it
        // was read and queued.
        ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->queuedCount() == 1; }));
        // Linger on with a zero timeout makes close send a reset instead of an orderly shutdown.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
        // Only the kWorkers connections of "/block" remain: the reset connection and its parser
        // are gone while its request still waits in the queue.
        ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->connectionCount() == HttpReactor_MG::kWorkers; }));
    }

    quint16 port = 0;
    QSemaphore gate;
    std::atomic<int> entered{0};
    std::unique_ptr<HttpReactor_MG> reactor;
};

}  // namespace

// ---- replies -----------------------------------------------------------------------------

TEST_F(HttpReactorTest, RepliesByteForByte)
{
    const QString dir = programDir.path();
    // The same bytes under an upper-case suffix, to show the type comes from a suffix match that
    // heeds case.
    programDir.writeFile(QStringLiteral("pic.jpg"), "JPEGDATA");
    programDir.writeFile(QStringLiteral("pic.JPG"), "JPEGDATA");

    // 1 x 2 pixels of three channels: six bytes 1 to 6, which the multipart case expects as the
    // image part's body.
    cv::Mat pixels(1, 2, CV_8UC3);
    for (int i = 0; i < 6; ++i)
        pixels.data[i] = uchar(i + 1);
    cv::Mat big(4, 4, CV_8UC1);
    for (int i = 0; i < 16; ++i)
        big.data[i] = uchar(i);
    const cv::Mat view = big(cv::Rect(1, 1, 2, 2));  // rows 1..2, columns 1..2: 5 6 9 10

    using Shape = std::function<void(CTask_FormData_Mongoose&)>;
    struct Case
    {
        const char* name;
        Shape shape;
        QByteArray expected;
    };
    // The boundary is used bare, without leading dashes: each part starts with B and CRLF, and the
    // body ends with B and CRLF.
    const QByteArray B = "------------------------tcpservreactor";
    const QByteArray multipartType = "Content-Type: multipart/form-data;boundary=" + B;
    // Envelope with code 1 and a fixed text, sent with status 200 when the reply's file path does
    // not exist.
    const QByteArray missingBody =
        QByteArray("{\"code\":1,\"msg\":\"") + "未查询到需要获取的图片文件" + "\",\"result\":{}}";
    const Case cases[] = {
        {"fresh record", [](CTask_FormData_Mongoose&) {},
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nDevice-ID: \r\nUser-Agent: qntest\r\n"
         "Content-Length: 33\r\n\r\n{\"code\":0,\"msg\":\"OK\",\"result\":{}}"},
        {"json envelope with type and access control",
         [](CTask_FormData_Mongoose& r) {
             // msg goes out as given: the format markers are not expanded.
             r.tfmdata.code = 7;
             r.tfmdata.msg = QStringLiteral("bad %d %s");
             r.tfmdata.json = QJsonObject{{"a", QJsonArray{1, "x"}}};
             r.tfmdata.device_id = QStringLiteral("dev-7");
             r.tfmdata.content_type = QStringLiteral("text/plain");
             // Adds the two Access-Control headers, which come first because header lines are
             // written in name order.
             r.addAccessControl();
         },
         ok({"Access-Control-Allow-Methods: *", "Access-Control-Allow-Origin: *",
             "Content-Type: text/plain", "Device-ID: dev-7", "User-Agent: qntest"},
            "{\"code\":7,\"msg\":\"bad %d %s\",\"result\":{\"a\":[1,\"x\"]}}")},
        {"envelope with texts and numbers to escape, headers in name order",
         [](CTask_FormData_Mongoose& r) {
             r.tfmdata.code = -12;
             r.tfmdata.msg = QStringLiteral("\u672a \"q\" \\ /\n\t\u0001\u00e9\U0001F600");
             // 1e21 is written 1e+21, 123456789012.0 without a fraction and the empty value as
             // null; keys are written in order, "" before "A" before "z" before the CJK key.
             r.tfmdata.json = QJsonObject{
                 {"z", QJsonArray{1.5, -0.25, 1e21, 123456789012.0, true, false, QJsonValue()}},
                 {"\u540d", QJsonObject{{"b", ""}, {"a", QJsonObject()}}},
                 {"A", 2147483647},
                 {"", "empty key"}};
             r.tfmdata.device_id = QStringLiteral("\u8bbe\u5907-1");
             // CR and LF are taken out of header values, so a value cannot start a header line of
             // its own: it arrives as "aInjected: 1".
             r.tfmdata.map_headers.insert(QStringLiteral("x-lower"), QStringLiteral("a\r\nInjected: 1"));
             // Values that are not strings are written as text, 2.5 and true; names sort by byte,
             // so upper-case names precede "x-lower".
             r.tfmdata.map_headers.insert(QStringLiteral("X-Upper"), 2.5);
             r.tfmdata.map_headers.insert(QStringLiteral("Zed"), true);
         },
         ok({"Content-Type: application/json", "Device-ID: \u8bbe\u5907-1", "User-Agent: qntest",
             "X-Upper: 2.5", "Zed: true", "x-lower: aInjected: 1"},
            "{\"code\":-12,\"msg\":\"未 \\\"q\\\" \\\\ /\\n\\t\\u0001é😀\",\"result\":{\"\":\"empty key\",\"A\":2147483647,\"z\":[1.5,-0.25,1e+21,123456789012,true,false,null],\"名\":{\"a\":{},\"b\":\"\"}}}")},
        {"raw bytes, header type wins over the default",
         [](CTask_FormData_Mongoose& r) {
             // Five raw bytes including NUL and 0xff go out untouched; Content-Type from
             // map_headers replaces the application/octet-stream default.
             r.tfmdata.body = QByteArray("\0\x01%s\xff", 5);
             r.tfmdata.map_headers.insert(QStringLiteral("Content-Type"), QStringLiteral("image/x"));
             r.tfmdata.map_headers.insert(QStringLiteral("X-Extra"), 5);
         },
         ok({"Content-Type: image/x", "Device-ID: ", "User-Agent: qntest", "X-Extra: 5"},
            QByteArray("\0\x01%s\xff", 5))},
        {"raw bytes default type",
         [](CTask_FormData_Mongoose& r) { r.tfmdata.body = "abc"; },
         ok({"Content-Type: application/octet-stream", "Device-ID: ", "User-Agent: qntest"}, "abc")},
        {"file wins over body; header type cannot change it",
         [dir](CTask_FormData_Mongoose& r) {
             // A file path wins over body, and the type comes from the .jpg suffix; a Content-Type
             // header the handler set is not used.
             r.tfmdata.filepath = dir + QStringLiteral("/pic.jpg");
             r.tfmdata.body = "ignored";
             r.tfmdata.map_headers.insert(QStringLiteral("Content-Type"), QStringLiteral("text/evil"));
         },
         ok({"Content-Type: image/jpeg", "Device-ID: ", "User-Agent: qntest"}, "JPEGDATA")},
        {"upper-case suffix",
         [dir](CTask_FormData_Mongoose& r) { r.tfmdata.filepath = dir + QStringLiteral("/pic.JPG"); },
         ok({"Content-Type: application/octet-stream", "Device-ID: ", "User-Agent: qntest"}, "JPEGDATA")},
        {"file with its own type",
         [dir](CTask_FormData_Mongoose& r) {
             // An explicit content_type beats the type of the suffix.
             r.tfmdata.filepath = dir + QStringLiteral("/pic.jpg");
             r.tfmdata.content_type = QStringLiteral("text/plain");
         },
         ok({"Content-Type: text/plain", "Device-ID: ", "User-Agent: qntest"}, "JPEGDATA")},
        {"missing file answers code 1 without the handler's headers",
         [dir](CTask_FormData_Mongoose& r) {
             // The path does not exist: the answer becomes the code 1 envelope, and the
             // access-control headers are left out.
             r.tfmdata.filepath = dir + QStringLiteral("/none.jpg");
             r.addAccessControl();
         },
         ok({"Content-Type: application/json", "Device-ID: ", "User-Agent: qntest"}, missingBody)},
        {"parts that are no JSON objects",
         [](CTask_FormData_Mongoose& r) { r.tfmdata.map_parts.insert(QStringLiteral("x"), 5); },
         ok({multipartType, "Device-ID: ", "User-Agent: qntest"}, B + "\r\n")},
        {"multipart type replaced by a header",
         [](CTask_FormData_Mongoose& r) {
             // A header can rename the multipart type while the body keeps the same boundary; the
             // value 5 is no JSON object, so no part is written for it.
             r.tfmdata.map_parts.insert(QStringLiteral("x"), 5);
             r.tfmdata.map_headers.insert(QStringLiteral("Content-Type"), QStringLiteral("multipart/mixed"));
         },
         ok({"Content-Type: multipart/mixed", "Device-ID: ", "User-Agent: qntest"}, B + "\r\n")},
        {"multipart with a JSON part and an image",
         [pixels](CTask_FormData_Mongoose& r) {
             // The JSON part comes first, then for each image a "<name>-info" part describing it
             // and an octet-stream part with its raw pixels and their Content-Length.
             r.tfmdata.map_parts.insert(QStringLiteral("p"), QJsonObject{{"k", "v"}});
             r.tfmdata.map_images.insert(QStringLiteral("img"), pixels);
         },
         ok({multipartType, "Device-ID: ", "User-Agent: qntest"},
            B + "\r\nContent-Disposition: form-data; name=\"p\"\r\nContent-Type: application/json\r\n\r\n"
                "{\"k\":\"v\"}\r\n" +
                B + "\r\nContent-Disposition: form-data; name=\"img-info\"\r\nContent-Type: application/json"
                    "\r\n\r\n{\"channels\":3,\"data_type\":\"data_type\",\"datakey\":\"img\","
                    "\"size_height\":1,\"size_width\":2}\r\n" +
                B + "\r\nContent-Disposition: form-data; name=\"img\"\r\nContent-Type: application/octet-stream"
                    "\r\nContent-Length: 6\r\n\r\n\x01\x02\x03\x04\x05\x06\r\n" +
                B + "\r\n")},
        {"image that is a view into a larger one",
         [view](CTask_FormData_Mongoose& r) { r.tfmdata.map_images.insert(QStringLiteral("v"), view); },
         ok({multipartType, "Device-ID: ", "User-Agent: qntest"},
            B + "\r\nContent-Disposition: form-data; name=\"v-info\"\r\nContent-Type: application/json"
                "\r\n\r\n{\"channels\":1,\"data_type\":\"data_type\",\"datakey\":\"v\","
                "\"size_height\":2,\"size_width\":2}\r\n" +
                B + "\r\nContent-Disposition: form-data; name=\"v\"\r\nContent-Type: application/octet-stream"
                    "\r\nContent-Length: 4\r\n\r\n\x05\x06\x09\x0a\r\n" +
                B + "\r\n")},
    };

    // The route keeps a copy of the shapes and picks one by the "case" query value, so row i of
    // cases is asked for as case=i.
    QList<Shape> shapes;
    for (const Case& c : cases)
        shapes.append(c.shape);
    route(QStringLiteral("/reply"), [this, shapes](const CTask_FormData_Mongoose& r) {
        CTask_FormData_Mongoose reply;
        reply.inherit(r);
        shapes.value(r.tfmdata.map_query.value(QStringLiteral("case")).toInt())(reply);
        reactor->finishWorkAction(reply);
    });
    ASSERT_TRUE(serve());

    RawHttpClient client;
    ASSERT_TRUE(client.connectTo(port));
    int index = 0;
    for (const Case& c : cases) {
        // All rows on one connection: no reply may close it.
        ASSERT_TRUE(client.send(RawHttpClient::get("/reply?case=" + QByteArray::number(index++))))
            << c.name;
        RawHttpResponse r;
        ASSERT_TRUE(client.readResponse(&r)) << c.name;
        // Whole raw bytes are compared: status line, every header in its order, and the body.
        EXPECT_EQ(r.raw, c.expected) << c.name;
    }
}

TEST_F(HttpReactorTest, PresetRepliesAreTheBytesOfTheirRecord)
{
    // An answer made once for many requests (presetReply) and sent with each
    // request's own agent must be what finishWorkAction sends for the record
    // it was made from, inheriting that request.
    using Shape = std::function<void(CTask_FormData_Mongoose&)>;
    // Every pixel holds 1, 2, 3, so the image part matches the one of RepliesByteForByte.
    cv::Mat pixels(1, 2, CV_8UC3, cv::Scalar(1, 2, 3));
    const Shape shapes[] = {
        [](CTask_FormData_Mongoose&) {},
        [](CTask_FormData_Mongoose& r) {
            r.tfmdata.json = QJsonObject{{"a", QJsonArray{1, "x"}}};
            r.tfmdata.device_id = QStringLiteral("dev-7");
            r.tfmdata.content_type = QStringLiteral("text/plain");
            r.addAccessControl();
        },
        // Headers on both sides of User-Agent; texts to clean and to encode.
        [](CTask_FormData_Mongoose& r) {
            r.tfmdata.code = -3;
            r.tfmdata.msg = QStringLiteral("\u672a \"q\"");
            // CR and LF in the device id must be cleaned in the preset bytes as they are in a
            // normal reply.
            r.tfmdata.device_id = QStringLiteral("\u8bbe\u5907\r\n-1");
            r.tfmdata.map_headers.insert(QStringLiteral("x-lower"), QStringLiteral("a\r\nInjected: 1"));
            r.tfmdata.map_headers.insert(QStringLiteral("Zed"), true);
            r.tfmdata.map_headers.insert(QStringLiteral("Accept"), 2.5);
        },
        [](CTask_FormData_Mongoose& r) {
            r.tfmdata.body = QByteArray("\0\x01%s\xff", 5);
            r.tfmdata.map_headers.insert(QStringLiteral("Content-Type"), QStringLiteral("image/x"));
        },
        [pixels](CTask_FormData_Mongoose& r) {
            r.tfmdata.map_parts.insert(QStringLiteral("p"), QJsonObject{{"k", "v"}});
            r.tfmdata.map_images.insert(QStringLiteral("img"), pixels);
        },
    };
    // Builds the record as a handler would, inheriting the request; "/record" sends it normally
    // for the comparison.
    const auto shaped = [&shapes](const CTask_FormData_Mongoose& r) {
        CTask_FormData_Mongoose reply;
        reply.inherit(r);
        shapes[r.tfmdata.map_query.value(QStringLiteral("case")).toInt()](reply);
        return reply;
    };
    route(QStringLiteral("/record"), [&](const CTask_FormData_Mongoose& r) { reactor->finishWorkAction(shaped(r)); });
    route(QStringLiteral("/preset"), [&](const CTask_FormData_Mongoose& r) {
        // Made from a record that inherited nothing: the agent comes later.
        CTask_FormData_Mongoose other;
        shapes[r.tfmdata.map_query.value(QStringLiteral("case")).toInt()](other);
        // presetReply builds the bytes once from a record that inherited no agent;
        // finishPresetAction sends them with r's agent on the User-Agent line.
        reactor->finishPresetAction(r, HttpReactor_MG::presetReply(other));
    });
    ASSERT_TRUE(serve());

    // Three agents: plain ASCII, UTF-8 bytes, and none, in which case the answer carries a
    // generated id.
    const QByteArray agents[] = {"User-Agent: qntest\r\n", "User-Agent: \xe5\x90\x8d-a\r\n", ""};
    RawHttpClient client;
    ASSERT_TRUE(client.connectTo(port));
    // Every shape with every agent, all on one connection; each pair of answers is read back to
    // back.
    for (int index = 0; index < int(sizeof shapes / sizeof shapes[0]); ++index) {
        for (const QByteArray& agent : agents) {
            SCOPED_TRACE(std::to_string(index) + " " + agent.toStdString());
            RawHttpResponse answers[2];
            int i = 0;
            for (const char* path : {"/record", "/preset"}) {
                ASSERT_TRUE(client.send("GET " + QByteArray(path) + "?case=" + QByteArray::number(index) +
                                        " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + agent + "\r\n"));
                ASSERT_TRUE(client.readResponse(&answers[i++]));
            }
            QByteArray record = answers[0].raw;
            QByteArray preset = answers[1].raw;
            if (agent.isEmpty()) {
                // A fresh id for each answer: the same form in the same place.
                const QRegularExpression id(QStringLiteral("User-Agent: SC_#[0-9a-f]{8}_#\\d{8}_\\d{9}\r\n"));
                EXPECT_TRUE(QString::fromLatin1(record).contains(id)) << record.constData();
                // Each answer's generated id differs, so both are replaced by "ID" before the
                // bytes are compared.
                record = QString::fromLatin1(record).replace(id, QStringLiteral("ID")).toLatin1();
                preset = QString::fromLatin1(preset).replace(id, QStringLiteral("ID")).toLatin1();
            }
            // The preset answer must equal the normal one byte for byte.
            EXPECT_EQ(preset, record);
        }
    }
}

TEST_F(HttpReactorTest, RoutesAreFoundByTheTextOfTheirPath)
{
    // A route is found by its path's bytes; bytes that are no UTF-8 find
    // the route whose text they decode to, as the tables' text keys do.
    route(QString::fromUtf8("/a\xef\xbf\xbd"), [this](const CTask_FormData_Mongoose& r) { answer(r, {{"uri", r.tfmdata.uri}}); });
    route(QStringLiteral("/b"), [this](const CTask_FormData_Mongoose& r) { answer(r, {{"uri", r.tfmdata.uri}}); });
    ASSERT_TRUE(serve());
    struct Row
    {
        QByteArray path;
        int status;
    };
    // Case and a trailing slash matter; "/a\xff" finds the route of "/a\xef\xbf\xbd" because an
    // invalid byte decodes to U+FFFD, and "/a" alone finds nothing.
    const Row rows[] = {
        {"/b", 200}, {"/B", 404}, {"/b/", 404}, {"/a\xef\xbf\xbd", 200}, {"/a\xff", 200}, {"/a", 404},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toHex().toStdString());
        const RawHttpResponse r = RawHttpClient::exchange(port, RawHttpClient::get(row.path));
        EXPECT_EQ(r.status, row.status);
        if (row.status == 200) {
            // The record's uri is the decoded text, so "/a\xff" arrives with U+FFFD in place of
            // its last byte.
            EXPECT_EQ(json(r).value("uri").toString(), QString::fromUtf8(row.path));
        }
    }
}

TEST_F(HttpReactorTest, ClearedUserAgentGetsAFreshId)
{
    route(QStringLiteral("/ua"), [this](const CTask_FormData_Mongoose& r) {
        CTask_FormData_Mongoose reply;
        reply.inherit(r);
        // An empty agent on the reply is replaced by a generated id of the form checked below.
        reply.tfmdata.user_agent.clear();
        reactor->finishWorkAction(reply);
    });
    route(QStringLiteral("/keep"), [this](const CTask_FormData_Mongoose& r) { answer(r); });
    ASSERT_TRUE(serve());
    const QRegularExpression id(QStringLiteral("^SC_#[0-9a-f]{8}_#\\d{8}_\\d{9}$"));

    const RawHttpResponse cleared = RawHttpClient::exchange(port, RawHttpClient::get("/ua"));
    EXPECT_TRUE(id.match(QString::fromLatin1(cleared.header("User-Agent"))).hasMatch())
        << cleared.head.constData();
    // Without a User-Agent header the record carries a generated id, sent back as it is.
    const RawHttpResponse generated =
        RawHttpClient::exchange(port, "GET /keep HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_TRUE(id.match(QString::fromLatin1(generated.header("User-Agent"))).hasMatch())
        << generated.head.constData();
}

TEST_F(HttpReactorTest, ImmediateRepliesByteForByteAndClose)
{
    const QByteArray page =
        "<html>  <head>    <title>404 Not Found</title>  </head>  <body>    <h1>404 Not Found</h1>    "
        "<p>The requested URL was not found on this server.</p>  </body></html>";
    ASSERT_EQ(page.size(), 163);
    // A "/demo" route that answers, so the "/Demo" row shows that case matters, not that a route
    // is absent.
    route(QStringLiteral("/demo"), [this](const CTask_FormData_Mongoose& r) { answer(r); });
    route(QStringLiteral("/forbid"), [this](const CTask_FormData_Mongoose& r) {
        reactor->finishWorkAction_ParamError(r, 403, QStringLiteral("应用程序出错 %d %s"));
    });
    route(QStringLiteral("/unreadable"), [this](const CTask_FormData_Mongoose& r) {
        CTask_FormData_Mongoose reply;
        reply.inherit(r);
        reply.tfmdata.filepath = programDir.path();  // exists, but no file to read
        reactor->finishWorkAction(reply);
    });
    // Any exception out of a handler, a std one or not, becomes a 500 with a fixed text.
    route(QStringLiteral("/throws"),
          [](const CTask_FormData_Mongoose&) { throw std::runtime_error("handler failed"); });
    route(QStringLiteral("/throwsint"), [](const CTask_FormData_Mongoose&) { throw 7; });
    ASSERT_TRUE(serve());

    struct Case
    {
        const char* name;
        QByteArray request;
        QByteArray expected;
    };
    // Each case on a new connection, since every one of these answers ends it. 413 starts at
    // Content-Length 20971520, which is 20 MiB and kMaxRecvSize: the limit itself is refused, one
    // byte less is served, and 99999999999, beyond any int, is also 413.
    const Case cases[] = {
        {"unknown path", RawHttpClient::get("/nothing"), immediate("404 Not Found", "Content-Type: text/html\r\n", page)},
        {"path case matters", RawHttpClient::get("/Demo"), immediate("404 Not Found", "Content-Type: text/html\r\n", page)},
        {"413 at the limit", "POST /demo HTTP/1.1\r\nContent-Length: 20971520\r\n\r\n0123456789",
         immediate("413 Payload Too Large", "", "Payload Too Large, MG_MAX_RECV_SIZE is 20971520\n")},
        {"413 above the limit", "PUT /demo HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n",
         immediate("413 Payload Too Large", "", "Payload Too Large, MG_MAX_RECV_SIZE is 20971520\n")},
        {"status and text of the handler", RawHttpClient::get("/forbid"),
         immediate("403 Forbidden", kHtmlUtf8, "应用程序出错 %d %s")},
        {"file that cannot be read", RawHttpClient::get("/unreadable"),
         immediate("500 Internal Server Error", kHtmlUtf8, "The requested file cannot be read.")},
        {"handler that throws", RawHttpClient::get("/throws"),
         immediate("500 Internal Server Error", kHtmlUtf8, "The request could not be handled.")},
        {"handler that throws no exception class", RawHttpClient::get("/throwsint"),
         immediate("500 Internal Server Error", kHtmlUtf8, "The request could not be handled.")},
    };
    for (const Case& c : cases) {
        RawHttpClient client;
        ASSERT_TRUE(client.connectTo(port)) << c.name;
        ASSERT_TRUE(client.send(c.request)) << c.name;
        RawHttpResponse r;
        ASSERT_TRUE(client.readResponse(&r)) << c.name;
        EXPECT_EQ(r.raw, c.expected) << c.name;
        QByteArray rest;
        // waitClosed hands back what arrived before the close; anything there would be a second
        // answer.
        EXPECT_TRUE(client.waitClosed(5000, &rest)) << c.name;
        EXPECT_TRUE(rest.isEmpty()) << c.name << ": a second answer " << rest.constData();
    }
}

// ---- the request record ---------------------------------------------------------------------

TEST_F(HttpReactorTest, RequestReachesItsHandlerAsARecord)
{
    addEchoRoute();
    ASSERT_TRUE(serve());
    // The query "flag" has no value and x has one; the JSON body is parsed into json.
    const RawHttpResponse r = RawHttpClient::exchange(
        port, RawHttpClient::post("/echo?x=1&flag", "application/json", "{\"k\":[1,2]}"));
    ASSERT_EQ(r.status, 200) << r.raw.constData();
    const QJsonObject result = json(r);
    EXPECT_EQ(result.value("uri").toString(), QStringLiteral("/echo"));
    EXPECT_EQ(result.value("method").toString(), QStringLiteral("POST"));
    EXPECT_EQ(result.value("ip").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(result.value("user_agent").toString(), QStringLiteral("qntest"));
    EXPECT_EQ(result.value("query").toObject(), (QJsonObject{{"x", "1"}, {"flag", ""}}));
    EXPECT_EQ(result.value("json").toObject(), (QJsonObject{{"k", QJsonArray{1, 2}}}));
    // A JSON body goes into json, so the raw body the handler sees is empty.
    EXPECT_EQ(result.value("body_size").toInt(), 0);
}

TEST_F(HttpReactorTest, HandlersRunWhereTheirRouteSays)
{
    // A route marked for the poll thread is answered there, with the same
    // record a worker would get; every other route runs on a worker.
    std::atomic<QThread*> echoThread{nullptr};
    std::atomic<QThread*> workerThread{nullptr};
    addEchoRoute();
    // The echo handler just registered, taken out so it can be wrapped and the thread it runs on
    // recorded.
    const HttpReactor_MG::UrlFunc echo = reactor->map_urlfunc.value(QStringLiteral("/echo"));
    route(QStringLiteral("/echo"), [&echoThread, echo](const CTask_FormData_Mongoose& r) {
        echoThread = QThread::currentThread();
        echo(r);
    });
    route(QStringLiteral("/worker"), [this, &workerThread](const CTask_FormData_Mongoose& r) {
        workerThread = QThread::currentThread();
        answer(r);
    });
    // PollThread: the handler runs on the reactor's own thread, the QThread the reactor object is.
    reactor->map_urldispatch.insert(QStringLiteral("/echo"), HttpReactor_MG::UrlDispatch::PollThread);
    ASSERT_TRUE(serve());

    RawHttpClient client;
    ASSERT_TRUE(client.connectTo(port));
    for (int i = 0; i < 3; ++i) {
        // Kept connection: the answer made on the poll thread leaves it open.
        ASSERT_TRUE(client.send(RawHttpClient::post("/echo?x=" + QByteArray::number(i), "application/json",
                                                    "{\"k\":[1,2]}")));
        RawHttpResponse r;
        ASSERT_TRUE(client.readResponse(&r));
        ASSERT_EQ(r.status, 200) << r.raw.constData();
        const QJsonObject result = json(r);
        EXPECT_EQ(result.value("uri").toString(), QStringLiteral("/echo"));
        EXPECT_EQ(result.value("query").toObject(), (QJsonObject{{"x", QString::number(i)}}));
        EXPECT_EQ(result.value("json").toObject(), (QJsonObject{{"k", QJsonArray{1, 2}}}));
        EXPECT_EQ(result.value("user_agent").toString(), QStringLiteral("qntest"));
    }
    ASSERT_TRUE(client.send(RawHttpClient::get("/worker")));
    RawHttpResponse r;
    ASSERT_TRUE(client.readResponse(&r));
    EXPECT_EQ(r.status, 200);
    // The poll-thread handler saw the reactor itself as its current thread.
    EXPECT_EQ(echoThread.load(), static_cast<QThread*>(reactor.get()));
    EXPECT_NE(workerThread.load(), static_cast<QThread*>(reactor.get()));
    // Workers are neither the poll thread nor the test thread.
    EXPECT_NE(workerThread.load(), QThread::currentThread());
}

TEST_F(HttpReactorTest, PostWithoutLengthHasAnEmptyBodyAndOneAnswer)
{
    addEchoRoute();
    ASSERT_TRUE(serve());
    RawHttpClient client;
    ASSERT_TRUE(client.connectTo(port));
    // No Content-Length and no chunked encoding: the body counts as empty, and the request is
    // answered at once instead of waiting for bytes.
    for (const char* method : {"POST", "PUT"}) {
        ASSERT_TRUE(client.send(QByteArray(method) +
                                " /echo HTTP/1.1\r\nHost: h\r\nContent-Type: text/plain\r\n\r\n"));
        RawHttpResponse r;
        ASSERT_TRUE(client.readResponse(&r)) << method;
        EXPECT_EQ(r.status, 200) << method;
        EXPECT_EQ(json(r).value("body_size").toInt(), 0) << method;
    }
    // The connection still serves, and the next answer is the next request's.
    ASSERT_TRUE(client.send(RawHttpClient::get("/echo?n=3")));
    RawHttpResponse r;
    ASSERT_TRUE(client.readResponse(&r));
    // The third answer carries n=3, so no extra answer was left behind on the connection.
    EXPECT_EQ(json(r).value("query").toObject().value("n").toString(), QStringLiteral("3"));
}

TEST_F(HttpReactorTest, BodyJustBelowTheLimitIsServed)
{
    addEchoRoute();
    ASSERT_TRUE(serve());
    // kMaxRecvSize - 1 bytes, the largest body accepted; its answer may take long, hence the 30 s
    // read.
    const QByteArray body(int(HttpReactor_MG::kMaxRecvSize - 1), 'z');
    RawHttpClient client;
    ASSERT_TRUE(client.connectTo(port));
    ASSERT_TRUE(client.send(RawHttpClient::post("/echo", "application/octet-stream", body)));
    RawHttpResponse r;
    ASSERT_TRUE(client.readResponse(&r, 30000));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(json(r).value("body_size").toInt(), body.size());
}

TEST_F(HttpReactorTest, ChunkedBodyHasTheLimitOfAnAnnouncedOne)
{
    addEchoRoute();
    ASSERT_TRUE(serve());
    const QByteArray tooLarge = immediate("413 Payload Too Large", QByteArray(),
                                          "Payload Too Large, MG_MAX_RECV_SIZE is 20971520\n");
    struct Row
    {
        const char* name;
        int size;
        bool served;
    };
    // 20971520 is exactly twenty chunks of 1 MiB; 21000000 is twenty chunks and one of 28480
    // bytes.
    const Row rows[] = {
        {"one byte below the limit", int(HttpReactor_MG::kMaxRecvSize - 1), true},
        {"at the limit", int(HttpReactor_MG::kMaxRecvSize), false},
        {"21 MB", 21000000, false},
    };
    const QByteArray piece(1 << 20, 'c');
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RawHttpClient client;
        ASSERT_TRUE(client.connectTo(port));
        ASSERT_TRUE(client.send("POST /echo HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"));
        // Chunks of 1 MiB and a shorter last one; a server that answered
        // early takes the rest in until it closes.
        bool sent = true;
        // Sending stops once a send fails, which happens when the server closed after its 413.
        for (int left = row.size; left > 0 && sent;) {
            const int n = std::min(left, piece.size());
            // Chunk size in hex: 1 MiB is "100000".
            sent = client.send(QByteArray::number(n, 16) + "\r\n" + piece.left(n) + "\r\n");
            left -= n;
        }
        // The final zero chunk goes out only when every chunk did.
        if (sent)
            client.send("0\r\n\r\n");
        RawHttpResponse r;
        ASSERT_TRUE(client.readResponse(&r, 30000));
        if (row.served) {
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(json(r).value("body_size").toInt(), row.size);
        } else {
            EXPECT_EQ(r.raw, tooLarge);
            EXPECT_TRUE(client.waitClosed(10000));
        }
    }
}

TEST_F(HttpReactorTest, ExpectContinueGetsTheGoAhead)
{
    addEchoRoute();
    ASSERT_TRUE(serve());
    RawHttpClient client;
    ASSERT_TRUE(client.connectTo(port));
    ASSERT_TRUE(client.send("POST /echo HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\n"
                            "Content-Length: 5\r\n\r\n"));
    RawHttpResponse interim;
    ASSERT_TRUE(client.readResponse(&interim));
    // The interim answer comes before the body is sent; readResponse takes it as an answer of its
    // own.
    EXPECT_EQ(interim.raw, QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
    ASSERT_TRUE(client.send("hello"));
    RawHttpResponse r;
    ASSERT_TRUE(client.readResponse(&r));
    // The five bytes sent after the go-ahead arrive as the body.
    EXPECT_EQ(json(r).value("body").toString(), QStringLiteral("hello"));
}

// ---- admission ----------------------------------------------------------------------------------

TEST_F(HttpReactorTest, BurstFillsTheQueueToItsLimitAndRefusesTheRest)
{
    addBlockingRoute();
    ASSERT_TRUE(serve());
    ASSERT_EQ(reactor->get_limit_max_recvdatas(), 50);

    // Three handlers hold the three workers.
    std::vector<std::future<RawHttpResponse>> running;
    // One handler per worker, each held at the gate; anything sent afterwards waits in the queue.
    for (int i = 0; i < HttpReactor_MG::kWorkers; ++i)
        running.push_back(mgtest::exchangeAsync(port, RawHttpClient::get("/block")));
    ASSERT_TRUE(waitEntered(HttpReactor_MG::kWorkers));

    constexpr int kBurst = 120;
    constexpr int kQueued = 51;  // the request that finds 50 waiting is still taken
    // 120 more requests: 51 queue, and each of the other 69 is answered at once with 503.
    std::vector<std::future<RawHttpResponse>> burst;
    for (int i = 0; i < kBurst; ++i)
        burst.push_back(mgtest::exchangeAsync(port, RawHttpClient::get("/block")));
    auto answered = [&burst] {
        int n = 0;
        for (auto& f : burst)
            n += f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
        return n;
    };
    // Refusals come at once, so 69 ready futures mean the queue has filled.
    ASSERT_TRUE(mgtest::spinUntil([&] { return answered() == kBurst - kQueued; }, 20000))
        << answered();
    EXPECT_EQ(reactor->queuedCount(), kQueued);

    // While full, the queue check comes before the path check.
    const RawHttpResponse unknown = RawHttpClient::exchange(port, RawHttpClient::get("/unknown"));
    const QByteArray full = immediate("503 Service Unavailable", kHtmlUtf8,
                                      "Service _Queue_RecvDatas is full.");
    EXPECT_EQ(unknown.raw, full);

    // Permits for every held and every queued handler.
    gate.release(kBurst + HttpReactor_MG::kWorkers);
    int served = 0;
    int refused = 0;
    for (auto& f : burst) {
        const RawHttpResponse r = f.get();
        if (r.status == 200) {
            ++served;
        } else {
            ++refused;
            EXPECT_EQ(r.raw, full);
        }
    }
    // 51 served, the queued ones, and every refusal carried the exact 503 bytes.
    EXPECT_EQ(served, kQueued);
    EXPECT_EQ(refused, kBurst - kQueued);
    for (auto& f : running)
        EXPECT_EQ(f.get().status, 200);
    // The queue is empty once every answer is in.
    EXPECT_EQ(reactor->queuedCount(), 0);
}

TEST_F(HttpReactorTest, SameUrlIsRefusedWhileItsHandlerRuns)
{
    QSemaphore slowGate;
    std::atomic<int> slowEntered{0};
    route(QStringLiteral("/slow"), [&](const CTask_FormData_Mongoose& r) {
        // The guard puts the URL into list_workingurl while this handler runs; that mark is what
        // refuses a second request.
        CLimit_List_WorkingUrl guard(reactor.get(), r.tfmdata.uri);
        ++slowEntered;
        slowGate.acquire();
        answer(r);
    });
    route(QStringLiteral("/other"), [this](const CTask_FormData_Mongoose& r) { answer(r); });
    ASSERT_TRUE(serve());
    ASSERT_TRUE(reactor->get_limit_onlyurl());

    auto first = mgtest::exchangeAsync(port, RawHttpClient::get("/slow"));
    ASSERT_TRUE(mgtest::spinUntil([&] { return slowEntered == 1; }));
    // Another query on the same path is refused: the mark is the path without its query.
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/slow?x=1")).raw,
              immediate("503 Service Unavailable", kHtmlUtf8,
                        "The previous same url task has not been completed."));
    // Another path is not held up by the mark.
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/other")).status, 200);

    // Switched off, a second request for the URL runs beside the first.
    reactor->set_limit_onlyurl(false);
    auto second = mgtest::exchangeAsync(port, RawHttpClient::get("/slow"));
    ASSERT_TRUE(mgtest::spinUntil([&] { return slowEntered == 2; }));
    // Both "/slow" handlers wait at slowGate, so two permits are needed.
    slowGate.release(2);
    EXPECT_EQ(first.get().status, 200);
    EXPECT_EQ(second.get().status, 200);
}

TEST_F(HttpReactorTest, SameUrlQueuedBeforeItsHandlerStartsIsServedTwice)
{
    addBlockingRoute();
    std::atomic<int> slowDone{0};
    route(QStringLiteral("/slow"), [&](const CTask_FormData_Mongoose& r) {
        // The guard marks the URL only once the handler starts, so two requests queued before that
        // are both admitted.
        CLimit_List_WorkingUrl guard(reactor.get(), r.tfmdata.uri);
        answer(r);
        ++slowDone;
    });
    ASSERT_TRUE(serve());
    std::vector<std::future<RawHttpResponse>> running;
    for (int i = 0; i < HttpReactor_MG::kWorkers; ++i)
        running.push_back(mgtest::exchangeAsync(port, RawHttpClient::get("/block")));
    ASSERT_TRUE(waitEntered(HttpReactor_MG::kWorkers));

    auto a = mgtest::exchangeAsync(port, RawHttpClient::get("/slow"));
    auto b = mgtest::exchangeAsync(port, RawHttpClient::get("/slow"));
    // Both "/slow" requests wait in the queue before any handler has made a mark.
    ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->queuedCount() == 2; }));
    // Frees the workers, so the queued "/slow" requests run.
    gate.release(HttpReactor_MG::kWorkers);
    EXPECT_EQ(a.get().status, 200);
    EXPECT_EQ(b.get().status, 200);
    // The handler counts after its answer is on its way.
    EXPECT_TRUE(mgtest::spinUntil([&] { return slowDone == 2; }));
}

TEST_F(HttpReactorTest, SharedReadsWaitForRoomInsteadOfBeingRefused)
{
    addBlockingRoute();
    // Shared admission: when the queue is full, requests for this path wait to be read instead of
    // getting 503.
    reactor->map_urladmission.insert(QStringLiteral("/block"), HttpReactor_MG::UrlAdmission::Shared);
    ASSERT_TRUE(serve());
    std::vector<std::future<RawHttpResponse>> running;
    for (int i = 0; i < HttpReactor_MG::kWorkers; ++i)
        running.push_back(mgtest::exchangeAsync(port, RawHttpClient::get("/block")));
    ASSERT_TRUE(waitEntered(HttpReactor_MG::kWorkers));

    constexpr int kBurst = 120;
    std::vector<std::future<RawHttpResponse>> burst;
    for (int i = 0; i < kBurst; ++i)
        burst.push_back(mgtest::exchangeAsync(port, RawHttpClient::get("/block")));
    // The queue fills to its limit and stays there; the rest wait, unanswered.
    ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->queuedCount() == 51; }));
    // Gives the engine time to refuse if it were going to; the count must still be 51.
    QThread::msleep(300);
    EXPECT_EQ(reactor->queuedCount(), 51);
    for (auto& f : burst)
        EXPECT_NE(f.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    // Any other request still finds the queue full.
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/unknown")).status, 503);

    std::atomic<int> maxQueued{0};
    // Samples the queue length until every handler has entered, to show the queue stayed within
    // its limit while the waiting requests moved in.
    std::thread watch([&] {
        while (entered < kBurst + HttpReactor_MG::kWorkers) {
            maxQueued = std::max(maxQueued.load(), reactor->queuedCount());
            QThread::msleep(1);
        }
    });
    // One permit for each of the 120 and for the three held workers.
    gate.release(kBurst + HttpReactor_MG::kWorkers);
    for (auto& f : burst)
        EXPECT_EQ(f.get().status, 200);
    for (auto& f : running)
        EXPECT_EQ(f.get().status, 200);
    watch.join();
    EXPECT_LE(maxQueued.load(), 51);
    EXPECT_EQ(entered.load(), kBurst + HttpReactor_MG::kWorkers);
}

TEST_F(HttpReactorTest, ChangingRouteIsOneJsonPostFromAdmissionToAnswer)
{
    addBlockingRoute();
    std::atomic<int> changes{0};
    route(QStringLiteral("/change"), [&](const CTask_FormData_Mongoose& r) {
        ++changes;
        answer(r);
    });
    // Changing admission: only a POST with a JSON content type is let in, and the URL is marked
    // from admission until its answer.
    reactor->map_urladmission.insert(QStringLiteral("/change"), HttpReactor_MG::UrlAdmission::Changing);
    ASSERT_TRUE(serve());
    const QByteArray change = RawHttpClient::post("/change", "application/json", "{}");
    // A GET is answered 405 with an Allow header and text/plain gets 415; neither reaches the
    // handler.
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/change")).raw,
              immediate("405 Method Not Allowed", "Allow: POST\r\n" + kHtmlUtf8, "Use POST."));
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::post("/change", "text/plain", "{}")).raw,
              immediate("415 Unsupported Media Type", kHtmlUtf8, "Use Content-Type: application/json."));
    EXPECT_EQ(changes, 0);

    // Workers held: the first change waits in the queue, marked; the second is refused.
    std::vector<std::future<RawHttpResponse>> running;
    for (int i = 0; i < HttpReactor_MG::kWorkers; ++i)
        running.push_back(mgtest::exchangeAsync(port, RawHttpClient::get("/block")));
    ASSERT_TRUE(waitEntered(HttpReactor_MG::kWorkers));
    auto first = mgtest::exchangeAsync(port, change);
    // The first change waits in the queue behind the held workers, already marked.
    ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->queuedCount() == 1; }));
    EXPECT_EQ(RawHttpClient::exchange(port, change).raw,
              immediate("503 Service Unavailable", kHtmlUtf8,
                        "The previous same url task has not been completed."));
    // Switching the same-URL limit off does not let a second change in.
    reactor->set_limit_onlyurl(false);
    // Still 503: a change's mark does not depend on the same-URL switch.
    EXPECT_EQ(RawHttpClient::exchange(port, change).status, 503);
    gate.release(HttpReactor_MG::kWorkers);
    EXPECT_EQ(first.get().status, 200);
    EXPECT_EQ(changes, 1);
    // Answered: the mark is gone.
    EXPECT_EQ(RawHttpClient::exchange(port, change).status, 200);
    EXPECT_EQ(changes, 2);
}

TEST_F(HttpReactorTest, AnAnswerEndsOnlyTheWorkingMarkOfItsOwnRequest)
{
    // Both keep their requests; the test answers them. "/change" is marked
    // from its admission, "/once" by a guard its handler keeps (as a handler
    // that hands its work to another thread does).
    KeptRequests kept;
    std::mutex guardsMutex;
    // Guards the "/once" handler leaves alive after it returns; they end only when the test clears
    // them.
    std::vector<std::unique_ptr<CLimit_List_WorkingUrl>> guards;
    route(QStringLiteral("/change"), [&](const CTask_FormData_Mongoose& r) { kept.add(r); });
    reactor->map_urladmission.insert(QStringLiteral("/change"), HttpReactor_MG::UrlAdmission::Changing);
    route(QStringLiteral("/once"), [&](const CTask_FormData_Mongoose& r) {
        auto guard = std::make_unique<CLimit_List_WorkingUrl>(reactor.get(), r.tfmdata.uri);
        {
            std::lock_guard<std::mutex> lock(guardsMutex);
            // Kept outside the handler, so its mark outlives the handler and ends with the guard
            // or with the answer.
            guards.push_back(std::move(guard));
        }
        kept.add(r);
    });
    const QByteArray busy =
        immediate("503 Service Unavailable", kHtmlUtf8, "The previous same url task has not been completed.");

    struct Case
    {
        const char* name;
        const char* path;
        // Between the first request and the second: a restart (the first
        // is answered late, from the run before), else its answer (and it
        // is answered again).
        bool restart;
    };
    const Case cases[] = {{"a change answered from the run before a restart", "/change", true},
                          {"a change answered a second time", "/change", false},
                          {"a guard's mark, answered from the run before a restart", "/once", true}};
    // Each case starts a new run with serve() after clearing the kept requests and guards of the
    // case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kept.clear();
        {
            std::lock_guard<std::mutex> lock(guardsMutex);
            guards.clear();
        }
        const QString path = QString::fromLatin1(c.path);
        // Reads the mark directly, under the reactor's lock.
        auto marked = [&] {
            QMutexLocker lock(&reactor->mutex_queue);
            return reactor->list_workingurl.contains(path);
        };
        const QByteArray request = RawHttpClient::post(c.path, "application/json", "{}");
        ASSERT_TRUE(serve());
        auto first = mgtest::exchangeAsync(port, request);
        ASSERT_TRUE(mgtest::spinUntil([&] { return kept.count() == 1; }));
        // A restart ends the first request's run: its connection is closed unanswered, while its
        // record stays kept for a late answer.
        if (c.restart) {
            ASSERT_TRUE(serve());
            EXPECT_EQ(first.get().status, 0);  // its connection went with the run
        } else {
            // Answers the first normally, which ends its mark before the second is sent.
            answer(kept.at(0));
            EXPECT_EQ(first.get().status, 200);
        }
        auto second = mgtest::exchangeAsync(port, request);
        ASSERT_TRUE(mgtest::spinUntil([&] { return kept.count() == 2; }));
        // The second request has its own mark now.
        ASSERT_TRUE(marked());

        // The first request's answer comes (again) while the second is worked on.
        answer(kept.at(0));
        // An answer for the first request must not end the mark made for the second.
        EXPECT_TRUE(marked());
        // Another request still finds the URL busy and is refused before the handler, so kept
        // stays at two.
        EXPECT_EQ(RawHttpClient::exchange(port, request, 5000).raw, busy);
        EXPECT_EQ(kept.count(), 2u);

        // The second's own answer ends its mark.
        answer(kept.at(1));
        EXPECT_EQ(second.get().status, 200);
        EXPECT_FALSE(marked());
        // With the mark gone, a third request is admitted and answered.
        auto third = mgtest::exchangeAsync(port, request);
        ASSERT_TRUE(mgtest::spinUntil([&] { return kept.count() == 3; }));
        answer(kept.at(2));
        EXPECT_EQ(third.get().status, 200);
    }
    reactor->stopEngine();  // no handler runs while the guards go
    guards.clear();
}

TEST_F(HttpReactorTest, AGuardBuiltLateForARequestOfTheRunBeforeARestartLeavesTheNewMark)
{
    // A handler that reaches its guard only after a restart (it waited for
    // another thread) must not take over, and so end, the mark of the same
    // URL's request of the new run.
    KeptRequests kept;
    route(QStringLiteral("/change"), [&](const CTask_FormData_Mongoose& r) { kept.add(r); });
    reactor->map_urladmission.insert(QStringLiteral("/change"), HttpReactor_MG::UrlAdmission::Changing);
    auto marked = [&] {
        QMutexLocker lock(&reactor->mutex_queue);
        return reactor->list_workingurl.contains(QStringLiteral("/change"));
    };
    const QByteArray request = RawHttpClient::post("/change", "application/json", "{}");

    ASSERT_TRUE(serve());
    auto first = mgtest::exchangeAsync(port, request);
    ASSERT_TRUE(mgtest::spinUntil([&] { return kept.count() == 1; }));
    ASSERT_TRUE(serve());
    EXPECT_EQ(first.get().status, 0);  // its connection went with the run
    auto second = mgtest::exchangeAsync(port, request);
    ASSERT_TRUE(mgtest::spinUntil([&] { return kept.count() == 2; }));
    ASSERT_TRUE(marked());

    { CLimit_List_WorkingUrl late(reactor.get(), kept.at(0)); }
    // The guard made from the earlier run's record ended and left the new run's mark alone.
    EXPECT_TRUE(marked());
    EXPECT_EQ(RawHttpClient::exchange(port, request, 5000).raw,
              immediate("503 Service Unavailable", kHtmlUtf8, "The previous same url task has not been completed."));

    // The new request's own guard takes its mark over and ends it.
    { CLimit_List_WorkingUrl own(reactor.get(), kept.at(1)); }
    // A guard made from the request that owns the mark takes it over, and its end removes it.
    EXPECT_FALSE(marked());
    answer(kept.at(1));
    EXPECT_EQ(second.get().status, 200);
}

TEST_F(HttpReactorTest, TokenIsCheckedAtTheHeadBeforeEverythingElse)
{
    addEchoRoute();
    const QByteArray token = "k3y-Zq7x91Kp3mW8";
    // Set before serve(): every request must carry this token as a Bearer Authorization.
    reactor->set_bearer_token(token);
    ASSERT_TRUE(serve());
    const QByteArray refused = immediate("401 Unauthorized", "WWW-Authenticate: Bearer\r\n" + kHtmlUtf8,
                                         "A valid bearer token is required.");
    const QByteArray authorization = "Authorization: Bearer " + token + "\r\n";
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/echo")).raw, refused);
    // 401 even for a path without a route: the token is checked before the route table.
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/unknown")).raw, refused) << "no route list";
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/echo", authorization)).status, 200);
    // With the token an unknown path reaches route lookup and gets 404.
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/unknown", authorization)).status, 404);

    // Refused on its head: no go-ahead, no size verdict, no byte of the body taken.
    struct Head
    {
        const char* name;
        QByteArray head;
    };
    // Without the token these heads would get a go-ahead, a 413, a wait for their body or a
    // content-type verdict; each gets the 401 instead.
    const Head heads[] = {
        {"expects the go-ahead", "POST /echo HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\n"
                                 "Content-Length: 5\r\n\r\n"},
        {"announces a body beyond the limit", "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 2147483648\r\n\r\n"},
        {"announces a body just below it", "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 20971519\r\n\r\n"},
        {"JSON in another charset", "POST /echo HTTP/1.1\r\nContent-Type: application/json; charset=latin1\r\n"
                                    "Content-Length: 20971519\r\n\r\n"},
    };
    for (const Head& h : heads) {
        RawHttpClient client;
        ASSERT_TRUE(client.connectTo(port)) << h.name;
        ASSERT_TRUE(client.send(h.head)) << h.name;
        RawHttpResponse r;
        ASSERT_TRUE(client.readResponse(&r, 5000)) << h.name;
        EXPECT_EQ(r.raw, refused) << h.name;
        // What follows is dropped unread.
        for (int i = 0; i < 32 && client.send(QByteArray(64 * 1024, 'x')); ++i)
            EXPECT_LT(reactor->receivedBytesHeld(), 256 * 1024) << h.name;
        // Up to 2 MiB sent after the refusal while held bytes stayed under 256 KiB; then the
        // connection closes.
        EXPECT_TRUE(client.waitClosed(5000)) << h.name;
    }

    // A token that is no usable bearer word lets nobody in, not even with it.
    reactor->stopEngine();
    // Captures log messages to check what the setter reports.
    qntest::LogCapture log;
    // A comma makes the token unusable: a warning is logged without the token's text, and from
    // then on each request is refused, even one that sends this very value.
    reactor->set_bearer_token("abc,def");
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("bearer token set is not usable"))) << log.dump();
    EXPECT_FALSE(log.contains(QStringLiteral("abc,def"))) << "the token is never logged";
    ASSERT_TRUE(serve());
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/echo")).raw, refused);
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/echo", "Authorization: Bearer abc,def\r\n")).raw,
              refused);
}

// ---- connections ------------------------------------------------------------------------------------

TEST_F(HttpReactorTest, KeepAliveServesManyRequestsOnOneConnection)
{
    addEchoRoute();
    ASSERT_TRUE(serve());
    RawHttpClient client;
    ASSERT_TRUE(client.connectTo(port));
    for (int i = 0; i < 5; ++i) {
        // The engine keeps the connection after a 200 even when asked to close it.
        const QByteArray extra = i == 2 ? "Connection: close\r\n" : "";
        ASSERT_TRUE(client.send(RawHttpClient::get("/echo?i=" + QByteArray::number(i), extra)));
        RawHttpResponse r;
        ASSERT_TRUE(client.readResponse(&r)) << i;
        EXPECT_EQ(json(r).value("query").toObject().value("i").toString(), QString::number(i));
    }
    // Still open 300 ms after the fifth answer, though the third request asked for close.
    EXPECT_FALSE(client.waitClosed(300));
}

TEST_F(HttpReactorTest, PipelinedRequestsAreAnsweredInRequestOrder)
{
    std::atomic<qint64> firstAnswered{0};
    std::atomic<qint64> secondStarted{0};
    // Threads the "/first" handler starts; joined at the end under lateMutex, since handlers push
    // into this vector from workers.
    std::vector<std::thread> late;
    QMutex lateMutex;
    route(QStringLiteral("/first"), [&](const CTask_FormData_Mongoose& r) {
        // Answers later from another thread, as a handler that hops does.
        QMutexLocker lock(&lateMutex);
        // The thread copies r, because the handler's reference ends when the handler returns.
        late.emplace_back([this, r, &firstAnswered] {
            QThread::msleep(300);
            firstAnswered = QDateTime::currentMSecsSinceEpoch();
            answer(r, {{"n", 1}});
        });
    });
    route(QStringLiteral("/second"), [&](const CTask_FormData_Mongoose& r) {
        secondStarted = QDateTime::currentMSecsSinceEpoch();
        answer(r, {{"n", 2}});
    });
    ASSERT_TRUE(serve());

    RawHttpClient client;
    ASSERT_TRUE(client.connectTo(port));
    // Both requests in one write.
    ASSERT_TRUE(client.send(RawHttpClient::get("/first") + RawHttpClient::get("/second")));
    RawHttpResponse one;
    RawHttpResponse two;
    ASSERT_TRUE(client.readResponse(&one));
    ASSERT_TRUE(client.readResponse(&two));
    EXPECT_EQ(json(one).value("n").toInt(), 1);
    EXPECT_EQ(json(two).value("n").toInt(), 2);
    // The second request is read only after the first answer went out.
    EXPECT_GE(secondStarted.load(), firstAnswered.load());
    QMutexLocker lock(&lateMutex);
    for (auto& t : late)
        t.join();
}

TEST_F(HttpReactorTest, RequestAfterPipelinedOnesIsReadFromItsOwnBytes)
{
    addEchoRoute();
    ASSERT_TRUE(serve());
    RawHttpClient client;
    ASSERT_TRUE(client.connectTo(port));
    // The answers go out while the connection's next read is already waiting.
    ASSERT_TRUE(client.send(RawHttpClient::get("/echo?n=1") + RawHttpClient::get("/echo?n=2")));
    for (const char* n : {"1", "2"}) {
        RawHttpResponse r;
        ASSERT_TRUE(client.readResponse(&r)) << n;
        EXPECT_EQ(json(r).value("query").toObject().value("n").toString(), QString::fromLatin1(n));
    }
    // Sent one at a time after the pipelined pair; each must be parsed from its own bytes, not
    // from what was left of the earlier buffer.
    for (const char* n : {"3", "4"}) {
        ASSERT_TRUE(client.send(RawHttpClient::get("/echo?n=" + QByteArray(n)))) << n;
        RawHttpResponse r;
        ASSERT_TRUE(client.readResponse(&r)) << n;
        EXPECT_EQ(json(r).value("query").toObject().value("n").toString(), QString::fromLatin1(n));
    }
}

TEST_F(HttpReactorTest, EveryRequestGetsExactlyOneAnswer)
{
    // A handler that answers twice: the first answer goes out, the second is dropped with a
    // "dropped a reply" warning.
    route(QStringLiteral("/twice"), [this](const CTask_FormData_Mongoose& r) {
        answer(r, {{"n", 1}});
        answer(r, {{"n", 2}});  // a faulty handler
    });
    // An exception after the answer leaves that answer in place; no 500 follows it.
    route(QStringLiteral("/answerthenthrow"), [this](const CTask_FormData_Mongoose& r) {
        answer(r, {{"n", 1}});
        throw std::runtime_error("after its answer");
    });
    addEchoRoute();
    ASSERT_TRUE(serve());
    for (const char* path : {"/twice", "/answerthenthrow"}) {
        SCOPED_TRACE(path);
        mgtest::MessageLog log;
        RawHttpClient client;
        ASSERT_TRUE(client.connectTo(port));
        ASSERT_TRUE(client.send(RawHttpClient::get(path)));
        RawHttpResponse r;
        ASSERT_TRUE(client.readResponse(&r));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(json(r).value("n").toInt(), 1);
        // Waits for the warning, which may come after the client already has its answer.
        ASSERT_TRUE(mgtest::spinUntil([&] { return log.warned(QStringLiteral("dropped a reply")); }));
        // The connection still serves, and the answer read next belongs to this request.
        ASSERT_TRUE(client.send(RawHttpClient::get("/echo?after=1")));
        ASSERT_TRUE(client.readResponse(&r));
        EXPECT_EQ(json(r).value("query").toObject().value("after").toString(), QStringLiteral("1"));
    }
}

TEST_F(HttpReactorTest, PollThreadAnswersKeepOrderOneAnswerAndTheirBytes)
{
    // Answers made on the poll thread go out while their request is still
    // being handled; what follows on the connection must wait for them.
    const QByteArray big = randomBytes(8 << 20);  // beyond what the socket takes at once
    // Runs on the poll thread: finishWorkAction is called there, and with twice in the query a
    // second answer follows.
    route(QStringLiteral("/poll"), [this, &big](const CTask_FormData_Mongoose& r) {
        CTask_FormData_Mongoose reply;
        reply.inherit(r);
        if (r.tfmdata.map_query.contains(QStringLiteral("big")))
            reply.tfmdata.body = big;
        else
            reply.tfmdata.json = {{"n", r.tfmdata.map_query.value(QStringLiteral("n")).toString()}};
        reactor->finishWorkAction(reply);
        if (r.tfmdata.map_query.contains(QStringLiteral("twice")))
            answer(r, {{"n", "again"}});  // a faulty handler
    });
    reactor->map_urldispatch.insert(QStringLiteral("/poll"), HttpReactor_MG::UrlDispatch::PollThread);
    ASSERT_TRUE(serve());

    struct Case
    {
        const char* name;
        QList<QByteArray> queries;  // sent at once
        bool stopSending;           // the client shuts its side down after them
    };
    // Each case on a connection of its own; with stopSending the client shuts its write side after
    // the requests, and each of them must still be answered before the server closes.
    const Case cases[] = {
        {"pipelined", {"n=1", "n=2", "n=3"}, false},
        {"pipelined, then the peer stops sending", {"n=1", "n=2", "n=3"}, true},
        {"answered twice, the second dropped", {"n=1&twice=1", "n=2"}, false},
        {"a reply larger than the socket takes, then a small one", {"big=1", "n=2", "big=1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mgtest::MessageLog log;
        RawHttpClient client;
        ASSERT_TRUE(client.connectTo(port));
        QByteArray requests;
        for (const QByteArray& query : c.queries)
            requests += RawHttpClient::get("/poll?" + query);
        ASSERT_TRUE(client.send(requests));
        if (c.stopSending)
            client.shutdownSend();
        for (const QByteArray& query : c.queries) {
            RawHttpResponse r;
            ASSERT_TRUE(client.readResponse(&r, 30000)) << query.constData();
            ASSERT_EQ(r.status, 200) << query.constData();
            // The 8 MiB reply must arrive whole and unchanged before the next answer's bytes.
            if (query == "big=1") {
                EXPECT_EQ(r.raw, ok({"Content-Type: application/octet-stream", "Device-ID: ",
                                     "User-Agent: qntest"},
                                    big));
            } else {
                // "n=1&twice=1" gives "1": the part before '&' with "n=" cut off.
                const QByteArray n = query.split('&').first().mid(2);
                EXPECT_EQ(json(r).value("n").toString(), QString::fromLatin1(n)) << query.constData();
            }
        }
        if (c.stopSending) {
            EXPECT_TRUE(client.waitClosed());
        } else {
            // Nothing more came: a dropped answer never reaches the client.
            RawHttpResponse extra;
            EXPECT_FALSE(client.readResponse(&extra, 300)) << extra.raw.constData();
        }
        // Only the case that answers twice logs a dropped reply.
        EXPECT_EQ(log.warned(QStringLiteral("dropped a reply")), c.queries.first().contains("twice"));
    }
}

TEST_F(HttpReactorTest, PeerThatStopsSendingStillGetsItsAnswer)
{
    addEchoRoute();
    ASSERT_TRUE(serve());
    RawHttpClient client;
    ASSERT_TRUE(client.connectTo(port));
    ASSERT_TRUE(client.send(RawHttpClient::get("/echo?a=1") + RawHttpClient::get("/echo?a=2")));
    // Half-close after two pipelined requests: both are answered, then the server closes.
    client.shutdownSend();
    RawHttpResponse r;
    ASSERT_TRUE(client.readResponse(&r));
    EXPECT_EQ(json(r).value("query").toObject().value("a").toString(), QStringLiteral("1"));
    ASSERT_TRUE(client.readResponse(&r));
    EXPECT_EQ(json(r).value("query").toObject().value("a").toString(), QStringLiteral("2"));
    EXPECT_TRUE(client.waitClosed());
}

TEST_F(HttpReactorTest, AnswerForAClientThatLeftIsDropped)
{
    std::atomic<int> answered{0};
    route(QStringLiteral("/late"), [&](const CTask_FormData_Mongoose& r) {
        ++entered;
        gate.acquire();
        answer(r);
        ++answered;
    });
    addEchoRoute();
    ASSERT_TRUE(serve());
    {
        RawHttpClient client;
        ASSERT_TRUE(client.connectTo(port));
        ASSERT_TRUE(client.send(RawHttpClient::get("/late")));
        // The client leaves while its handler waits at the gate, so the answer has no connection
        // left to go to.
        ASSERT_TRUE(waitEntered(1));
    }
    gate.release();
    // The handler's finishWorkAction returned for the departed client, and the next request is
    // served.
    ASSERT_TRUE(mgtest::spinUntil([&] { return answered == 1; }));
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/echo")).status, 200);
}

TEST_F(HttpReactorTest, QueuedRequestKeepsWhatItSentWhenItsClientResets)
{
    // Every worker busy: the request waits in the queue with what the poll
    // thread parsed; its client then resets the connection, so the
    // connection and its parser go before a worker reads the request.
    addBlockingRoute();
    QMutex seenMutex;
    QList<CTask_FormData_Mongoose> seen;
    route(QStringLiteral("/seen"), [&](const CTask_FormData_Mongoose& r) {
        QMutexLocker lock(&seenMutex);
        seen.append(r);
        // Only GET is answered; the POST's connection is gone by the time a worker reads it.
        if (r.tfmdata.method == QLatin1String("GET"))
            answer(r);
    });
    ASSERT_TRUE(serve());
    std::vector<std::future<RawHttpResponse>> blocking;
    for (int i = 0; i < HttpReactor_MG::kWorkers; ++i)
        blocking.push_back(mgtest::exchangeAsync(port, RawHttpClient::get("/block")));
    ASSERT_TRUE(waitEntered(HttpReactor_MG::kWorkers));

    // X-Mark and User-ID arrive in map_headers and user_id; the query has a key with no value.
    ASSERT_NO_FATAL_FAILURE(queueThenReset(RawHttpClient::post(
        "/seen?q=7&x", "application/json", "{\"n\":[1,2]}", "X-Mark: first\r\nUser-ID: u9\r\n")));
    // A later client on a fresh connection parses into memory of its own.
    auto later = mgtest::exchangeAsync(port, RawHttpClient::get("/seen?q=8", "X-Mark: second\r\n"));

    // The queued POST reaches "/seen" before the later GET, so seen.first() is the POST.
    gate.release(HttpReactor_MG::kWorkers);
    EXPECT_EQ(later.get().status, 200);
    QMutexLocker lock(&seenMutex);
    ASSERT_EQ(seen.size(), 2);
    const CTask_FormData_Mongoose& got = seen.first();
    EXPECT_EQ(seen.last().tfmdata.map_headers.value("X-Mark").toString(), QStringLiteral("second"));
    EXPECT_EQ(got.tfmdata.uri, QStringLiteral("/seen"));
    EXPECT_EQ(got.tfmdata.method, QStringLiteral("POST"));
    EXPECT_EQ(got.tfmdata.map_query, (QMap<QString, QVariant>{{"q", "7"}, {"x", QString()}}));
    EXPECT_EQ(got.tfmdata.map_headers.value("X-Mark").toString(), QStringLiteral("first"));
    EXPECT_EQ(got.tfmdata.user_agent, QStringLiteral("qntest"));
    EXPECT_EQ(got.tfmdata.user_id, QStringLiteral("u9"));
    // The JSON body, parsed before the reset, survives it.
    EXPECT_EQ(got.tfmdata.json, (QJsonObject{{"n", QJsonArray{1, 2}}}));
    for (auto& b : blocking)
        EXPECT_EQ(b.get().status, 200);
}

TEST_F(HttpReactorTest, QueuedReadWhoseClientResetsIsNotHandled)
{
    // The request waits in the queue behind busy workers, then its client
    // resets: a read is dropped unanswered, anything else still runs.
    addBlockingRoute();
    std::atomic<int> handled{0};
    route(QStringLiteral("/left"), [&](const CTask_FormData_Mongoose& r) {
        ++handled;
        answer(r);
    });
    struct Row
    {
        const char* name;
        HttpReactor_MG::UrlAdmission admission;
        int handled;
    };
    // A Shared read whose client left is dropped without its handler; a route taken one at a time
    // and a change still run once.
    const Row rows[] = {
        {"a read", HttpReactor_MG::UrlAdmission::Shared, 0},
        {"a route one at a time", HttpReactor_MG::UrlAdmission::OneAtATime, 1},
        {"a change", HttpReactor_MG::UrlAdmission::Changing, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The admission changes per row, then serve() starts a new run.
        reactor->map_urladmission.insert(QStringLiteral("/left"), row.admission);
        handled = 0;
        entered = 0;
        ASSERT_TRUE(serve());
        std::vector<std::future<RawHttpResponse>> blocking;
        for (int i = 0; i < HttpReactor_MG::kWorkers; ++i)
            blocking.push_back(mgtest::exchangeAsync(port, RawHttpClient::get("/block")));
        ASSERT_TRUE(waitEntered(HttpReactor_MG::kWorkers));

        ASSERT_NO_FATAL_FAILURE(queueThenReset(RawHttpClient::post("/left", "application/json", "{}")));

        gate.release(HttpReactor_MG::kWorkers);
        for (auto& b : blocking)
            EXPECT_EQ(b.get().status, 200);
        // The reset request has left the queue, handled or not.
        ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->queuedCount() == 0; }));
        if (row.handled > 0) {
            EXPECT_TRUE(mgtest::spinUntil([&] { return handled.load() == row.handled; }));
        }
        // Room for a late handler call to show in the count.
        QThread::msleep(200);
        EXPECT_EQ(handled.load(), row.handled);
        // Stops the run so the next row starts from nothing.
        reactor->stopEngine();
    }
}

TEST_F(HttpReactorTest, KeptConnectionRecordsFollowEachRequestsOwnFields)
{
    // A polling client sends the same fields each time, and the record takes
    // them again; any change of a name or a value, or one field more or
    // less, must show in the next record.
    addEchoRoute();
    std::vector<QString> agents;
    std::vector<QMap<QString, QVariant>> headers;
    // The echo handler, wrapped to keep each record's agent and headers.
    const HttpReactor_MG::UrlFunc echo = reactor->map_urlfunc.value(QStringLiteral("/echo"));
    route(QStringLiteral("/echo"), [&, echo](const CTask_FormData_Mongoose& r) {
        agents.push_back(r.tfmdata.user_agent);
        headers.push_back(r.tfmdata.map_headers);
        echo(r);
    });
    ASSERT_TRUE(serve());
    struct Row
    {
        const char* what;
        QByteArray fields;
        const char* agent;  // null: a generated id
    };
    // Rows on one connection; each differs from the row before in one respect.
    const Row rows[] = {
        {"first", "User-Agent: a1\r\nX-K: v\r\n", "a1"},
        {"the same again", "User-Agent: a1\r\nX-K: v\r\n", "a1"},
        {"another agent of the same length", "User-Agent: a2\r\nX-K: v\r\n", "a2"},
        {"a value one byte longer", "User-Agent: a2\r\nX-K: vv\r\n", "a2"},
        {"a field more", "User-Agent: a2\r\nX-K: vv\r\nX-L: w\r\n", "a2"},
        {"a field less, no agent", "X-K: vv\r\n", nullptr},
        {"no agent again", "X-K: vv\r\n", nullptr},
        {"name case changed", "x-k: vv\r\n", nullptr},
    };
    RawHttpClient client;
    ASSERT_TRUE(client.connectTo(port));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(client.send("GET /echo HTTP/1.1\r\nHost: 127.0.0.1\r\n" + row.fields + "\r\n"));
        RawHttpResponse r;
        ASSERT_TRUE(client.readResponse(&r));
        ASSERT_EQ(r.status, 200);
        // Host goes with every request, so it is in every expected map.
        QMap<QString, QVariant> expected{{"Host", "127.0.0.1"}};
        for (const QByteArray& line : row.fields.split('\n')) {
            const int colon = line.indexOf(':');
            // "Name: value" splits at the first colon and skips the colon and the space after it;
            // trimmed takes off the CR.
            if (colon > 0)
                expected.insert(QString::fromLatin1(line.left(colon)), QString::fromLatin1(line.mid(colon + 2).trimmed()));
        }
        EXPECT_EQ(headers.back(), expected);
        if (row.agent)
            EXPECT_EQ(agents.back(), QString::fromLatin1(row.agent));
        else
            EXPECT_TRUE(agents.back().startsWith(QStringLiteral("SC_#"))) << agents.back().toStdString();
    }
    // Generated ids are made for each request, never taken again.
    EXPECT_NE(agents[5], agents[6]);
}

TEST_F(HttpReactorTest, AnswersDoNotWaitForTheLog)
{
    // A log that does not take its lines (a full disk, a stalled terminal)
    // must not hold up the answers; the lines reach it once it takes them,
    // each as it was written.
    static QSemaphore logOpen;
    // Static because a QtMessageHandler is a plain function pointer: the lambda below cannot
    // capture, so it reaches these by name.
    static QMutex linesMutex;
    static QStringList lines;
    lines.clear();
    // Only lines carrying [MG_RECV] wait on the semaphore, up to 20 s scaled, as a log that does
    // not take its lines would.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (!text.contains(QLatin1String("[MG_RECV]")))
            return;
        logOpen.tryAcquire(1, qntest::scaled(20000));
        QMutexLocker lock(&linesMutex);
        // A message may carry several lines; each is stored apart.
        lines += text.split(QLatin1Char('\n'));
    });
    addEchoRoute();
    ASSERT_TRUE(serve());
    RawHttpClient client;
    ASSERT_TRUE(client.connectTo(port));
    for (const QByteArray& body : {QByteArray(), QByteArray("{}"), QByteArray("{\"a\":1}")}) {
        ASSERT_TRUE(client.send(body.isEmpty() ? RawHttpClient::get("/echo")
                                               : RawHttpClient::post("/echo?x=1", "application/json", body)));
        RawHttpResponse r;
        // 10 s scaled, less than the handler's wait: an answer held up by the log would time out
        // here.
        ASSERT_TRUE(client.readResponse(&r, qntest::scaled(10000))) << "the answer waited for the log";
        EXPECT_EQ(r.status, 200);
    }
    // Lets every blocked log call through.
    logOpen.release(1000);
    reactor->stopEngine();  // what gathered reaches the log
    qInstallMessageHandler(previous);
    QMutexLocker lock(&linesMutex);
    // One whole line per request: body lengths 0, 2 and 7 for the empty body, "{}" and
    // "{\"a\":1}".
    EXPECT_EQ(lines, (QStringList{"[MG_RECV]: ********************************* /echo body length: 0",
                                  "[MG_RECV]: ********************************* /echo body length: 2",
                                  "[MG_RECV]: ********************************* /echo body length: 7"}));
}

// ---- start, stop and liveness ---------------------------------------------------------------------------

// ---- deadlines and the connection cap ------------------------------------------------------

TEST_F(HttpReactorTest, SlowAndIdleConnectionsAreClosedAtTheirDeadlines)
{
    HttpLimits_MG limits = reactor->get_connection_limits();
    limits.headMs = 400;
    limits.bodyMs = 400;
    limits.idleMs = 400;
    limits.writeMs = 400;
    // All four deadlines at 400 ms, so each case closes well inside the 2.5 s bound.
    reactor->set_connection_limits(limits);
    addEchoRoute();
    route(QStringLiteral("/big"), [this](const CTask_FormData_Mongoose& r) {
        CTask_FormData_Mongoose reply;
        reply.inherit(r);
        reply.tfmdata.body = QByteArray(16 * 1024 * 1024, 'b');  // beyond what the socket buffers take
        reactor->finishWorkAction(reply);
    });
    ASSERT_TRUE(serve());
    qntest::LogCapture log;

    struct Case
    {
        const char* what;
        QByteArray first;    // sent at once
        QByteArray trickle;  // then every 50 ms until the server closes
        bool readAnswer;     // a whole request: its answer is read first
        quint64 HttpLimitCounts_MG::*counter;
    };
    // Each case names the counter its closure must raise by one: head, idle, body or write.
    const Case cases[] = {
        {"slowloris: a head that never ends", "GET /echo HTTP/1.1\r\nHost: x\r\n", "X-A: b\r\n", false,
         &HttpLimitCounts_MG::head},
        {"a connection that never sends", "", "", false, &HttpLimitCounts_MG::idle},
        {"a kept connection after its answer", RawHttpClient::get("/echo"), "", true, &HttpLimitCounts_MG::idle},
        {"a body that never ends", "POST /echo HTTP/1.1\r\nContent-Length: 1000\r\n\r\n0123", "5", false,
         &HttpLimitCounts_MG::body},
        {"a reply that is never read", RawHttpClient::get("/big"), "", false, &HttpLimitCounts_MG::write},
    };
    for (const Case& c : cases) {
        const HttpLimitCounts_MG before = reactor->limitClosures();
        RawHttpClient client;
        ASSERT_TRUE(client.connectTo(port)) << c.what;
        client.send(c.first);
        if (c.readAnswer) {
            RawHttpResponse r;
            ASSERT_TRUE(client.readResponse(&r)) << c.what;
            EXPECT_EQ(r.status, 200) << c.what;
        }
        QElapsedTimer open;
        open.start();
        bool closed = false;
        // Sends the trickle every 50 ms; for the slow head and the slow body, bytes that keep
        // coming must not push the deadline back.
        while (!closed && open.elapsed() < 5000) {
            if (!c.trickle.isEmpty())
                client.send(c.trickle);
            // The unread reply must stay unread: only a look for the close.
            closed = c.counter == &HttpLimitCounts_MG::write
                         ? reactor->limitClosures().write > before.write
                         : client.waitClosed(50);
        }
        EXPECT_TRUE(closed) << c.what;
        // The deadline, a sweep and room for a busy machine.
        EXPECT_LT(open.elapsed(), 2500) << c.what;
        // Exactly one closure of the expected kind per case.
        EXPECT_EQ(reactor->limitClosures().*(c.counter), before.*(c.counter) + 1) << c.what;
    }
    // The closures are also reported in the log at info level.
    EXPECT_TRUE(log.has(QtInfoMsg, QStringLiteral("connections closed by limits"))) << log.dump();

    // A request made in time is answered as ever.
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/echo")).status, 200);
    // Every connection ends, the last one by its idle deadline.
    EXPECT_TRUE(mgtest::spinUntil([&] { return reactor->connectionCount() == 0; }, 3000));
}

TEST_F(HttpReactorTest, TwoThousandIdleConnectionsLeaveRoomForAFreshRequest)
{
    // The test holds the client ends and the server the others: raise this
    // process's own descriptor limit within its hard limit, or scale down.
    const int cap = reactor->get_connection_limits().maxConnections;
    int idle = 2000;
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    // Client ends and server ends both count against this process's descriptors, plus room for the
    // rest of the test.
    const rlim_t needed = rlim_t(idle + cap + 512);
    if (files.rlim_cur < needed) {
        files.rlim_cur = std::min(needed, files.rlim_max);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    if (files.rlim_cur < needed) {
        // Scaled down, but still over twice the cap, so the connections beyond it are tested.
        idle = int(files.rlim_cur) - cap - 512;
        std::cout << "descriptor limit " << files.rlim_cur << ": " << idle << " idle connections\n";
        ASSERT_GT(idle, 2 * cap);
    }
    addEchoRoute();
    ASSERT_TRUE(serve());

    std::vector<std::unique_ptr<RawHttpClient>> clients;
    int mostOpen = 0;
    for (int i = 0; i < idle; ++i) {
        clients.push_back(std::make_unique<RawHttpClient>());
        ASSERT_TRUE(clients.back()->connectTo(port)) << i;
        if (i % 100 == 0)
            mostOpen = std::max(mostOpen, reactor->connectionCount());
    }
    ASSERT_TRUE(mgtest::spinUntil([&] {
        mostOpen = std::max(mostOpen, reactor->connectionCount());
        const HttpLimitCounts_MG n = reactor->limitClosures();
        // Each connection beyond the cap is closed, counted as over the cap or over the address's
        // share.
        return n.overCap + n.perAddress >= quint64(idle - cap);
    }));
    // At each sample, during and after the connects, the server held no more than cap.
    EXPECT_LE(mostOpen, cap);

    QElapsedTimer asking;
    asking.start();
    const RawHttpResponse r = RawHttpClient::exchange(port, RawHttpClient::get("/echo"), qntest::scaled(5000));
    EXPECT_EQ(r.status, 200);
    // A fresh request beside the idle crowd is answered within 2 s scaled.
    EXPECT_LT(asking.elapsed(), qntest::scaled(2000));
    EXPECT_LE(reactor->connectionCount(), cap);
}

TEST_F(HttpReactorTest, AtTheCapsTheStalestGiveWayAndAWaitingReadOfTheBusiestAddressLast)
{
    // 1280 descriptors: the 256 clients, the server ends of their connections, and slack.
    ASSERT_TRUE(raiseDescriptorLimit(4 * 256 + 256));
    addEchoRoute();
    addBlockingRoute();
    reactor->map_urladmission.insert(QStringLiteral("/block"), HttpReactor_MG::UrlAdmission::Shared);
    HttpLimits_MG limits;  // the caps as shipped
    limits.drainMs = 600000;  // answers that end their connection stay draining throughout
    reactor->set_connection_limits(limits);
    // The shipped caps: 256 places in all and 64 per address; 256 clients over eight addresses
    // give each 32, within its share.
    ASSERT_EQ(limits.maxConnections, 256);
    ASSERT_EQ(limits.maxPerAddress, 64);

    struct Case
    {
        const char* name;
        QByteArray request;  // what each of 256 clients on 127.0.0.2-9 sends and leaves open
        bool unanswered;  // none of them has an answer: the one that gave way shows
        bool handled;     // every place holds a read waiting for its answer
    };
    const Case cases[] = {
        {"bodies that stopped after a byte", "POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\n0", true, false},
        {"refusals draining", RawHttpClient::get("/nope"), false, false},
        {"heads that stopped half way", "GET /echo HTTP/1.1\r\nHost: x\r\n", true, false},
        {"reads waiting for their answers", RawHttpClient::get("/block"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entered = 0;
        // Drops permits left from the case before, so "/block" handlers wait again.
        gate.tryAcquire(gate.available());
        ASSERT_TRUE(serve());
        std::vector<std::unique_ptr<RawHttpClient>> filling;
        for (int i = 0; i < 256; ++i) {
            filling.push_back(std::make_unique<RawHttpClient>());
            filling.back()->setSourceAddress(spreadAddress(i));
            ASSERT_TRUE(filling.back()->connectTo(port)) << i;
            ASSERT_TRUE(filling.back()->send(c.request)) << i;
            if (i == 0)
                QThread::msleep(100);  // the first is clearly the stalest
        }
        // Every place is taken.
        ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->connectionCount() == 256; }));
        if (c.handled) {
            // Three handlers hold the workers, 51 requests the queue, the rest wait for room.
            ASSERT_TRUE(waitEntered(HttpReactor_MG::kWorkers));
            ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->queuedCount() == 51; }));
        }
        QThread::msleep(100);  // every request read
        const HttpLimitCounts_MG before = reactor->limitClosures();
        // A read, as a PLC's poll: it waits for room in the queue.
        auto fresh = mgtest::exchangeAsync(port, RawHttpClient::get(c.handled ? "/block" : "/echo"));
        // The fresh connection made one place give way, counted as over the cap.
        ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->limitClosures().overCap == before.overCap + 1; }));
        // 257 permits: the 256 filling requests and the fresh one.
        if (c.handled)
            gate.release(257);
        EXPECT_EQ(fresh.get().status, 200);
        EXPECT_EQ(reactor->limitClosures().overCap, before.overCap + 1);
        if (c.unanswered && !c.handled) {
            // The stalest gave way, and only it.
            QList<int> closed;
            for (int i = 0; i < 256; ++i)
                if (filling[std::size_t(i)]->waitClosed(1))
                    closed << i;
            // Only client 0, which waited 100 ms before the others connected, was closed.
            EXPECT_EQ(closed, QList<int>{0});
        }
        if (c.handled) {
            // One read of an address holding 32 places was told to come back;
            // every other is answered.
            QMap<int, int> statuses;
            for (auto& client : filling) {
                RawHttpResponse r;
                client->readResponse(&r, 10000);
                ++statuses[r.status];
                if (r.status == 503) {
                    EXPECT_EQ(r.header("Retry-After"), QByteArray("5"));
                    EXPECT_EQ(r.body, QByteArray(HttpReactor_MG::kGaveWayText));
                }
            }
            // 255 reads answered 200, and one told with 503 to come back.
            EXPECT_EQ(statuses, (QMap<int, int>{{200, 255}, {503, 1}}));
        }
        // More permits, so no handler of this run stays at the gate when the engine stops.
        gate.release(256);
        filling.clear();
        reactor->stopEngine();
    }

    // One address: 64 places; its longest idle one makes room, a place holding
    // a body does not.
    ASSERT_TRUE(serve());
    // One address now, with its 64 places as shipped.
    std::vector<std::unique_ptr<RawHttpClient>> idle;
    for (int i = 0; i < 64; ++i) {
        idle.push_back(std::make_unique<RawHttpClient>());
        idle.back()->setSourceAddress("127.0.0.2");
        ASSERT_TRUE(idle.back()->connectTo(port));
        if (i == 0) {
            // Taken in and clearly the longest idle, whatever a busy machine
            // does to the accepts of the others.
            ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->connectionCount() == 1; }));
            QThread::msleep(100);
        }
    }
    ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->connectionCount() == 64; }));
    RawHttpClient sixtyFifth;
    sixtyFifth.setSourceAddress("127.0.0.2");
    ASSERT_TRUE(sixtyFifth.connectTo(port));
    ASSERT_TRUE(sixtyFifth.send(RawHttpClient::get("/echo")));
    RawHttpResponse r;
    ASSERT_TRUE(sixtyFifth.readResponse(&r, 3000));
    EXPECT_EQ(r.status, 200);
    // The 65th connection of the address was served by closing its longest idle one.
    EXPECT_TRUE(idle.front()->waitClosed(3000)) << "the longest idle gave way";
    EXPECT_EQ(reactor->limitClosures().perAddress, 1u);
    idle.clear();
    sixtyFifth.close();
    ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->connectionCount() == 0; }));

    // The same count of places, but each holds an unfinished body, which does not give way.
    std::vector<std::unique_ptr<RawHttpClient>> bodies;
    for (int i = 0; i < 64; ++i) {
        bodies.push_back(std::make_unique<RawHttpClient>());
        bodies.back()->setSourceAddress("127.0.0.3");
        ASSERT_TRUE(bodies.back()->connectTo(port));
        ASSERT_TRUE(bodies.back()->send("POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\n0"));
    }
    ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->connectionCount() == 64; }));
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/echo"), 3000).status, 200)
        << "another address is served";
    RawHttpClient refused;
    refused.setSourceAddress("127.0.0.3");
    ASSERT_TRUE(refused.connectTo(port));
    EXPECT_TRUE(refused.waitClosed(3000)) << "the address's own newcomer finds no place";
    EXPECT_EQ(reactor->limitClosures().perAddress, 2u);
}

TEST_F(HttpReactorTest, AnnouncedBodiesTakeNoMemoryBeforeTheirBytes)
{
    addEchoRoute();
    ASSERT_TRUE(serve());

    // 2 GB announced: 413 at once, and what follows is dropped unread.
    RawHttpClient huge;
    ASSERT_TRUE(huge.connectTo(port));
    QElapsedTimer answered;
    answered.start();
    // 2 GB announced: 413 before any body byte, within 1 s scaled.
    ASSERT_TRUE(huge.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 2147483648\r\n\r\n"));
    RawHttpResponse r;
    ASSERT_TRUE(huge.readResponse(&r, qntest::scaled(2000)));
    EXPECT_EQ(r.status, 413);
    EXPECT_LT(answered.elapsed(), qntest::scaled(1000));
    const QByteArray piece(64 * 1024, 'x');
    qint64 mostHeld = 0;
    for (int i = 0; i < 128 && huge.send(piece); ++i)  // 8 MB, or until the server closes
        mostHeld = std::max(mostHeld, reactor->receivedBytesHeld());
    // 8 MiB sent after the 413 while held bytes stayed under 1 MiB.
    EXPECT_LT(mostHeld, 1024 * 1024);
    EXPECT_TRUE(huge.waitClosed(5000));

    // Just below the limit: the first three take their room, the rest are
    // told to come back; that room is set aside, not filled.
    const qint64 before = residentBytes();
    std::vector<std::unique_ptr<RawHttpClient>> slow;
    // Budget 64 MiB with no share limits here: 3 x 20971519 = 62914557 fits, a fourth would bring
    // 83886076, so clients 3 to 19 get 503.
    for (int i = 0; i < 20; ++i) {
        slow.push_back(std::make_unique<RawHttpClient>());
        ASSERT_TRUE(slow.back()->connectTo(port));
        ASSERT_TRUE(slow.back()->send("POST /echo HTTP/1.1\r\nContent-Length: 20971519\r\n\r\n0123456789"));
    }
    int busy = 0;
    for (int i = 3; i < 20; ++i) {
        RawHttpResponse refused;
        ASSERT_TRUE(slow[std::size_t(i)]->readResponse(&refused, 5000)) << i;
        EXPECT_EQ(refused.status, 503) << i;
        EXPECT_EQ(refused.header("Retry-After"), QByteArray("5")) << i;
        busy += refused.status == 503;
    }
    EXPECT_EQ(busy, 17);
    const qint64 held = reactor->receivedBytesHeld();
    // The three announced bodies count as held in full, though only ten bytes each have arrived.
    EXPECT_GE(held, 3 * 20971519);
    EXPECT_LE(held, reactor->get_connection_limits().receiveBudget);
    // Resident memory still grows far less than the 60 MiB counted.
    EXPECT_LT(residentBytes() - before, 8 * 1024 * 1024) << "3 announced bodies of 20 MB";
}

TEST_F(HttpReactorTest, BodiesShareTheirBudgetAndWaitersReadNoFurther)
{
    addBlockingRoute();
    addEchoRoute();
    ASSERT_TRUE(serve());
    const qint64 budget = reactor->get_connection_limits().receiveBudget;
    // 64 MiB, the budget as shipped, which the fixture's limits keep.
    ASSERT_EQ(budget, 64 * 1024 * 1024);
    const QByteArray bigHead = "POST /echo HTTP/1.1\r\nContent-Length: 20971519\r\n\r\n";

    // Three announced bodies of 20 MB take their room at once; a fourth does not fit.
    std::vector<std::unique_ptr<RawHttpClient>> holders;
    for (int i = 0; i < 3; ++i) {
        holders.push_back(std::make_unique<RawHttpClient>());
        ASSERT_TRUE(holders.back()->connectTo(port));
        ASSERT_TRUE(holders.back()->send(bigHead + "x"));
    }
    ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->receivedBytesHeld() >= 3; }));
    // A fourth 20971519-byte body beside 62914557 held would pass 64 MiB, so 503 with Retry-After.
    EXPECT_EQ(RawHttpClient::exchange(port, bigHead).raw,
              immediate("503 Service Unavailable", "Retry-After: 5\r\n" + kHtmlUtf8,
                        "Too many request bodies are being received; retry later."));
    // A small body still fits beside them.
    const QByteArray kilobyte(1024, 'k');
    // About 4 MiB remain beside the three, so a 1 KiB body fits.
    RawHttpResponse small = RawHttpClient::exchange(port, RawHttpClient::post("/echo", "text/plain", kilobyte));
    EXPECT_EQ(small.status, 200);
    EXPECT_EQ(json(small).value("body_size").toInt(), 1024);
    // A body with no announced length that outgrows the room left is told
    // to come back, as one whose length does not fit.
    {
        RawHttpClient chunked;
        ASSERT_TRUE(chunked.connectTo(port));
        ASSERT_TRUE(chunked.send("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"));
        // 1 MiB chunks: after about four the body outgrows the room left, and the connection gets
        // 503 and closes.
        const QByteArray chunk = "100000\r\n" + QByteArray(1 << 20, 'c') + "\r\n";
        for (int i = 0; i < 12 && chunked.send(chunk); ++i) {
        }
        RawHttpResponse r;
        ASSERT_TRUE(chunked.readResponse(&r, 5000));
        EXPECT_EQ(r.raw, immediate("503 Service Unavailable", "Retry-After: 5\r\n" + kHtmlUtf8,
                                   HttpReactor_MG::kBodiesBusyText));
        EXPECT_TRUE(chunked.waitClosed(5000));
    }
    // What was held stayed within the budget.
    EXPECT_LE(reactor->receivedBytesHeld(), budget);
    // Their room comes back when they leave: a whole 20 MB body is served.
    holders.clear();
    // Their reserved room comes back once their connections are gone.
    ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->connectionCount() == 0; }));
    const QByteArray whole(20971519, 'w');
    const RawHttpResponse served = RawHttpClient::exchange(port, bigHead + whole, qntest::scaled(30000));
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(json(served).value("body_size").toInt(), whole.size());

    // A connection waiting for its answer takes in at most 1 MiB of the
    // requests its client sends behind it.
    RawHttpClient pipelining;
    ASSERT_TRUE(pipelining.connectTo(port));
    ASSERT_TRUE(pipelining.send(RawHttpClient::get("/block")));
    ASSERT_TRUE(waitEntered(1));
    // 32 requests of 256 KiB, 8 MiB in all, sent behind the held "/block" request.
    constexpr int kBehind = 32;
    const QByteArray behind = RawHttpClient::post("/echo", "text/plain", QByteArray(256 * 1024, 'p'));
    auto sending = std::async(std::launch::async, [&] {
        for (int i = 0; i < kBehind; ++i)
            if (!pipelining.send(behind))
                return false;
        return true;
    });
    qint64 mostHeld = 0;
    QElapsedTimer watching;
    watching.start();
    while (watching.elapsed() < 1000) {
        mostHeld = std::max(mostHeld, reactor->receivedBytesHeld());
        QThread::msleep(5);
    }
    // The bytes read ahead, in a buffer that may have doubled to take them.
    EXPECT_GT(mostHeld, 512 * 1024);
    EXPECT_LE(mostHeld, 2 * 1024 * 1024 + 128 * 1024);
    gate.release();
    RawHttpResponse r;
    ASSERT_TRUE(pipelining.readResponse(&r, 10000));
    EXPECT_EQ(r.status, 200);
    // Each request sent behind is answered, in order, once the gate opens.
    for (int i = 0; i < kBehind; ++i) {
        ASSERT_TRUE(pipelining.readResponse(&r, 10000)) << i;
        EXPECT_EQ(json(r).value("body_size").toInt(), 256 * 1024) << i;
    }
    EXPECT_TRUE(sending.get());
}

TEST_F(HttpReactorTest, OneAddressTakesAtMostItsShareOfTheBodyBudget)
{
    addBlockingRoute();
    addEchoRoute();
    reactor->set_connection_limits(HttpLimits_MG());  // the shares as shipped
    ASSERT_TRUE(serve());
    const HttpLimits_MG limits = reactor->get_connection_limits();
    // The shipped share: 2 x kMaxRecvSize = 41943040 bytes per address.
    ASSERT_EQ(limits.receiveMostPerAddress, 2 * HttpReactor_MG::kMaxRecvSize);
    const QByteArray bigHead = "POST /echo HTTP/1.1\r\nContent-Length: 20971519\r\n\r\n";
    const QByteArray shareTaken = immediate("503 Service Unavailable", "Retry-After: 5\r\n" + kHtmlUtf8,
                                            HttpReactor_MG::kBodyShareText);

    // 127.0.0.2: two bodies of the largest size take their room.
    std::vector<std::unique_ptr<RawHttpClient>> holders;
    for (int i = 0; i < 2; ++i) {
        holders.push_back(std::make_unique<RawHttpClient>());
        holders.back()->setSourceAddress("127.0.0.2");
        ASSERT_TRUE(holders.back()->connectTo(port));
        ASSERT_TRUE(holders.back()->send(bigHead + "x"));
    }
    ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->receivedBytesHeld() >= 2 * 20971519; }));
    // A third, and one sized to what the budget would have left after it,
    // are told to come back.
    const qint64 rest = limits.receiveBudget - 3 * 20971519 - 64 * 1024;
    EXPECT_EQ(RawHttpClient::exchange(port, bigHead, 5000, "127.0.0.2").raw, shareTaken);
    // rest is 67108864 - 62914557 - 65536 = 4128771 bytes: room the budget would still have, but
    // two bytes is all the address's share has left.
    EXPECT_EQ(RawHttpClient::exchange(port, "POST /echo HTTP/1.1\r\nContent-Length: " + QByteArray::number(rest) +
                                                "\r\n\r\n",
                                      5000, "127.0.0.2")
                  .raw,
              shareTaken);
    // Nor does a body without a length grow beyond the share.
    {
        RawHttpClient chunked;
        chunked.setSourceAddress("127.0.0.2");
        ASSERT_TRUE(chunked.connectTo(port));
        ASSERT_TRUE(chunked.send("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"));
        const QByteArray chunk = "100000\r\n" + QByteArray(1 << 20, 'c') + "\r\n";
        for (int i = 0; i < 4 && chunked.send(chunk); ++i) {
        }
        RawHttpResponse r;
        ASSERT_TRUE(chunked.readResponse(&r, 5000));
        // The chunked body is refused at the share as well, after at most 4 MiB.
        EXPECT_EQ(r.raw, shareTaken);
    }
    // The others keep their room: another address's body of the largest
    // size, and a small one of a third.
    RawHttpClient other;
    other.setSourceAddress("127.0.0.3");
    ASSERT_TRUE(other.connectTo(port));
    ASSERT_TRUE(other.send(bigHead + "y"));
    ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->receivedBytesHeld() >= 3 * 20971519; }));
    const RawHttpResponse small =
        RawHttpClient::exchange(port, RawHttpClient::post("/echo", "text/plain", QByteArray(1024, 'k')));
    EXPECT_EQ(small.status, 200);
    EXPECT_EQ(json(small).value("body_size").toInt(), 1024);

    // Bytes sent ahead of their turn count against the share: a waiting
    // connection of 127.0.0.2 takes in none of the requests behind its own,
    // one of another address its MiB.
    for (const char* source : {"127.0.0.2", "127.0.0.4"}) {
        SCOPED_TRACE(source);
        entered = 0;
        RawHttpClient pipelining;
        pipelining.setSourceAddress(source);
        ASSERT_TRUE(pipelining.connectTo(port));
        ASSERT_TRUE(pipelining.send(RawHttpClient::get("/block")));
        ASSERT_TRUE(waitEntered(1));
        // Held before the bytes sent behind, so the difference is what this connection read ahead.
        const qint64 before = reactor->receivedBytesHeld();
        const QByteArray behind = RawHttpClient::post("/echo", "text/plain", QByteArray(256 * 1024, 'p'));
        auto sending = std::async(std::launch::async, [&] {
            for (int i = 0; i < 8; ++i)
                if (!pipelining.send(behind))
                    return false;
            return true;
        });
        qint64 mostHeld = before;
        QElapsedTimer watching;
        watching.start();
        while (watching.elapsed() < 1000) {
            mostHeld = std::max(mostHeld, reactor->receivedBytesHeld());
            QThread::msleep(5);
        }
        if (QByteArray(source) == "127.0.0.2")
            EXPECT_LT(mostHeld - before, 256 * 1024);
        else
            EXPECT_GT(mostHeld - before, 512 * 1024);
        // Its bodies now fit its share.
        holders.clear();
        // Opens the gate for this pass's one "/block" handler.
        gate.release();
        RawHttpResponse r;
        ASSERT_TRUE(pipelining.readResponse(&r, 10000));
        EXPECT_EQ(r.status, 200);
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(pipelining.readResponse(&r, 10000)) << i;
            EXPECT_EQ(json(r).value("body_size").toInt(), 256 * 1024) << i;
        }
        EXPECT_TRUE(sending.get());
    }
}

TEST_F(HttpReactorTest, RepliesNotTakenInStayWithinTheirBudgetAndShares)
{
    // 512 descriptors: 192 clients, the server ends of their connections, and slack.
    ASSERT_TRUE(raiseDescriptorLimit(4 * 64 + 256));
    // Replies of 8 MiB: more than the system takes into a socket that is not read.
    const QByteArray big = randomBytes(8 * 1024 * 1024);
    auto answerBig = [&](const CTask_FormData_Mongoose& r) {
        CTask_FormData_Mongoose reply;
        reply.inherit(r);
        reply.tfmdata.body = big;
        reactor->finishWorkAction(reply);
    };
    route(QStringLiteral("/big"), answerBig);
    route(QStringLiteral("/change"), answerBig);
    // "/big" waits for room like a read; "/change" is admitted as a change.
    reactor->map_urladmission.insert(QStringLiteral("/big"), HttpReactor_MG::UrlAdmission::Shared);
    reactor->map_urladmission.insert(QStringLiteral("/change"), HttpReactor_MG::UrlAdmission::Changing);
    reactor->set_connection_limits(HttpLimits_MG());  // the budget and shares as shipped
    ASSERT_TRUE(serve());
    const HttpLimits_MG limits = reactor->get_connection_limits();
    const QByteArray refused = immediate("503 Service Unavailable", "Retry-After: 5\r\n" + kHtmlUtf8,
                                         HttpReactor_MG::kRepliesBusyText);
    qint64 mostHeld = 0;
    // Highest count of reply bytes held, sampled during each pump.
    auto sample = [&] { mostHeld = std::max(mostHeld, reactor->replyBytesHeld()); };

    // Clients that ask and never read, 64 from each address, one address
    // after another: the first fills the share; each of the others, holding
    // none, has one reply beyond it.
    struct Step
    {
        const char* address;
        int held;
    };
    // 4 x 8 MiB = 32 MiB for the first address, then 8 MiB for each of the next two: 48 MiB of
    // replies nobody reads.
    const Step steps[] = {{"127.0.0.2", 4}, {"127.0.0.3", 1}, {"127.0.0.4", 1}};
    Flood flood;
    flood.readHeadsOnly = true;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.address);
        const std::size_t first = flood.clients.size();
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(flood.add(port, RawHttpClient::get("/big"), 0, step.address)) << i;
        // Until each of them has the head of its answer.
        flood.pump(20000, [&] {
            sample();
            for (std::size_t i = first; i < flood.clients.size(); ++i)
                if (!flood.clients[i].received.contains("\r\n\r\n"))
                    return false;
            return true;
        });
        int held = 0;
        for (std::size_t i = first; i < flood.clients.size(); ++i) {
            const Flood::Client& c = flood.clients[i];
            // Each answer beyond the held ones is the replies refusal.
            if (c.received.startsWith("HTTP/1.1 200"))
                ++held;
            else
                EXPECT_EQ(c.received.left(refused.size()), refused) << i;
        }
        EXPECT_EQ(held, step.held);
    }
    // The sampled peak stayed within the reply budget.
    EXPECT_LE(mostHeld, limits.replyBudget);

    // Another address that holds none is served, whoever holds the rest.
    QElapsedTimer asking;
    asking.start();
    const RawHttpResponse mine = RawHttpClient::exchange(port, RawHttpClient::get("/big"), 10000, "127.0.0.5");
    EXPECT_EQ(mine.status, 200);
    EXPECT_EQ(mine.body, big);
    // The answer of a change is never refused, whatever its address holds.
    const RawHttpResponse change = RawHttpClient::exchange(
        port, RawHttpClient::post("/change", "application/json", "{}"), 10000, "127.0.0.2");
    EXPECT_EQ(change.status, 200);
    EXPECT_EQ(change.body, big);
    // Reply refusals were counted.
    EXPECT_GT(reactor->limitClosures().replies, 0u);
}

TEST(HttpBudgetRules, NewcomersTakeFromTheWholeAndHoldersShareTheRest)
{
    // Budget 64, 16 of it kept for newcomers, at most 40 per address; the
    // last 33 small takes of 64 KiB kept for small takes.
    constexpr qint64 M = 1024 * 1024;
    constexpr qint64 K = 1024;
    HttpLimits_MG limits;
    ASSERT_EQ(limits.replyBudget, 64 * M);
    ASSERT_EQ(limits.replyKeptForNewcomers, 16 * M);
    ASSERT_EQ(limits.replyMostPerAddress, 40 * M);
    ASSERT_EQ(limits.smallTake, 64 * K);
    ASSERT_EQ(limits.smallTakeHolders, 32);
    using httpbudget::Fit;
    struct Case
    {
        const char* name;
        httpbudget::Holding holding;  // all, own, holders
        qint64 more;
        Fit fit;
    };
    // The last 33 small takes of 64 KiB: 2162688 bytes that a newcomer's large take must leave
    // free.
    const qint64 smallRoom = 33 * 64 * K;
    // Rows give the whole taken, the address's own holding and the count of holders, then the take
    // asked for. A newcomer beside 48 MiB held may take 16 MiB less smallRoom but not a byte more;
    // with three holders, 8 MiB held plus 8 MiB + 1 is over the address share, while with two
    // holders 8 MiB plus 8 MiB fits.
    const Case cases[] = {
        {"alone, up to the most of one address", {32 * M, 32 * M, 1}, 8 * M, Fit::Fits},
        {"alone, beyond the most of one address", {33 * M, 33 * M, 1}, 8 * M, Fit::OverAddressShare},
        {"newcomer beside holders that fill their room", {48 * M, 0, 2}, 16 * M - smallRoom, Fit::Fits},
        {"newcomer's large take leaves the small takes' room", {48 * M, 0, 2}, 16 * M - smallRoom + 1,
         Fit::OverBudget},
        {"newcomer's small take in the last bytes", {64 * M - 64 * K, 0, 32}, 64 * K, Fit::Fits},
        {"newcomer's take just beyond a small one", {64 * M - smallRoom, 0, 32}, 64 * K + 1, Fit::OverBudget},
        {"newcomer beyond the whole", {60 * M, 0, 3}, 5 * M, Fit::OverBudget},
        {"holder within its share of the holders' room", {40 * M, 8 * M, 2}, 8 * M, Fit::Fits},
        {"holder beyond the holders' room", {44 * M, 8 * M, 2}, 8 * M, Fit::OverBudget},
        {"holder's small take stays out of the newcomers' room", {48 * M, 64 * K, 33}, 1, Fit::OverBudget},
        {"holder beyond its share, which shrinks with the holders", {20 * M, 8 * M, 3}, 8 * M + 1,
         Fit::OverAddressShare},
        {"beyond the whole before anything else", {64 * M, 0, 1}, 1, Fit::OverBudget},
    };
    for (const Case& c : cases) {
        // One rule for both budgets: the receive budget has the same figures.
        ASSERT_EQ(limits.receiveBudget, limits.replyBudget);
        ASSERT_EQ(limits.receiveKeptForNewcomers, limits.replyKeptForNewcomers);
        // fitsBudget gives the verdict, replyFits only whether it fits, and requestBodyFits the
        // same verdict for request bodies.
        EXPECT_EQ(httpbudget::fitsBudget(httpbudget::replyBudget(limits), c.holding, c.more), c.fit) << c.name;
        EXPECT_EQ(httpbudget::replyFits(limits, c.holding, c.more), c.fit == Fit::Fits) << c.name;
        EXPECT_EQ(httpbudget::requestBodyFits(limits, c.holding, c.more), c.fit) << c.name;
    }
}

TEST_F(HttpReactorTest, AnAddressHoldingNoBodyRoomGetsItsBodyInBesideTwoThatFillTheirs)
{
    std::atomic<int> changes{0};
    route(QStringLiteral("/change"), [&](const CTask_FormData_Mongoose& r) {
        ++changes;
        answer(r, {{"size", r.tfmdata.json.value("pad").toString().size()}});
    });
    reactor->map_urladmission.insert(QStringLiteral("/change"), HttpReactor_MG::UrlAdmission::Changing);
    addEchoRoute();
    reactor->set_connection_limits(HttpLimits_MG());  // the budget and shares as shipped
    ASSERT_TRUE(serve());
    const qint64 budget = reactor->get_connection_limits().receiveBudget;
    auto head = [](qint64 length) {
        return "POST /echo HTTP/1.1\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
    };
    // 127.0.0.2 holds two heads of the largest body, 127.0.0.3 one, then
    // asks for what the budget has left but a little.
    std::vector<std::unique_ptr<RawHttpClient>> heads;
    // Each client is kept in heads, so its reserved room stays held while the test runs.
    auto announce = [&](const char* from, qint64 length) {
        heads.push_back(std::make_unique<RawHttpClient>());
        heads.back()->setSourceAddress(from);
        return heads.back()->connectTo(port) && heads.back()->send(head(length));
    };
    ASSERT_TRUE(announce("127.0.0.2", 20971519));
    ASSERT_TRUE(announce("127.0.0.2", 20971519));
    ASSERT_TRUE(announce("127.0.0.3", 20971519));
    ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->receivedBytesHeld() >= 3 * 20971519; }));
    const qint64 rest = budget - reactor->receivedBytesHeld() - 256 * 1024;
    ASSERT_GT(rest, 0);
    ASSERT_TRUE(announce("127.0.0.3", rest));
    QThread::msleep(200);  // taken in, or told to come back

    // 127.0.0.1, holding nothing, gets its change in: a body of 512 KiB.
    const QByteArray pad(512 * 1024, 'p');
    // A body of about 512 KiB from an address that holds nothing gets room from what is kept for
    // newcomers.
    const RawHttpResponse change = RawHttpClient::exchange(
        port, RawHttpClient::post("/change", "application/json", "{\"pad\":\"" + pad + "\"}"), 10000,
        "127.0.0.1");
    EXPECT_EQ(change.status, 200) << change.raw.left(200).toStdString();
    EXPECT_EQ(json(change).value("size").toInt(), pad.size());
    EXPECT_EQ(changes, 1);
    EXPECT_LE(reactor->receivedBytesHeld(), budget);
}

TEST_F(HttpReactorTest, BytesReadAheadByTwoAddressesLeaveTheOthersTheRoomKeptForThem)
{
    // 352 descriptors: 96 clients, the server ends of their connections, and slack.
    ASSERT_TRUE(raiseDescriptorLimit(2 * 48 + 256));
    // "/wait": a read whose answer does not come while the test runs.
    std::mutex waitingMutex;
    std::vector<CTask_FormData_Mongoose> waiting;
    route(QStringLiteral("/wait"), [&](const CTask_FormData_Mongoose& r) {
        std::lock_guard<std::mutex> lock(waitingMutex);
        waiting.push_back(r);
    });
    reactor->map_urladmission.insert(QStringLiteral("/wait"), HttpReactor_MG::UrlAdmission::Shared);
    addEchoRoute();
    reactor->set_connection_limits(HttpLimits_MG());  // the budget and shares as shipped
    ASSERT_TRUE(serve());
    const HttpLimits_MG limits = reactor->get_connection_limits();

    // 127.0.0.2 and 127.0.0.3, 48 connections each, ask for "/wait" and
    // send 2 MiB of a request behind it, until the engine reads no further.
    Flood flood;
    const qint64 behind = 2 * 1024 * 1024;
    // One connection's bytes: a "/wait" read that is not answered, then a POST head announcing 2
    // MiB behind it.
    const QByteArray head = RawHttpClient::get("/wait") +
                            "POST /echo HTTP/1.1\r\nContent-Length: " + QByteArray::number(behind) + "\r\n\r\n";
    for (const char* from : {"127.0.0.2", "127.0.0.3"})
        for (int i = 0; i < 48; ++i)
            ASSERT_TRUE(flood.add(port, head, behind, from)) << from << i;
    qint64 held = 0;
    QElapsedTimer still;
    still.start();
    // Pumps until the held count has not moved for 1 s, or for at most 30 s scaled.
    flood.pump(qntest::scaled(30000), [&] {
        const qint64 now = reactor->receivedBytesHeld();
        if (now != held) {
            held = now;
            still.restart();
        }
        return held > 0 && still.elapsed() > 1000;
    });
    // More than 16 MiB held shows the engine read ahead on these connections.
    ASSERT_GT(held, 16 * 1024 * 1024);
    // They hold what addresses holding some may hold together, besides the
    // first read of each connection (of its own request, read whatever is
    // held); the rest is kept.
    EXPECT_LE(held, limits.receiveBudget - limits.receiveKeptForNewcomers + 96 * 64 * 1024);

    // Another host's body finds room.
    const QByteArray body(1024 * 1024, 'n');
    const RawHttpResponse newcomer =
        RawHttpClient::exchange(port, RawHttpClient::post("/echo", "text/plain", body), 10000, "127.0.0.1");
    EXPECT_EQ(newcomer.status, 200) << newcomer.raw.left(200).toStdString();
    EXPECT_EQ(json(newcomer).value("body_size").toInt(), body.size());
}

TEST_F(HttpReactorTest, ANewcomersSmallBodyFindsRoomBesideThirtyTwoAddressesThatHoldWhatTheyMay)
{
    addEchoRoute();
    reactor->set_connection_limits(HttpLimits_MG());  // the budget and shares as shipped
    ASSERT_TRUE(serve());

    // 127.0.0.2 ... 127.0.0.33 each announce bodies as large as the engine
    // takes (the same size again while it takes it, else half of it) and
    // send none of them.
    std::vector<std::unique_ptr<RawHttpClient>> holders;
    int refused = 0;
    for (int a = 2; a <= 33; ++a) {
        const QByteArray from = "127.0.0." + QByteArray::number(a);
        // Starts at the largest body; after each refusal the size halves, down to 1024 bytes.
        qint64 size = HttpReactor_MG::kMaxRecvSize - 1;
        while (size >= 1024) {
            auto client = std::make_unique<RawHttpClient>();
            client->setSourceAddress(from);
            ASSERT_TRUE(client->connectTo(port)) << from.constData();
            // Expect: 100-continue lets the engine answer the head before any body byte: 100 means
            // room was reserved, 503 that it was not.
            ASSERT_TRUE(client->send("POST /echo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: " +
                                     QByteArray::number(size) + "\r\n\r\n"));
            RawHttpResponse r;
            ASSERT_TRUE(client->readResponse(&r, 5000)) << from.constData() << " " << size;
            if (r.status == 100) {
                // The client is kept, so its reserved room stays held, and the same size is asked
                // for again.
                holders.push_back(std::move(client));
                continue;
            }
            ASSERT_EQ(r.status, 503) << from.constData() << " " << size;
            ++refused;
            size /= 2;
        }
    }
    EXPECT_GE(holders.size(), 32u);  // each of them took some
    ASSERT_GT(refused, 0);

    // 127.0.0.1's JSON of 2 KiB is served.
    const QByteArray pad(2048, 'p');
    // A 2 KiB JSON body from a newcomer finds room beside 32 addresses holding what they may.
    const RawHttpResponse small = RawHttpClient::exchange(
        port, RawHttpClient::post("/echo", "application/json", "{\"pad\":\"" + pad + "\"}"), 10000, "127.0.0.1");
    EXPECT_EQ(small.status, 200) << small.raw.left(200).toStdString();
    EXPECT_EQ(json(small).value("json").toObject().value("pad").toString().size(), pad.size());
    EXPECT_LE(reactor->receivedBytesHeld(), reactor->get_connection_limits().receiveBudget);
}

TEST_F(HttpReactorTest, ANewcomersChunkedBodyIsJudgedAsAnAnnouncedOne)
{
    addEchoRoute();
    reactor->set_connection_limits(HttpLimits_MG());  // the budget and shares as shipped
    ASSERT_TRUE(serve());
    const HttpLimits_MG limits = reactor->get_connection_limits();
    // Two addresses fill beyond the room of those holding some.
    std::vector<std::unique_ptr<RawHttpClient>> fillers;
    auto announce = [&](const char* from, qint64 length) {
        fillers.push_back(std::make_unique<RawHttpClient>());
        fillers.back()->setSourceAddress(from);
        return fillers.back()->connectTo(port) &&
               fillers.back()->send("POST /echo HTTP/1.1\r\nContent-Length: " + QByteArray::number(length) +
                                    "\r\n\r\n");
    };
    ASSERT_TRUE(announce("127.0.0.2", 20971519));
    ASSERT_TRUE(announce("127.0.0.2", 20971519));
    // Held: 41943038 + 10485760 = 52428798 bytes, beyond the 48 MiB that holders may share.
    ASSERT_TRUE(announce("127.0.0.3", 10 * 1024 * 1024));
    ASSERT_TRUE(mgtest::spinUntil([&] {
        return reactor->receivedBytesHeld() >= 2 * 20971519 + 10 * 1024 * 1024;
    }));
    ASSERT_GT(reactor->receivedBytesHeld(), limits.receiveBudget - limits.receiveKeptForNewcomers);

    struct Case
    {
        const char* name;
        int mebibytes;
        QByteArray answer;  // empty: served
    };
    // Room left is 67108864 - 52428798, about 14 MiB: 1 MiB fits, and 16 MiB is refused as an
    // announced body of that size would be.
    const Case cases[] = {
        {"within the room left", 1, QByteArray()},
        {"beyond it", 16,
         immediate("503 Service Unavailable", "Retry-After: 5\r\n" + kHtmlUtf8, HttpReactor_MG::kBodiesBusyText)},
    };
    // Chunk size 0x40000 = 262144 bytes: four chunks per MiB.
    const QByteArray chunk = "40000\r\n" + QByteArray(256 * 1024, 'c') + "\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpClient chunked;
        chunked.setSourceAddress("127.0.0.1");
        ASSERT_TRUE(chunked.connectTo(port));
        ASSERT_TRUE(chunked.send("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"));
        bool sent = true;
        for (int i = 0; i < 4 * c.mebibytes && sent; ++i)
            sent = chunked.send(chunk);
        if (sent)
            chunked.send("0\r\n\r\n");
        RawHttpResponse r;
        ASSERT_TRUE(chunked.readResponse(&r, 10000));
        if (c.answer.isEmpty()) {
            EXPECT_EQ(r.status, 200) << r.raw.left(200).toStdString();
            EXPECT_EQ(json(r).value("body_size").toInt(), c.mebibytes * 1024 * 1024);
        } else {
            EXPECT_EQ(r.raw, c.answer);
            EXPECT_TRUE(chunked.waitClosed(5000));
        }
    }
}

TEST_F(HttpReactorTest, AnAddressHoldingRepliesGetsItsShareBesideOneThatFillsItsOwn)
{
    // 320 descriptors: this test's clients, the server ends of their connections, and slack.
    ASSERT_TRUE(raiseDescriptorLimit(64 + 256));
    const QByteArray big = randomBytes(8 * 1024 * 1024);
    route(QStringLiteral("/big"), [&](const CTask_FormData_Mongoose& r) {
        CTask_FormData_Mongoose reply;
        reply.inherit(r);
        reply.tfmdata.body = big;
        reactor->finishWorkAction(reply);
    });
    // Pictures are answered as files: the reply room is asked before the
    // file is read, and again on the poll thread.
    const QByteArray picture = randomBytes(7 * 1024 * 1024);
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("pic.jpg"), picture));
    const QString picturePath = programDir.path() + QStringLiteral("/pic.jpg");
    route(QStringLiteral("/pic"), [&](const CTask_FormData_Mongoose& r) {
        CTask_FormData_Mongoose reply;
        reply.inherit(r);
        reply.tfmdata.filepath = picturePath;
        reactor->finishWorkAction(reply);
    });
    for (const char* path : {"/big", "/pic"})
        reactor->map_urladmission.insert(QString::fromLatin1(path), HttpReactor_MG::UrlAdmission::Shared);
    reactor->set_connection_limits(HttpLimits_MG());  // the budget and shares as shipped
    ASSERT_TRUE(serve());
    const QByteArray refused = immediate("503 Service Unavailable", "Retry-After: 5\r\n" + kHtmlUtf8,
                                         HttpReactor_MG::kRepliesBusyText);

    // 127.0.0.2 asks and never reads until it holds all it may.
    Flood flood;
    flood.readHeadsOnly = true;
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(flood.add(port, RawHttpClient::get("/big"), 0, "127.0.0.2")) << i;
    // Only heads are read, so each 200 reply stays held; of eight asked, four are served.
    flood.pump(20000, [&] { return flood.answered() == 8; });
    ASSERT_EQ(flood.statuses().value(200), 4);
    const qint64 hogHolds = reactor->replyBytesHeld();
    ASSERT_GE(hogHolds, 4 * qint64(big.size()));

    // 127.0.0.5 reads its first picture slowly: it holds it.
    RawHttpClient slow;
    slow.setSourceAddress("127.0.0.5");
    ASSERT_TRUE(slow.connectTo(port));
    ASSERT_TRUE(slow.send(RawHttpClient::get("/pic")));
    // The slow reader's 7 MiB picture is held as well.
    ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->replyBytesHeld() >= hogHolds + picture.size(); }));
    // Its second, on another connection, is served beside the first.
    const RawHttpResponse second = RawHttpClient::exchange(port, RawHttpClient::get("/pic"), 10000, "127.0.0.5");
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, picture);
    // The address that filled its own gets no more; a newcomer still does.
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/pic"), 10000, "127.0.0.2").raw, refused);
    const RawHttpResponse newcomer = RawHttpClient::exchange(port, RawHttpClient::get("/pic"), 10000, "127.0.0.6");
    EXPECT_EQ(newcomer.status, 200);
    EXPECT_EQ(newcomer.body, picture);
    RawHttpResponse first;
    // The first picture, held all along, arrives whole.
    ASSERT_TRUE(slow.readResponse(&first, 10000));
    EXPECT_EQ(first.body, picture);
}

TEST_F(HttpReactorTest, WaitingReadsOfOneAddressKeepTheirPlacesOnlyWithinItsLimit)
{
    ASSERT_TRUE(raiseDescriptorLimit(4 * 64 + 256));
    addBlockingRoute();
    addEchoRoute();
    reactor->map_urladmission.insert(QStringLiteral("/block"), HttpReactor_MG::UrlAdmission::Shared);
    HttpLimits_MG limits;  // the caps as shipped
    limits.drainMs = 600000;
    reactor->set_connection_limits(limits);
    // As shipped, the eight oldest waiting reads of an address keep their places.
    ASSERT_EQ(limits.awaitedPerAddress, 8);
    const QByteArray gaveWay = immediate("503 Service Unavailable", "Retry-After: 5\r\n" + kHtmlUtf8,
                                         HttpReactor_MG::kGaveWayText);
    struct Case
    {
        const char* name;
        int reads;  // of the 64 places of 127.0.0.2; the others hold bodies that stopped after a byte
        bool newcomerServed;
    };
    const Case cases[] = {
        {"within its limit", 8, false},
        {"beyond its limit", 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entered = 0;
        gate.tryAcquire(gate.available());
        ASSERT_TRUE(serve());
        std::vector<std::unique_ptr<RawHttpClient>> places;
        // The first reads places send "/block", the others a body that stops after one byte.
        for (int i = 0; i < 64; ++i) {
            places.push_back(std::make_unique<RawHttpClient>());
            places.back()->setSourceAddress("127.0.0.2");
            ASSERT_TRUE(places.back()->connectTo(port)) << i;
            ASSERT_TRUE(places.back()->send(i < c.reads ? RawHttpClient::get("/block")
                                                        : QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\n0")))
                << i;
        }
        ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->connectionCount() == 64; }));
        ASSERT_TRUE(waitEntered(HttpReactor_MG::kWorkers));
        // Three reads run in workers and the rest queue up to 51: 5 queued for 8 reads, 51 for 64.
        ASSERT_TRUE(mgtest::spinUntil(
            [&] { return reactor->queuedCount() == std::min(c.reads - HttpReactor_MG::kWorkers, 51); }));
        QThread::msleep(100);  // every request read
        const HttpLimitCounts_MG before = reactor->limitClosures();
        RawHttpClient newcomer;
        newcomer.setSourceAddress("127.0.0.2");
        ASSERT_TRUE(newcomer.connectTo(port));
        // The newcomer is the address's 65th connection: a place must give way or the newcomer is
        // turned away.
        ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->limitClosures().perAddress == before.perAddress + 1; }));
        if (c.newcomerServed) {
            // A read beyond its oldest eight left the queue for it.
            ASSERT_TRUE(newcomer.send(RawHttpClient::get("/echo")));
            ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->queuedCount() == 51; }));
            gate.release(64);
            RawHttpResponse r;
            ASSERT_TRUE(newcomer.readResponse(&r, 10000));
            EXPECT_EQ(r.status, 200);
        } else {
            EXPECT_TRUE(newcomer.waitClosed(3000)) << "the eight keep their places";
            gate.release(64);
        }
        QMap<int, int> statuses;
        for (int i = 0; i < c.reads; ++i) {
            RawHttpResponse r;
            places[std::size_t(i)]->readResponse(&r, 10000);
            ++statuses[r.status];
            if (r.status == 503) {
                EXPECT_EQ(r.raw, gaveWay);
                EXPECT_GE(i, limits.awaitedPerAddress) << "one of the oldest gave way";
            }
        }
        // Within the limit each read is answered 200; beyond it one read past the oldest eight got
        // the 503.
        EXPECT_EQ(statuses, c.newcomerServed ? (QMap<int, int>{{200, c.reads - 1}, {503, 1}})
                                             : (QMap<int, int>{{200, c.reads}}));
        places.clear();
        reactor->stopEngine();
    }
}

TEST_F(HttpReactorTest, ManyLargeBodiesWithoutTheTokenAreRefusedOnTheirHead)
{
    // 1024 descriptors: 256 clients, the server ends of their connections, and slack.
    ASSERT_TRUE(raiseDescriptorLimit(3 * 256 + 256));
    addEchoRoute();
    const QByteArray token = "Zq7x91Kp3mW8vT2a-flood";
    reactor->set_bearer_token(token);
    ASSERT_TRUE(serve());
    const QByteArray authorization = "Authorization: Bearer " + token + "\r\n";
    // Shows the token works before the flood and fixes the memory baseline after a first request.
    ASSERT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/echo", authorization)).status, 200);
    const qint64 before = residentBytes();

    // 256 clients announce bodies of 20 MB - 1 and send all but the last byte.
    Flood flood;
    const QByteArray head = "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
                            "Content-Length: 20971519\r\n\r\n";
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(flood.add(port, head, 20971518, spreadAddress(i))) << i;
    qint64 most = before;
    // Until every client is answered and has sent what the server would take.
    auto over = [&] {
        // A client is done once it has a head and has sent its body or can send no more.
        for (const Flood::Client& c : flood.clients)
            if (!c.received.contains("\r\n\r\n") || (c.bodyLeft > 0 && !c.sendFailed))
                return false;
        return true;
    };
    // Samples resident memory between passes.
    flood.pump(30000, over, [&] { most = std::max(most, residentBytes()); });
    // All 256 refused on their heads with 401.
    EXPECT_EQ(flood.statuses(), (QMap<int, int>{{401, 256}}));
    const qint64 grown = most - before;
    std::cout << "resident memory grew by " << grown / 1024 << " KiB for 256 refused bodies\n";
    // Less than 80 MiB of growth for bodies announcing about 5 GB together.
    EXPECT_LT(grown, 80 * 1024 * 1024);

    // The station answers the next client at once.
    QElapsedTimer asking;
    asking.start();
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/echo", authorization), qntest::scaled(5000)).status,
              200);
    EXPECT_LT(asking.elapsed(), qntest::scaled(2000));
}

TEST_F(HttpReactorTest, ManyLargeBodiesAtOnceStayWithinTheBudget)
{
    ASSERT_TRUE(raiseDescriptorLimit(3 * 256 + 256));
    addEchoRoute();
    ASSERT_TRUE(serve());
    // A first exchange before the baseline, so allocations made once are not counted.
    ASSERT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/echo")).status, 200);
    const qint64 budget = reactor->get_connection_limits().receiveBudget;
    const qint64 before = residentBytes();

    Flood flood;
    const QByteArray head = "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 20971519\r\n\r\n";
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(flood.add(port, head, 20971518, spreadAddress(i))) << i;
    qint64 most = before;
    qint64 mostHeld = 0;
    auto sample = [&] {
        most = std::max(most, residentBytes());
        mostHeld = std::max(mostHeld, reactor->receivedBytesHeld());
    };
    // Done when all but the bodies that fit are answered and those hold all but their last byte.
    auto settled = [&] {
        // A client that has sent all but its last byte and has no answer is one of the bodies that
        // fit.
        int holding = 0;
        for (const Flood::Client& c : flood.clients)
            holding += c.received.isEmpty() && c.bodyLeft == 0;
        // Settled once each client is answered or holding, and at least one holds.
        return flood.answered() + holding == 256 && holding > 0;
    };
    flood.pump(60000, settled, sample);
    const QMap<int, int> statuses = flood.statuses();
    EXPECT_EQ(statuses.value(0), 3) << "the bodies that fit wait for their last byte";
    // 253 of 256 refused: three 20971519-byte bodies fill the 64 MiB budget.
    EXPECT_EQ(statuses.value(503), 253);
    EXPECT_LE(mostHeld, budget);
    const qint64 grown = most - before;
    std::cout << "resident memory grew by " << grown / 1024 << " KiB, bodies held at most "
              << mostHeld / 1024 << " KiB\n";
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // The sanitizers keep shadow memory for every byte touched, and the
    // address sanitizer keeps freed buffers in quarantine: resident memory
    // then tells little of what the engine holds. The bound holds for the
    // plain build.
    EXPECT_LT(grown, budget + 32 * 1024 * 1024);
#endif

    // A fresh request is answered, and the three bodies complete with their last byte.
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/echo"), 5000).status, 200);
    // The holding clients get one more byte each, which completes their bodies.
    for (Flood::Client& c : flood.clients)
        if (c.received.isEmpty())
            c.bodyLeft = 1;
    flood.pump(30000, [&] { return flood.answered() == 256; });
    EXPECT_EQ(flood.statuses(), (QMap<int, int>{{200, 3}, {503, 253}}));
}

TEST_F(HttpReactorTest, ListenFailureIsReported)
{
    // Occupies the port so the engine's listen fails.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, port));
    addEchoRoute();
    mgtest::MessageLog log;
    EXPECT_FALSE(serve());
    EXPECT_FALSE(reactor->isRunning_mg());
    const QString expected = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // The warning must name the engine's tag, its listen message and the URL it tried.
    bool found = false;
    for (const QString& w : log.warnings())
        found |= w.contains(QStringLiteral("[NT_MONGOOSE]")) &&
                 w.contains(QStringLiteral("Cannot listen on %s. Use http://ADDR:PORT or :PORT")) &&
                 w.contains(expected);
    EXPECT_TRUE(found) << log.warnings().join('\n').toStdString();

    taken.close();
    // With the port free again, the same reactor starts on it.
    EXPECT_TRUE(serve());
    EXPECT_TRUE(reactor->isRunning_mg());
    EXPECT_EQ(RawHttpClient::exchange(port, RawHttpClient::get("/echo")).status, 200);

    reactor->stopEngine();
    EXPECT_FALSE(reactor->isRunning_mg());
}

TEST_F(HttpReactorTest, ReActionMovesTheServerAndDropsQueuedRequests)
{
    addBlockingRoute();
    addEchoRoute();
    ASSERT_TRUE(serve());
    EXPECT_TRUE(reactor->isRunning_mg());
    std::vector<std::future<RawHttpResponse>> held;
    // Three held in workers and two queued behind them.
    for (int i = 0; i < HttpReactor_MG::kWorkers + 2; ++i)
        held.push_back(mgtest::exchangeAsync(port, RawHttpClient::get("/block")));
    ASSERT_TRUE(waitEntered(HttpReactor_MG::kWorkers));
    ASSERT_TRUE(mgtest::spinUntil([&] { return reactor->queuedCount() == 2; }));

    // The running handlers end only when let go; the restart waits for them.
    std::thread release([this] {
        QThread::msleep(300);
        gate.release(100);
    });
    // A second port: the restart moves the server there.
    const quint16 next = qntest::freeTcpPort();
    // Returns only after the running handlers end, which the release thread allows after 300 ms.
    ASSERT_TRUE(reactor->reAction(QHostAddress(QHostAddress::LocalHost), next));
    release.join();
    for (auto& f : held)
        EXPECT_EQ(f.get().status, 0) << "a request of the stopped engine was answered";
    // Requests of the stopped engine get no answer: their connections close, read as status 0, and
    // the queue is empty.
    EXPECT_EQ(reactor->queuedCount(), 0);
    EXPECT_EQ(RawHttpClient::exchange(next, RawHttpClient::get("/echo")).status, 200);
    RawHttpClient old;
    // Nothing listens on the old port now.
    EXPECT_FALSE(old.connectTo(port, 300));
}

TEST_F(HttpReactorTest, RestartsWhileOtherThreadsAnswerPicturesCrashNothing)
{
    // Pictures are answered from threads of the server's own, as the API
    // does: those answers go on while the engine restarts and gathers its
    // routes again. (Plain threads: the sanitizer sees their hand-over.)
    const QByteArray picture = randomBytes(64 * 1024);
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("pic.jpg"), picture));
    const QString picturePath = programDir.path() + QStringLiteral("/pic.jpg");
    std::mutex waitingLock;
    std::condition_variable waitingCond;
    std::deque<CTask_FormData_Mongoose> waiting;
    bool reading = true;
    std::vector<std::thread> pictures;
    // Two plain threads take replies from waiting and send them, as threads of the server's own
    // would.
    for (int i = 0; i < 2; ++i)
        pictures.emplace_back([&] {
            std::unique_lock<std::mutex> lock(waitingLock);
            for (;;) {
                // Wakes for a reply or for the end of reading.
                waitingCond.wait(lock, [&] { return !waiting.empty() || !reading; });
                // Returns only with an empty queue and reading off, so replies put in before the
                // end are still sent.
                if (waiting.empty())
                    return;
                const CTask_FormData_Mongoose reply = std::move(waiting.front());
                waiting.pop_front();
                // Unlocked while sending, so the route can queue more replies meanwhile.
                lock.unlock();
                reactor->finishWorkAction(reply);
                lock.lock();
            }
        });
    // Runs on the poll thread: it only hands the reply to the sender threads and returns.
    route(QStringLiteral("/pic"), [&](const CTask_FormData_Mongoose& r) {
        CTask_FormData_Mongoose reply;
        reply.inherit(r);
        reply.tfmdata.filepath = picturePath;
        std::lock_guard<std::mutex> lock(waitingLock);
        waiting.push_back(std::move(reply));
        waitingCond.notify_one();
    });
    reactor->map_urladmission.insert(QStringLiteral("/pic"), HttpReactor_MG::UrlAdmission::Shared);
    reactor->map_urldispatch.insert(QStringLiteral("/pic"), HttpReactor_MG::UrlDispatch::PollThread);
    // Many routes: their tables are large, and made anew at each start.
    for (int i = 0; i < 2000; ++i)
        route(QStringLiteral("/other/%1").arg(i), [this](const CTask_FormData_Mongoose& r) { answer(r); });
    // A plain GET, so each exchange is one request.
    const QByteArray ask = "GET /pic HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    EXPECT_TRUE(serve());

    std::atomic<bool> asking{true};
    // Each client loops until asking is off, counting statuses; a 200 whose body is not the
    // picture also counts under -1.
    auto client = [&] {
        QMap<int, int> statuses;
        while (asking) {
            const RawHttpResponse r = RawHttpClient::exchange(port, ask, 5000);
            ++statuses[r.status];
            if (r.status == 200 && r.body != picture)
                ++statuses[-1];
        }
        return statuses;
    };
    std::vector<std::future<QMap<int, int>>> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(std::async(std::launch::async, client));
    QElapsedTimer restarting;
    restarting.start();
    int restarts = 0;
    // Restarts every 20 ms for 3 s scaled while clients ask and senders answer.
    while (restarting.elapsed() < qntest::scaled(3000)) {
        QThread::msleep(20);
        EXPECT_TRUE(serve());
        ++restarts;
    }
    asking = false;
    QMap<int, int> all;
    for (auto& c : clients) {
        // Every request is answered, or its connection closed by a restart
        // (0), within the exchange's time: none hangs.
        const QMap<int, int> statuses = c.get();
        for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
            all[it.key()] += it.value();
    }
    const RawHttpResponse after = RawHttpClient::exchange(port, ask);
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.body, picture);
    // Stopped before the sender threads end, so no new reply can reach them after.
    reactor->stopEngine();
    {
        std::lock_guard<std::mutex> lock(waitingLock);
        reading = false;
        waitingCond.notify_all();
    }
    for (std::thread& t : pictures)
        t.join();
    EXPECT_EQ(all.value(-1), 0) << "a picture came back changed";
    EXPECT_GT(all.value(200), 0);
    // Allowed: answered, closed by a restart, refused with 503, and -1, which the check above
    // requires to be zero.
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        EXPECT_TRUE(it.key() == -1 || it.key() == 0 || it.key() == 200 || it.key() == 503) << it.key();
    EXPECT_GT(restarts, 10);
}

// ---- cache-file routes ------------------------------------------------------------------------------------

class HttpCacheFileTest : public HttpReactorTest
{
protected:
    // Points the cache at a folder under the program folder and registers a cache-file route: its
    // body is stored in a file whose path the record carries.
    void SetUp() override
    {
        HttpReactorTest::SetUp();
        folder = programDir.filePath(QStringLiteral("cnt_net/workspace/httpcache"));
        // Given with a trailing slash; get_cachefile_path returns the folder without it.
        reactor->set_cachefile_path(folder + QStringLiteral("/"));
        // Sends the stored body back as a file.
        reactor->map_urlfunc_cachefile.insert(
            QStringLiteral("/upload"), [this](const CTask_FormData_Mongoose& r) {
                {
                    QMutexLocker lock(&recordMutex);
                    records.append(r);
                }
                CTask_FormData_Mongoose reply;
                reply.inherit(r);
                // Answers with the stored file itself, so the client gets its body back.
                reply.tfmdata.filepath = r.tfmdata.filepath;
                reactor->finishWorkAction(reply);
            });
    }

    QStringList cacheFiles() const
    {
        // Files, hidden ones included, sorted by name.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QString folder;
    QMutex recordMutex;
    QList<CTask_FormData_Mongoose> records;
};

TEST_F(HttpCacheFileTest, UploadOf25MegabytesIsStoredAndServedByteForByte)
{
    ASSERT_TRUE(serve());
    // 25 MiB, beyond kMaxRecvSize: a cache-file route stores a body of this size.
    const QByteArray data = randomBytes(25 * 1024 * 1024);
    RawHttpClient client;
    ASSERT_TRUE(client.connectTo(port));
    ASSERT_TRUE(client.send("POST /upload?name=a.bin HTTP/1.1\r\nHost: h\r\nUser-Agent: up\r\n"
                            "Content-Length: " + QByteArray::number(data.size()) + "\r\n\r\n" + data));
    RawHttpResponse r;
    // 60 s for the 25 MiB upload and its 25 MiB answer.
    ASSERT_TRUE(client.readResponse(&r, 60000));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), QByteArray("application/octet-stream"));
    EXPECT_TRUE(r.body == data) << "body differs, size " << r.body.size();
    // Nothing more is parsed on such a connection; it closes after the answer.
    EXPECT_TRUE(client.waitClosed());

    QMutexLocker lock(&recordMutex);
    ASSERT_EQ(records.size(), 1);
    const CTask_FormData_Mongoose& record = records.first();
    EXPECT_EQ(record.tfmdata.uri, QStringLiteral("/upload"));
    EXPECT_EQ(record.tfmdata.method, QStringLiteral("POST"));
    EXPECT_EQ(record.tfmdata.user_agent, QStringLiteral("up"));
    EXPECT_EQ(record.tfmdata.map_query.value(QStringLiteral("name")).toString(), QStringLiteral("a.bin"));
    EXPECT_EQ(record.ip, QStringLiteral("127.0.0.1"));
    // The body is in the file, not in the record.
    EXPECT_TRUE(record.tfmdata.body.isEmpty());
    const QFileInfo stored(record.tfmdata.filepath);
    EXPECT_EQ(stored.absolutePath(), folder);
    // Stored in the cache folder under mongoose_cachefile_ and eight hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^mongoose_cachefile_[0-9a-f]{8}$"))
                    .match(stored.fileName())
                    .hasMatch())
        << stored.fileName().toStdString();
    QFile file(stored.absoluteFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == data);
}

TEST_F(HttpCacheFileTest, TokenIsCheckedBeforeTheFileIsMade)
{
    const QByteArray token = "k3y-Zq7x91Kp3mW8";
    reactor->set_bearer_token(token);
    ASSERT_TRUE(serve());
    // Announces 30000000 bytes and carries no token.
    const QByteArray head = "POST /upload HTTP/1.1\r\nHost: h\r\nContent-Length: 30000000\r\n";
    RawHttpClient stranger;
    ASSERT_TRUE(stranger.connectTo(port));
    ASSERT_TRUE(stranger.send(head + "\r\n" + QByteArray(1024 * 1024, 's')));
    RawHttpResponse r;
    ASSERT_TRUE(stranger.readResponse(&r, 5000));
    EXPECT_EQ(r.status, 401);
    EXPECT_TRUE(stranger.waitClosed(5000));
    // The 401 came before any cache file was made.
    EXPECT_TRUE(cacheFiles().isEmpty()) << cacheFiles().join(' ').toStdString();

    const QByteArray data(1000, 'd');
    const RawHttpResponse stored = RawHttpClient::exchange(
        port, "POST /upload HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer " + token +
                  "\r\nContent-Length: 1000\r\n\r\n" + data);
    EXPECT_EQ(stored.status, 200);
    EXPECT_EQ(stored.body, data);
    // The upload with the token made exactly one file.
    EXPECT_EQ(cacheFiles().size(), 1);
}

TEST_F(HttpCacheFileTest, ChunkedAndEmptyBodies)
{
    ASSERT_TRUE(serve());
    struct Case
    {
        const char* name;
        QByteArray request;
        QByteArray stored;
    };
    // Chunked pieces are stored joined; a zero length and no length both store an empty file.
    const Case cases[] = {
        {"chunked", "PUT /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n",
         "abcdefg"},
        {"empty", "POST /upload HTTP/1.1\r\nContent-Length: 0\r\n\r\n", ""},
        {"no length", "POST /upload HTTP/1.1\r\n\r\n", ""},
    };
    for (const Case& c : cases) {
        const RawHttpResponse r = RawHttpClient::exchange(port, c.request);
        EXPECT_EQ(r.status, 200) << c.name;
        EXPECT_EQ(r.body, c.stored) << c.name;
    }
}

TEST_F(HttpCacheFileTest, ClientLeavingMidBodyLeavesNoFile)
{
    ASSERT_TRUE(serve());
    {
        RawHttpClient client;
        ASSERT_TRUE(client.connectTo(port));
        ASSERT_TRUE(client.send("POST /upload HTTP/1.1\r\nContent-Length: 100000\r\n\r\n0123456789"));
        // The file exists while its body is coming in.
        ASSERT_TRUE(mgtest::spinUntil([&] { return cacheFiles().size() == 1; }));
    }
    // It is removed once the client leaves mid body, and the handler is not called.
    EXPECT_TRUE(mgtest::spinUntil([&] { return cacheFiles().isEmpty(); }));
    QMutexLocker lock(&recordMutex);
    EXPECT_TRUE(records.isEmpty());
}

TEST_F(HttpCacheFileTest, PruningKeepsTheNewestFiles)
{
    ASSERT_TRUE(serve());
    // Twelve files a day old, one minute apart: old_00 is the oldest.
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    for (int i = 0; i < 12; ++i) {
        const QString name = QStringLiteral("old_%1").arg(i, 2, 10, QLatin1Char('0'));
        QFile f(QDir(folder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.flush();  // a later flush would stamp the file again
        f.setFileTime(base.addSecs(i * 60), QFileDevice::FileModificationTime);
    }
    const RawHttpResponse r = RawHttpClient::exchange(port, "POST /upload HTTP/1.1\r\nContent-Length: 3\r\n\r\nnew");
    // The upload adds a thirteenth file and prunes the cache to ten.
    ASSERT_EQ(r.body, QByteArray("new"));
    const QStringList files = cacheFiles();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(files.contains(QStringLiteral("old_%1").arg(i, 2, 10, QLatin1Char('0')))) << i;
    for (int i = 3; i < 12; ++i)
        EXPECT_TRUE(files.contains(QStringLiteral("old_%1").arg(i, 2, 10, QLatin1Char('0')))) << i;
    // old_00 to old_02 removed; nine old files and the new one remain.
    EXPECT_EQ(files.size(), 10);
}

TEST_F(HttpCacheFileTest, CacheFolderStaysInsideItself)
{
    const QString workspace = programDir.filePath(QStringLiteral("cnt_net/workspace"));
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("cnt_net/workspace/marker.txt"), "keep"));
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("outside.txt"), "keep"));
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("cnt_net/workspace/httpcache/a"), "1"));
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("cnt_net/workspace/httpcache/.hidden"), "1"));
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("cnt_net/workspace/httpcache/sub/b"), "1"));
    // A symbolic link inside the cache pointing at a file outside it.
    ASSERT_TRUE(QFile::link(programDir.filePath(QStringLiteral("outside.txt")),
                            QDir(folder).filePath(QStringLiteral("link"))));

    // Setting the path empties the folder, hidden files, the subfolder and the link included,
    // while the link's target and the parent's files stay.
    reactor->set_cachefile_path(folder + QStringLiteral("/"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                       QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(programDir.readFile(QStringLiteral("cnt_net/workspace/marker.txt")), QByteArray("keep"));
    EXPECT_EQ(programDir.readFile(QStringLiteral("outside.txt")), QByteArray("keep"));
    EXPECT_EQ(reactor->get_cachefile_path(), folder);

    // Removed while serving: made again, nothing beside it touched.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(reactor->get_cachefile_path(), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    ASSERT_TRUE(serve());
    // After the folder was removed, an upload is still stored and answered.
    EXPECT_EQ(RawHttpClient::exchange(port, "POST /upload HTTP/1.1\r\nContent-Length: 2\r\n\r\nok").body,
              QByteArray("ok"));
    EXPECT_EQ(programDir.readFile(QStringLiteral("cnt_net/workspace/marker.txt")), QByteArray("keep"));
    EXPECT_TRUE(QFileInfo(workspace).isDir());
    // No external command ran to clear or make the folder.
    EXPECT_TRUE(qntest::commands().calls().isEmpty());

    // A missing folder is made with its parents; an empty path touches nothing.
    HttpReactor_MG other;
    const QString fresh = programDir.filePath(QStringLiteral("x/y/cache"));
    // x/y/cache does not exist yet: it is made with its parents.
    other.set_cachefile_path(fresh);
    EXPECT_TRUE(QFileInfo(fresh).isDir());
    // An empty path leaves the getter empty and removes nothing.
    other.set_cachefile_path(QString());
    EXPECT_TRUE(other.get_cachefile_path().isEmpty());
    EXPECT_EQ(programDir.readFile(QStringLiteral("outside.txt")), QByteArray("keep"));
}
