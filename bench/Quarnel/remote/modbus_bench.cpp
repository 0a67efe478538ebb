// Round trips per second of a 125-register read (function 3) through libmodbus
// clients on 127.0.0.1, with 1 and 8 clients at once, against the station's
// ModbusServer and against a reference server written with libmodbus itself
// (modbus_receive/modbus_reply, one thread, select over its clients). Both run
// in the same process and take turns, round after round, so a busy machine
// slows both alike; each figure is the median over the rounds, each ratio the
// median of the rounds' ratios. Beside the rates: the CPU time the server's
// thread spent per round trip, which shows the server's own cost where the
// rate of one client mostly shows how fast the threads are woken.
// Every answer is compared with the values the server was given.
// Options after the benchmark flags: --rounds=N (15), --round_time=S (0.3).
#include <dirent.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>

#include <benchmark/benchmark.h>
#include <modbus.h>

#include "freeport.h"
#include "modbusserver.h"

namespace {

constexpr int kRegisters = 125;  // the most one read may ask for
constexpr int kWarmUpReads = 200;
constexpr int kSpacing = 200;  // each client reads its own block
constexpr int kBankSize = ModbusServer::kRegisterCount;

quint16 expectedValue(int index)
{
    return quint16(index * 37 + 11);
}

// CPU seconds a thread of this process has used, by its kernel thread id.
double threadCpuSeconds(pid_t tid)
{
    // The per-thread scheduler clock, as pthread_getcpuclockid builds it.
    const clockid_t clock = clockid_t((~unsigned(tid) << 3) | 6);
    timespec ts{};
    if (tid <= 0 || ::clock_gettime(clock, &ts) != 0)
        return 0.0;
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::set<pid_t> threadIds()
{
    std::set<pid_t> ids;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                ids.insert(pid_t(std::atoi(entry->d_name)));
        ::closedir(dir);
    }
    return ids;
}

// The reference: the usual libmodbus server loop over several clients.
class LibmodbusServer
{
public:
    ~LibmodbusServer() { stop(); }

    bool start()
    {
        if (::pipe(_wake) != 0)
            return false;
        for (int attempt = 0; attempt < 5 && _listenFd < 0; ++attempt) {
            _port = qntest::freeTcpPort();
            if (_port == 0)
                continue;
            _ctx = modbus_new_tcp("127.0.0.1", _port);
            _listenFd = modbus_tcp_listen(_ctx, 16);
            if (_listenFd < 0) {
                modbus_free(_ctx);
                _ctx = nullptr;
            }
        }
        if (_listenFd < 0)
            return false;
        // Holding registers answer function 3 (and 16); input registers stand
        // for the station's second bank.
        _mapping = modbus_mapping_new(0, 0, kBankSize, kBankSize);
        for (int i = 0; i < kBankSize; ++i)
            _mapping->tab_registers[i] = expectedValue(i);
        _thread = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        if (_thread.joinable()) {
            const char byte = 0;
            if (::write(_wake[1], &byte, 1) != 1)
                std::abort();
            _thread.join();
        }
        for (int fd : _wake)
            if (fd >= 0)
                ::close(fd);
        _wake[0] = _wake[1] = -1;
        if (_listenFd >= 0)
            ::close(_listenFd);
        _listenFd = -1;
        if (_mapping)
            modbus_mapping_free(_mapping);
        _mapping = nullptr;
        if (_ctx)
            modbus_free(_ctx);
        _ctx = nullptr;
    }

