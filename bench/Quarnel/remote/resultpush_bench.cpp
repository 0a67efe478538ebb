// Time from the network hub closing a detection cycle (finish_PeriodRecord)
// to a subscriber on 127.0.0.1 having the whole result push, over 200
// cycles: alone, and with a dead subscriber (nothing listens on its port)
// ahead of it in the list. The figure includes the 100 ms the result push
// waits after the close. The real hub and API server run in a temporary
// program folder; the subscriber is a plain socket server on its own thread
// that stamps each request when its body is complete.
// Options: --cycles=N (200).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtNetwork/QTcpSocket>

#include "freeport.h"
#include "networkapi_server.h"
#include "qvx_netmn.h"
#include "stationsettings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers every request with 200 and keeps the time each one was complete.
class StampingSubscriber
{
public:
    // Binds to loopback with port zero so the kernel picks one, reads it back with getsockname,
    // then starts a detached accept thread. The threads capture this, so the object must outlive
    // them; main keeps it until it returns.
    bool start()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0)
            return false;
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        std::thread([this] { acceptLoop(); }).detach();
        return true;
    }
    // count and stamp take the same mutex that the serving threads hold while appending.
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(stamps.size());
    }
    Clock::time_point stamp(int i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // at() throws if out of range; run asks for index before only once count has passed it.
        return stamps.at(std::size_t(i));
    }

    quint16 port = 0;

private:
    // One detached thread per connection, so a stalled connection never holds up another; the loop
    // ends when accept fails.
    void acceptLoop()
    {
        for (;;) {
            const int conn = ::accept(fd, nullptr, nullptr);
            if (conn < 0)
                return;
            std::thread([this, conn] { serve(conn); }).detach();
        }
    }
    // Handles any number of keep-alive requests on one connection. Each request is stamped once
    // its body is complete, before the empty 200 goes back, so the stamp excludes the reply.
    void serve(int conn)
    {
        std::string data;
        char buffer[65536];
        for (;;) {
            std::size_t headEnd;
            while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::close(conn);
                    return;
                }
                data.append(buffer, std::size_t(n));
            }
            std::string head = data.substr(0, headEnd);
            // Lowercased so the Content-Length match ignores case; stoul skips the spaces after
            // the colon.
            std::transform(head.begin(), head.end(), head.begin(), ::tolower);
            std::size_t length = 0;
            const std::size_t at = head.find("content-length:");
            if (at != std::string::npos)
                length = std::stoul(head.substr(at + 15));
            // Reads until the whole body is here: with headEnd 100 and length 50 it needs 154
            // bytes.
            while (data.size() < headEnd + 4 + length) {
                const ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::close(conn);
                    return;
                }
                data.append(buffer, std::size_t(n));
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                stamps.push_back(Clock::now());
            }
            // Drops only this request, leaving any pipelined bytes for the next round.
            data.erase(0, headEnd + 4 + length);
            static const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
            ::send(conn, answer, sizeof answer - 1, MSG_NOSIGNAL);
        }
    }

    int fd = -1;
    std::mutex mutex;
    std::vector<Clock::time_point> stamps;
};

