#pragma once

#include <QtCore/QVector>

#include "modbusregistersapi.h"

namespace qntest {

// The Modbus register banks without a server: the status bank keeps what
// the station wrote (-1 never written), the command bank what a test puts
// there.
class FakeRegisters : public ModbusRegistersApi
{
public:
    FakeRegisters()
        : _status(kRegisterCount, -1), _command(kRegisterCount, 0)
    {
    }

    bool initialize() override
    {
        ++_initializeCalls;
        return _listens;
    }
    void writeData(int index, quint16 value) override
    {
        if (index >= 0 && index < kRegisterCount)
            _status[index] = value;
    }
    void writeData(int start, const QVector<quint16>& values) override
    {
        for (int i = 0; i < values.size(); ++i)
            writeData(start + i, values.at(i));
    }
    void readData(int index, quint16& value) const override
    {
        if (index >= 0 && index < kRegisterCount)
            value = _command.at(index);
    }

    int status(int index) const { return _status.value(index, -1); }
    void setCommand(int index, quint16 value) { _command[index] = value; }
    int initializeCalls() const { return _initializeCalls; }
    void setListens(bool listens) { _listens = listens; }

private:
    QVector<int> _status;
    QVector<quint16> _command;
    int _initializeCalls = 0;
    bool _listens = true;
};

}  // namespace qntest
