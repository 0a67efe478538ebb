// Round trips per second of a Modbus read (function 3, 10 registers) through
// libmodbus against the server on 127.0.0.1, with 1 and 8 clients at once.
// Every answer is compared with the values the station wrote.
#include <cstdio>
#include <map>
#include <string>

#include <QtCore/QCoreApplication>
#include <QtNetwork/QTcpServer>

#include <benchmark/benchmark.h>
#include <modbus.h>

#include "modbusserver.h"

namespace {

constexpr int kRegisters = 10;
constexpr int kWarmUpReads = 200;
constexpr int kSpacing = 100;  // each client reads its own block

quint16 gPort = 0;

quint16 expectedValue(int index)
{
    return quint16(index * 37 + 11);
}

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

void BM_ModbusRead(benchmark::State& state)
{
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", gPort);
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
    for (auto _ : state) {
        if (!ok)
            break;
        ok = readOnce(ctx, start);
    }
    if (!ok)
        state.SkipWithError("a read failed or returned other values");
    state.SetItemsProcessed(state.iterations());
    modbus_close(ctx);
    modbus_free(ctx);
}

class RateReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (!run.error_occurred && it != run.counters.end())
                rates[run.threads] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<int, double> rates;
};

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);

    ModbusServer server;
    gPort = freePort();
    if (gPort == 0 || !server.reAction(QHostAddress::LocalHost, gPort)) {
        std::fprintf(stderr, "cannot start the Modbus server on 127.0.0.1\n");
        return 1;
    }
    QVector<quint16> status(ModbusServer::kRegisterCount);
    for (int i = 0; i < status.size(); ++i)
        status[i] = expectedValue(i);
    server.writeData(0, status);

    benchmark::RegisterBenchmark("ModbusRead10", BM_ModbusRead)
        ->Threads(1)
        ->Threads(8)
        ->UseRealTime()
        ->MinTime(2.0);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nModbus read round trips per second (10 registers, libmodbus, 127.0.0.1):\n");
    for (const auto& [threads, rate] : reporter.rates)
        std::printf("  %d client%s: %.0f\n", threads, threads == 1 ? " " : "s", rate);
    server.deinitialize();
    return reporter.rates.size() == 2 ? 0 : 1;
}
