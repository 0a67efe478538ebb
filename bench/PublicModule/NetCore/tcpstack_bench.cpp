// The TCP HTTP/1.1 stack on loopback, each figure beside a plain QTcpSocket
// pair that moves the same bytes in the same run:
// - round trips of a 1 KB JSON request and its 1 KB JSON answer between a
//   client HttpManager (TcpCliReactor) and a server HttpManager
//   (TcpServReactor, handlers on its reactor thread), the client's response
//   handler on its reactor thread (mode 4) and on the calling thread (mode 1,
//   the monitor-agent link's way);
// - one 50 MB body from the client to the server's handler.
// The plain pair: a blocking QTcpSocket client on the bench thread and a
// blocking QTcpSocket peer on a thread of its own, replying when a whole
// request is in, or reading until the whole body is in.
// Every answer is checked: the echoed sequence number, the 50 MB compared
// byte for byte. Goal: at least 0.5x the plain pair's rate.
//   bench_netcore_tcpstack [benchmark options]
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSemaphore>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include "freeport.h"
#include "httpmanager.h"
#include "tcpreactor.h"
#include "timingreporter.h"

namespace {

constexpr double kGoal = 0.5;
constexpr int kBlobBytes = 50 * 1024 * 1024;
constexpr int kWaitMs = 20000;
const QHostAddress kLocal(QHostAddress::LocalHost);

// A JSON object of about 1 KB once written compactly.
QJsonObject kilobyte(int seq)
{
    return QJsonObject{{"seq", seq}, {"pad", QString(1000, QLatin1Char('x'))}};
}

QByteArray blob()
{
    QByteArray data(kBlobBytes, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (int i = 0; i < data.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

const QByteArray& theBlob()
{
    static const QByteArray data = blob();
    return data;
}

class BenchManager : public HttpManager
{
public:
    explicit BenchManager(QVXT_TYPE type) : HttpManager(type) {}
    void route(const QString& url, std::function<void(CTask_FormData)> handler) { urlHandlers_.insert(url, handler); }
    void stop() { stopReactor(); }
};

// ---------------------------------------------------------------- the stack

struct Stack
{
    BenchManager server{QVXT_SERVER};
    BenchManager client4{QVXT_CLIENT};
    BenchManager client1{QVXT_CLIENT};
    quint16 port = 0;

    QSemaphore answered;
    std::atomic<int> lastSeq{-1};
    QEventLoop* waiting = nullptr;  // mode 1: the loop the answer ends
    QSemaphore blobIn;
    std::atomic<bool> blobIntact{false};

    // The handlers use the members below, which go first.
    ~Stack()
    {
        client1.stop();
        client4.stop();
        server.stop();
    }

    bool start()
    {
        server.route("/bench/echo", [this](CTask_FormData request) {
            CTask_FormData response;
            response.uuid = request.uuid;
            response.target_session = request.target_session;
            response.json = kilobyte(request.json.value("seq").toInt());
            server.sendAsync(response);
        });
        server.route("/bench/blob", [this](CTask_FormData request) {
            const QByteArray& got = request.blocks.contains(QString()) ? request.blocks[QString()] : request.body;
            blobIntact = got == theBlob();
            blobIn.release();
        });
        const auto onAnswer = [this](CTask_FormData response) {
            lastSeq = response.json.value("result").toObject().value("seq").toInt(-1);
            if (waiting)
                waiting->quit();
            answered.release();
        };
        client4.route("/bench/echo", onAnswer);
        client1.route("/bench/echo", onAnswer);
        for (int attempt = 0; attempt < 5 && !port; ++attempt) {
            const quint16 p = qntest::freeTcpPort();
            if (p && server.startReactor(kLocal, p, 2))
                port = p;
        }
        return port && client4.startReactor(kLocal, port, 4) && client1.startReactor(kLocal, port, 1);
    }

    static CTask_FormData echoRequest(int seq)
    {
        CTask_FormData request;
        request.url = "/bench/echo";
        request.json = kilobyte(seq);
        return request;
    }

    // One round trip; the answer's sequence number.
    int roundTrip(BenchManager& client, int mode, int seq)
    {
        const CTask_FormData request = echoRequest(seq);
        lastSeq = -1;
        if (mode == 1) {
            // The answer is handled on this thread, inside this loop.
            QEventLoop loop;
            waiting = &loop;
            QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
            client.sendAsync(request);
            loop.exec();
            waiting = nullptr;
            if (!answered.tryAcquire())
                return -1;
        } else {
            client.sendAsync(request);
            if (!answered.tryAcquire(1, kWaitMs))
                return -1;
        }
        return lastSeq;
    }

    bool sendBlob()
    {
        CTask_FormData request;
        request.url = "/bench/blob";
        request.blocks.insert(QString(), theBlob());
        blobIntact = false;
        client4.sendAsync(request);
        return blobIn.tryAcquire(1, 60000) && blobIntact;
    }
};

Stack* gStack = nullptr;

// ------------------------------------------------------------ the plain pair

// The same bytes as the stack writes, near enough: head lines of the same
// kind and the same bodies.
QByteArray plainRequest(const QByteArray& path, const QByteArray& type, const QByteArray& body)
{
    return "POST " + path + " HTTP/1.1\r\nHOST: 127.0.0.1:10431\r\nUser-Agent: defalut#20260101_000000_000#1\r\n"
           + "Content-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray plainEchoRequest()
{
    return plainRequest("/bench/echo", "application/json", QJsonDocument(kilobyte(1)).toJson(QJsonDocument::Compact));
}

QByteArray plainEchoAnswer()
{
    const QByteArray body =
        QJsonDocument(QJsonObject{{"code", 0}, {"msg", "OK"}, {"result", kilobyte(1)}}).toJson(QJsonDocument::Compact);
    return "HTTP/1.1 200 OK\r\nHOST: 127.0.0.1:40000\r\nUser-Agent: defalut#20260101_000000_000#1\r\n"
           "Content-Type: application/json\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The peer of the plain pair on its own thread: answers every whole echo
// request, or takes in whole 50 MB messages.
class PlainPeer
{
public:
    ~PlainPeer() { stop(); }

    bool start(bool sink)
    {
        _sink = sink;
        QSemaphore listening;
        _thread = std::thread([this, &listening] { run(listening); });
        listening.acquire();
        return _port != 0;
    }
    void stop()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
    }
    quint16 port() const { return _port; }

    QSemaphore done;
    std::atomic<bool> intact{false};

private:
    void run(QSemaphore& listening)
    {
        QTcpServer server;
        if (server.listen(kLocal, 0))
            _port = server.serverPort();
        listening.release();
        if (!_port || !server.waitForNewConnection(kWaitMs))
            return;
        QTcpSocket* socket = server.nextPendingConnection();
        const QByteArray request = plainEchoRequest();
        const QByteArray answer = plainEchoAnswer();
        const QByteArray whole = plainRequest("/bench/blob", "application/octet-stream", theBlob());
        QByteArray buffer;
        while (!_stop && socket->state() == QAbstractSocket::ConnectedState) {
            if (!socket->waitForReadyRead(50))
                continue;
            buffer += socket->readAll();
            if (_sink) {
                if (buffer.size() >= whole.size()) {
                    intact = std::memcmp(buffer.constData(), whole.constData(), size_t(whole.size())) == 0;
                    buffer.remove(0, whole.size());
                    done.release();
                }
                continue;
            }
            while (buffer.size() >= request.size()) {
                buffer.remove(0, request.size());
                socket->write(answer);
                socket->flush();
            }
        }
    }

    bool _sink = false;
    std::atomic<bool> _stop{false};
    std::atomic<quint16> _port{0};
    std::thread _thread;
};

bool writeAll(QTcpSocket& socket, const QByteArray& bytes)
{
    socket.write(bytes);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kWaitMs))
            return false;
    return true;
}

// -------------------------------------------------------------- benchmarks

void BM_RoundTripPlain(benchmark::State& state)
{
    PlainPeer peer;
    QTcpSocket socket;
    if (!peer.start(false) || (socket.connectToHost(kLocal, peer.port()), !socket.waitForConnected(kWaitMs))) {
        state.SkipWithError("plain peer");
        return;
    }
    const QByteArray request = plainEchoRequest();
    const QByteArray answer = plainEchoAnswer();
    const auto once = [&] {
        if (!writeAll(socket, request))
            return false;
        QByteArray got;
        while (got.size() < answer.size() && socket.waitForReadyRead(kWaitMs))
            got += socket.readAll();
        return got == answer;
    };
    for (int i = 0; i < 200; ++i)
        once();
    for (auto _ : state)
        if (!once()) {
            state.SkipWithError("wrong answer");
            break;
        }
    state.SetItemsProcessed(state.iterations());
}

void BM_RoundTripStack(benchmark::State& state, int mode)
{
    BenchManager& client = mode == 1 ? gStack->client1 : gStack->client4;
    int seq = 0;
    for (int i = 0; i < 200; ++i)
        gStack->roundTrip(client, mode, ++seq);
    for (auto _ : state) {
        ++seq;
        if (gStack->roundTrip(client, mode, seq) != seq) {
            state.SkipWithError("wrong or missing answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Body50MBPlain(benchmark::State& state)
{
    PlainPeer peer;
    QTcpSocket socket;
    if (!peer.start(true) || (socket.connectToHost(kLocal, peer.port()), !socket.waitForConnected(kWaitMs))) {
        state.SkipWithError("plain peer");
        return;
    }
    const QByteArray whole = plainRequest("/bench/blob", "application/octet-stream", theBlob());
    const auto once = [&] { return writeAll(socket, whole) && peer.done.tryAcquire(1, 60000) && peer.intact; };
    once();
    for (auto _ : state)
        if (!once()) {
            state.SkipWithError("body not intact");
            break;
        }
    state.SetBytesProcessed(state.iterations() * int64_t(kBlobBytes));
}

void BM_Body50MBStack(benchmark::State& state)
{
    gStack->sendBlob();
    for (auto _ : state)
        if (!gStack->sendBlob()) {
            state.SkipWithError("body not intact");
            break;
        }
    state.SetBytesProcessed(state.iterations() * int64_t(kBlobBytes));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quarnel.netcore.*.info=false"));
    theBlob();
    Stack stack;
    if (!stack.start()) {
        std::fprintf(stderr, "the reactors did not start\n");
        return 1;
    }
    gStack = &stack;

    benchmark::RegisterBenchmark("RoundTrip1KB/plain", BM_RoundTripPlain)->UseRealTime()->MinTime(2.0);
    benchmark::RegisterBenchmark("RoundTrip1KB/stack_mode4", BM_RoundTripStack, 4)->UseRealTime()->MinTime(2.0);
    benchmark::RegisterBenchmark("RoundTrip1KB/stack_mode1", BM_RoundTripStack, 1)->UseRealTime()->MinTime(2.0);
    benchmark::RegisterBenchmark("Body50MB/plain", BM_Body50MBPlain)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
    benchmark::RegisterBenchmark("Body50MB/stack", BM_Body50MBStack)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

    benchmark::Initialize(&argc, argv);
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Rates: round trips or megabytes per second, ours beside the plain pair's.
    const auto line = [&](const char* what, const std::string& ours, const std::string& plain, double perSecond,
                          const char* unit) {
        const double oursTime = reporter.time(ours);
        const double plainTime = reporter.time(plain);
        if (oursTime <= 0 || plainTime <= 0) {
            std::printf("%s: no figure\n", what);
            return;
        }
        const double ratio = plainTime / oursTime;
        std::printf("%s: %.0f %s vs plain %.0f %s = %.2fx the plain pair (goal >= %.1fx) %s\n", what,
                    perSecond / oursTime, unit, perSecond / plainTime, unit, ratio, kGoal,
                    ratio >= kGoal ? "ok" : "MISSED");
    };
    // Round trips are timed in ns, the body in ms.
    line("round trip 1 KB, response handler on the reactor thread (mode 4)", "RoundTrip1KB/stack_mode4/min_time:2.000",
         "RoundTrip1KB/plain/min_time:2.000", 1e9, "round trips/s");
    line("round trip 1 KB, response handler on the calling thread (mode 1)", "RoundTrip1KB/stack_mode1/min_time:2.000",
         "RoundTrip1KB/plain/min_time:2.000", 1e9, "round trips/s");
    line("50 MB body", "Body50MB/stack/min_time:3.000", "Body50MB/plain/min_time:3.000", 1000.0 * 50, "MB/s");
    gStack = nullptr;
    return 0;
}