    quint16 port() const { return _port; }
    pid_t threadId() const { return _threadId.load(); }

private:
    void run()
    {
        _threadId = pid_t(::syscall(SYS_gettid));
        std::vector<int> clients;
        uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        for (;;) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(_wake[0], &readable);
            FD_SET(_listenFd, &readable);
            int highest = std::max(_wake[0], _listenFd);
            for (int fd : clients) {
                FD_SET(fd, &readable);
                highest = std::max(highest, fd);
            }
            if (::select(highest + 1, &readable, nullptr, nullptr, nullptr) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (FD_ISSET(_wake[0], &readable))
                break;
            if (FD_ISSET(_listenFd, &readable)) {
                const int fd = ::accept(_listenFd, nullptr, nullptr);
                if (fd >= 0)
                    clients.push_back(fd);
            }
            for (auto it = clients.begin(); it != clients.end();) {
                if (!FD_ISSET(*it, &readable)) {
                    ++it;
                    continue;
                }
                modbus_set_socket(_ctx, *it);
                const int length = modbus_receive(_ctx, query);
                if (length > 0)
                    modbus_reply(_ctx, query, length, _mapping);
                if (length < 0) {
                    ::close(*it);
                    it = clients.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (int fd : clients)
            ::close(fd);
        modbus_set_socket(_ctx, -1);
    }

    modbus_t* _ctx = nullptr;
    modbus_mapping_t* _mapping = nullptr;
    int _listenFd = -1;
    int _wake[2] = {-1, -1};
    quint16 _port = 0;
    std::atomic<pid_t> _threadId{0};
    std::thread _thread;
};

bool readOnce(modbus_t* ctx, int start)
{
    uint16_t values[kRegisters] = {};
    if (modbus_read_registers(ctx, start, kRegisters, values) != kRegisters)
        return false;
    for (int k = 0; k < kRegisters; ++k)
        if (values[k] != expectedValue(start + k))
            return false;
    return true;
}

struct Target
{
    std::string name;
    quint16 port;
    pid_t serverThread;
};

void modbusRead(benchmark::State& state, const Target& target)
{
    const quint16 port = target.port;
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    modbus_set_slave(ctx, 1);
    if (modbus_connect(ctx) != 0) {
        state.SkipWithError("cannot connect");
        modbus_free(ctx);
        return;
    }
    const int start = state.thread_index() * kSpacing;
    bool ok = true;
    for (int i = 0; i < kWarmUpReads && ok; ++i)
        ok = readOnce(ctx, start);
    double serverCpu = 0.0;
    for (auto _ : state) {
        if (serverCpu == 0.0 && state.thread_index() == 0)
            serverCpu = -threadCpuSeconds(target.serverThread);
        if (!ok)
            break;
        ok = readOnce(ctx, start);
    }
    if (!ok)
        state.SkipWithError("a read failed or returned other values");
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0 && state.iterations() > 0) {
        serverCpu += threadCpuSeconds(target.serverThread);
        state.counters["server_us"] = serverCpu * 1e6 / double(state.iterations() * state.threads());
    }
    modbus_close(ctx);
    modbus_free(ctx);
}

struct Series
{
    std::string server;
    int clients;
    bool operator<(const Series& o) const { return std::tie(clients, server) < std::tie(o.clients, o.server); }
};

class RateReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            const auto series = names.find(run.run_name.function_name);
            if (series == names.end())
                continue;
            const auto cpu = run.counters.find("server_us");
            if (run.error_occurred || it == run.counters.end()) {
                ++failures;
            } else {
                rates[series->second].push_back(it->second.value);
                if (cpu != run.counters.end())
                    cpuPerTrip[series->second].push_back(cpu->second.value);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Series> names;
    std::map<Series, std::vector<double>> rates;
    std::map<Series, std::vector<double>> cpuPerTrip;  // server thread, microseconds
    int failures = 0;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    int rounds = 15;
    double minTime = 0.3;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--round_time=", 13) == 0)
            minTime = std::max(0.1, std::atof(argv[i] + 13));
    }
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quarnel.remote.modbus.debug=false"));

    ModbusServer server;
    const quint16 port = qntest::freeTcpPort();
    const std::set<pid_t> before = threadIds();
    if (port == 0 || !server.reAction(QHostAddress::LocalHost, port)) {
        std::fprintf(stderr, "cannot start the Modbus server on 127.0.0.1\n");
        return 1;
    }
    // The thread the server's loop runs on is the one its start added.
    pid_t serverThread = 0;
    for (pid_t id : threadIds())
        if (!before.count(id))
            serverThread = id;
    QVector<quint16> status(kBankSize);
    for (int i = 0; i < status.size(); ++i)
        status[i] = expectedValue(i);
    server.writeData(0, status);

    LibmodbusServer reference;
    if (!reference.start()) {
        std::fprintf(stderr, "cannot start the libmodbus server on 127.0.0.1\n");
        return 1;
    }

    RateReporter reporter;
    while (reference.threadId() == 0)
        std::this_thread::yield();
    const Target targets[] = {{"ModbusServer", port, serverThread},
                              {"libmodbus", reference.port(), reference.threadId()}};
    for (int round = 1; round <= rounds; ++round) {
        for (int clients : {1, 8}) {
            for (const Target& target : targets) {
                const std::string id = "ModbusRead125/" + target.name + "/clients:" + std::to_string(clients) +
                                       "/round:" + std::to_string(round);
                reporter.names[id] = Series{target.name, clients};
                benchmark::RegisterBenchmark(id.c_str(),
                                             [target](benchmark::State& state) { modbusRead(state, target); })
                    ->Threads(clients)
                    ->UseRealTime()
                    ->MinTime(minTime);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    server.deinitialize();
    reference.stop();

    // The two runs of one round are next to each other in time and see the
    // same load; the median of their ratios is the figure to go by. The medians
    // of the rates alone move with the load when it changes between rounds.
    const auto compare = [](const std::map<Series, std::vector<double>>& figures, int decimals) {
        for (int clients : {1, 8}) {
            const auto at = [&](const char* server) {
                const auto it = figures.find(Series{server, clients});
                return it == figures.end() ? std::vector<double>() : it->second;
            };
            const std::vector<double> ours = at("ModbusServer");
            const std::vector<double> theirs = at("libmodbus");
            std::vector<double> ratios;
            for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
                ratios.push_back(theirs[i] > 0 ? ours[i] / theirs[i] : 0.0);
            std::printf("  %d client%s: ModbusServer %8.*f   libmodbus %8.*f   ratio %.2f   (per round:", clients,
                        clients == 1 ? " " : "s", decimals, median(ours), decimals, median(theirs), median(ratios));
            for (const double ratio : ratios)
                std::printf(" %.2f", ratio);
            std::printf(")\n");
        }
    };
    std::printf("\nModbus read round trips per second (125 registers, libmodbus clients, 127.0.0.1),\n"
                "ModbusServer beside the libmodbus server, medians of %d rounds:\n",
                rounds);
    compare(reporter.rates, 0);
    std::printf("Server thread CPU per round trip, microseconds:\n");
    compare(reporter.cpuPerTrip, 2);
    bool complete = reporter.failures == 0;
    for (const auto& [series, values] : reporter.rates)
        complete = complete && int(values.size()) == rounds;
    complete = complete && reporter.rates.size() == 4;
    if (reporter.failures > 0)
        std::printf("  %d run(s) failed: a read failed or returned other values\n", reporter.failures);
    return complete ? 0 : 1;
}
