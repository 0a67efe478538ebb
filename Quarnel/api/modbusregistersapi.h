#pragma once

#include <functional>

#include <QtCore/QVector>
#include <QtCore/QtGlobal>

// The two register banks of the Modbus server `ModbusServer`, as the main
// window uses them: the status bank it writes and clients read (function
// code 3) and the command bank clients write (function code 16) and it reads.
// Start-up creates the server, hands it to the window and connects the
// server's `sigWriteChange` to `ZoReDavoro::SlotModbusDataChange`.
class ModbusRegistersApi
{
public:
    static constexpr int kRegisterCount = 2048;

    virtual ~ModbusRegistersApi() = default;

    // Starts listening (address and port from the station settings); true
    // when the server runs.
    virtual bool initialize() = 0;

    // Status bank; an index of kRegisterCount or more is ignored, a run of
    // values stops at the end of the bank.
    virtual void writeData(int index, quint16 value) = 0;
    virtual void writeData(int start, const QVector<quint16>& values) = 0;
    // Command bank; `value` is left unchanged outside the bank.
    virtual void readData(int index, quint16& value) const = 0;

    // A write of any of `registers` is answered once the receivers of
    // `sigWriteChange` on the server object's thread have handled it, so a
    // client that reads after the answer sees what the write did; but never
    // later than the server's wait for the station (ModbusServer::
    // kStationWaitMs): then it is answered all the same and the station
    // still handles it when it gets to it. A write of such a register while
    // the station has not yet handled the one before joins that one: it is
    // stored and answered with it, and the station, which reads the
    // register when it handles it, is not told a second time.
    virtual void answerWhenHandled(const QVector<int>& registers) { static_cast<void>(registers); }
    // While `busy` says so (asked on the server's thread), a write touching
    // any of `registers` is put first to `refuse`, with each of those
    // registers and the value written there, on the server object's thread.
    // When `refuse` turns one down, or the station does not decide within
    // the server's wait for it, nothing of the write is stored and it is
    // answered with exception 06 (server device busy): the client writes it
    // again later. Otherwise the whole write applies.
    virtual void refuseWhileBusy(const QVector<int>& registers, std::function<bool()> busy,
                                 std::function<bool(int index, quint16 value)> refuse)
    {
        static_cast<void>(registers);
        static_cast<void>(busy);
        static_cast<void>(refuse);
    }
};