// Waits by running the Qt event loop in slices of at most 1 ms until done() or the deadline. The
// hub and API server run on this thread, so a plain sleep here would stall them. Returns false on
// timeout.
template <class Done>
bool spin(Done done, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Posts the subscriber list from a worker thread with blocking socket calls, while this thread
// keeps serving the API through spin; a blocking call on this thread would stop the server from
// answering. With Connection: close the reply is read until the peer closes or stays silent for 5
// s. Success means the reply contains "subscribe_result".
bool subscribe(quint16 apiPort, const QJsonArray& list)
{
    const QByteArray body = QJsonDocument(QJsonObject{{"subscriber", list}}).toJson(QJsonDocument::Compact);
    auto pending = std::async(std::launch::async, [apiPort, body] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, apiPort);
        if (!socket.waitForConnected(5000))
            return QByteArray();
        socket.write("POST /v18/http/subscriber_baseinfo HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Content-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        QByteArray answer;
        while (socket.waitForReadyRead(5000))
            answer += socket.readAll();
        return answer;
    });
    // The spin result is ignored; get() below still waits for the worker to finish.
    spin([&] { return pending.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 10000);
    return pending.get().contains("subscribe_result");
}

QJsonObject entry(quint16 port)
{
    return QJsonObject{{"subscriber_ip", "127.0.0.1"}, {"subscriber_port", port},
                       {"subscriber_topic", "detected_info"}};
}

struct Figures
{
    double median = 0;
    double p99 = 0;
    int lost = 0;
};

// Each cycle opens and closes a period record and times from the close to the next request the
// live subscriber completes. A cycle with nothing within 5 s counts as lost and adds no figure.
Figures run(QVX_NETMN& hub, StampingSubscriber& live, int cycles)
{
    std::vector<double> ms;
    Figures f;
    for (int i = 0; i < cycles; ++i) {
        const int before = live.count();
        hub.start_PeriodRecord();
        // Stamped before finish_PeriodRecord, so the figure includes that call itself.
        const Clock::time_point closed = Clock::now();
        hub.finish_PeriodRecord();
        if (!spin([&] { return live.count() > before; }, 5000)) {
            ++f.lost;
            continue;
        }
        // Index before is the first request completed after this cycle began.
        ms.push_back(std::chrono::duration<double, std::milli>(live.stamp(before) - closed).count());
        // Lets the publisher finish with the dead one before the next cycle.
        spin([] { return false; }, 20);
    }
    // Every cycle lost: median and p99 stay zero.
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    // Upper middle for an even count: 200 figures give index 100.
    f.median = ms[ms.size() / 2];
    // 200 figures give index 198; min keeps a single figure at index 0.
    f.p99 = ms[std::min(ms.size() - 1, std::size_t(double(ms.size()) * 0.99))];
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    int cycles = 200;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--cycles=", 9) == 0)
            cycles = std::max(1, std::atoi(argv[i] + 9));
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));

    QTemporaryDir folder;
    // The temporary folder becomes the working directory, so the relative cnt_net/config.json is
    // written inside it; the folder is removed when folder goes out of scope.
    if (!folder.isValid() || !QDir::setCurrent(folder.path()))
        return 1;
    const quint16 apiPort = qntest::freeTcpPort();
    QDir().mkpath(QStringLiteral("cnt_net"));
    QFile config(QStringLiteral("cnt_net/config.json"));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    config.write(R"({"device_workapifunc": true, "device_worknetfunc": false, "devicename": "press7"})");
    config.close();
    // Points the API server at loopback on the port picked above.
    StationSettings settings(folder.filePath(QStringLiteral("station.ini")));
    settings.setValue(QString::fromLatin1(StationSettings::kHttpAddress), QStringLiteral("127.0.0.1"));
    settings.setValue(QString::fromLatin1(StationSettings::kHttpPort), int(apiPort));

    StampingSubscriber live;
    // Started before the hub so its port is known when subscribing.
    if (!live.start())
        return 1;
    QVX_NETMN hub(settings);
    // Cleared again before main returns, while hub still exists.
    NetworkHubApi::install(&hub);
    hub.initStart();

    std::printf("finish_PeriodRecord to the subscriber's receipt, %d cycles (includes the 100 ms delay)\n",
                cycles);
    if (!subscribe(apiPort, QJsonArray{entry(live.port)})) {
        std::fprintf(stderr, "subscription failed\n");
        return 1;
    }
    const Figures alone = run(hub, live, cycles);
    std::printf("  alone:                median %7.2f ms   p99 %7.2f ms   lost %d\n", alone.median, alone.p99,
                alone.lost);

    // A dead subscriber whose key sorts first, so its push goes out first.
    quint16 dead = 0;
    // Compares decimal text with ';' appended; ';' sorts after every digit. Example: live 40123
    // and candidate 3999: "3999;" < "40123;" because '3' < '4', so 3999 is taken. Up to 100
    // candidates are tried; nothing is started on the chosen port.
    for (int tries = 0; tries < 100 && !dead; ++tries) {
        const quint16 p = qntest::freeTcpPort();
        if (QString::number(p) + ';' < QString::number(live.port) + ';')
            dead = p;
    }
    // Subscribes the dead entry; the second run then times the live subscriber with it present.
    if (!dead || !subscribe(apiPort, QJsonArray{entry(dead)})) {
        std::fprintf(stderr, "no dead subscriber ahead of the live one\n");
        return 1;
    }
    const Figures beside = run(hub, live, cycles);
    std::printf("  beside a dead one:    median %7.2f ms   p99 %7.2f ms   lost %d\n", beside.median, beside.p99,
                beside.lost);
    NetworkHubApi::install(nullptr);
    return 0;
}
