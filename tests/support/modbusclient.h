#pragma once

// A real Modbus TCP client (libmodbus) on loopback, for tests that talk to the
// station's Modbus server. Header only: the tests that use it link libmodbus.

#include <QtCore/QVector>

#include <modbus.h>

#include "waitfor.h"

namespace qntest {

class ModbusClient
{
public:
    explicit ModbusClient(quint16 port, int unit = 1, int responseTimeoutMs = 500)
        : _ctx(modbus_new_tcp("127.0.0.1", port))
    {
        modbus_set_slave(_ctx, unit);
        // The patience is room for a busy machine: it stretches with the build.
        const int ms = scaled(responseTimeoutMs);
        modbus_set_response_timeout(_ctx, uint32_t(ms / 1000), uint32_t((ms % 1000) * 1000));
        _connected = modbus_connect(_ctx) == 0;
    }
    ~ModbusClient()
    {
        modbus_close(_ctx);
        modbus_free(_ctx);
    }
    ModbusClient(const ModbusClient&) = delete;
    ModbusClient& operator=(const ModbusClient&) = delete;

    bool connected() const { return _connected; }
    modbus_t* ctx() const { return _ctx; }

    // The registers read, or empty with errno set.
    QVector<quint16> read(int start, int count) const
    {
        QVector<quint16> values(count);
        if (modbus_read_registers(_ctx, start, count, values.data()) != count)
            return {};
        return values;
    }
    bool write(int start, const QVector<quint16>& values) const
    {
        return modbus_write_registers(_ctx, start, values.size(), values.constData()) == values.size();
    }

    // Status registers 10-17 (outputs 1-8) as bits 0-7; -1 when the read
    // fails or a register holds more than one bit.
    int outputWord() const
    {
        const QVector<quint16> values = read(10, 8);
        if (values.size() != 8)
            return -1;
        int bits = 0;
        for (int i = 0; i < 8; ++i) {
            if (values[i] > 1)
                return -1;
            bits |= values[i] << i;
        }
        return bits;
    }
    int output(int index) const
    {
        const int bits = outputWord();
        return bits < 0 ? -1 : (bits >> index) & 1;
    }

private:
    modbus_t* _ctx;
    bool _connected = false;
};

}  // namespace qntest
