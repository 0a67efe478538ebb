#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <QtCore/QVector>
#include <QtNetwork/QHostAddress>

#include "modbusframe.h"
#include "modbusregistersapi.h"

class QEventLoop;
class QSemaphore;
class QSocketNotifier;
class QTcpServer;
class QThread;
class QThreadPool;
class QTimer;

// Modbus TCP server of the station: a status bank the station writes and
// clients read (function code 3), and a command bank clients write (function
// code 16) and the station reads; unit 1 only. Other function codes get
// exception 01, a write the station cannot take now exception 06. A write
// whose answer waits for the station waits kStationWaitMs at most.
// The server runs its own loop on a one-thread pool; the station calls the
// register accessors from the GUI thread.
class ModbusServer : public QObject, public ModbusRegistersApi
{
    Q_OBJECT

public:
    static constexpr int kRegisterCount = 2048;
    // A client that leaves this much of its answers unread is dropped.
    static constexpr qint64 kMaxUnsentBytes = 1 << 20;
    // Client connections held at once. A newcomer beyond them takes the
    // place of the longest idle connection of the host holding the most
    // (the newcomer counted with its host), never of the last connection of
    // a host that polls; when every connection is such a last one, the
    // newcomer is refused.
    static constexpr int kMaxConnections = 32;
    // A host polls while one of its connections sent a request this recently.
    static constexpr int kPollingWindowMs = 60 * 1000;
    // A connection without a byte either way for this long is closed: a
    // PLC that went away without a word leaves no connection behind.
    static constexpr int kIdleLimitMs = 10 * 60 * 1000;
    // Keep-alive on every client connection: first probe after 60 s of
    // silence, then every 10 s, given up after 3 unanswered.
    static constexpr int kKeepAliveIdleS = 60;
    static constexpr int kKeepAliveIntervalS = 10;
    static constexpr int kKeepAliveProbes = 3;
    // After an accept failed (no descriptor left, say) accepting resumes
    // this much later.
    static constexpr int kAcceptRetryMs = 1000;
    // Longest a write's answer waits for the station (answerWhenHandled,
    // refuseWhileBusy): within the time-out of a PLC that waits one second
    // for its answers, so a stalled screen never makes it write again.
    static constexpr int kStationWaitMs = 800;

    // Takes address and port from the station settings; listens on nothing
    // until its owner calls initialize().
    ModbusServer();
    ~ModbusServer() override;

    bool reAction(const QHostAddress& address, quint16 port);
    // Starts the server loop and returns once it has tried to listen.
    bool initialize() override;
    void deinitialize();
    bool isRunning() const;

    QHostAddress address() const { return _address; }
    quint16 port() const { return _port; }
    // Client connections currently held by the server.
    int connectionCount() const { return _connectionCount.load(); }
    // The idle limit (kIdleLimitMs unless a test shortens it); taken by the
    // next initialize().
    void setIdleLimit(int ms) { _idleLimitMs = ms; }
    // The wait for the station (kStationWaitMs unless a test changes it).
    void setStationWait(int ms) { _stationWaitMs = ms; }

    // Status bank.
    void writeData(int index, quint16 value) override;
    void writeData(int start, const QVector<quint16>& values) override;
    // Command bank.
    void readData(int index, quint16& value) const override;
    QVector<quint16> readData(int start, int count) const;

    void answerWhenHandled(const QVector<int>& registers) override;
    void refuseWhileBusy(const QVector<int>& registers, std::function<bool()> busy,
                         std::function<bool(int index, quint16 value)> refuse) override;

signals:
    // Emitted on the server thread after a client wrote command registers:
    // every register that request wrote, in ascending order, but those
    // joined to a write of theirs the station has not handled yet
    // (answerWhenHandled).
    void sigWriteChange(const QList<int>& chg_WriteData_index);
    void readyToClose();
    // Emitted on the server object's thread once it has handled the events
    // before it, the write `ticket` held for among them.
    void sigWriteHandled(quint64 ticket);
    // Emitted on the server object's thread with the station's word on the
    // write `ticket` asked about: whether it is refused.
    void sigWriteDecided(quint64 ticket, bool refused);

private:
    class Connection;

    // Events of the server loop, all handled on the server thread.
    enum class Event {
        Stop,           // no payload; readyToClose, posted by deinitialize from another thread
        NewConnection,  // no payload; the acceptor: clients wait on the listening socket
        AcceptRetry,    // no payload; the timer after an accept found no descriptor left
        IdleSweep,      // no payload; the idle timer, a fraction of the idle limit
        Readable,       // client connection; bytes or its end have arrived
        Writable,       // client connection; room for answers it had to keep
        WriteHandled,   // client connection; sigWriteHandled for the write whose answer it holds
        WriteAllowed,   // client connection; sigWriteDecided: the write it asked about applies
        WriteRefused,   // client connection; sigWriteDecided: the write it asked about is refused
        StationLate,    // client connection; its timer: the station has not answered within the wait
    };

    void runLoop(QSemaphore* started);
    bool onStart();
    void onFinish();
    void onEvent(Event event, Connection* connection);
    void acceptConnections();
    // Closes the connections that stayed silent past the idle limit.
    void closeIdle();
    // The connection that makes room for a newcomer (kMaxConnections), or null.
    Connection* roomFor(const Connection* newcomer) const;
    void readRequests(Connection* connection);
    // Answers the complete frames the connection holds, into `_answers`,
    // until one answer must wait for the station; then sends.
    void answerFrames(Connection* connection);
    // Adds the answer to `frame`, when it gets one, to `_answers`, or keeps
    // it in the connection until the station has handled the write.
    void answer(const ModbusFrame& frame, Connection* connection);
    // Stores a write and tells the station; its answer goes to `_answers`
    // or waits in the connection (answerWhenHandled).
    void applyWrite(const ModbusFrame& frame, const ModbusRequest& request, Connection* connection);
    // Keeps `frame` in the connection while the station decides on it.
    void askStation(const ModbusFrame& frame, const ModbusRequest& request, Connection* connection,
                    const std::function<bool(int, quint16)>& refuse);
    // The station's word (or its lateness) on the write the connection asked about.
    void decided(Connection* connection, bool refused, bool late);
    // Sends the answer the connection held for the station, then goes on
    // with the frames after it.
    void releaseHeld(Connection* connection);
    // The station handled the writes up to `ticket`.
    void writesHandled(quint64 ticket);
    // Sends the answers a connection had to keep.
    void send(Connection* connection);
    void releaseConnection(Connection* connection);

    QHostAddress _address;
    quint16 _port = 0;
    std::shared_ptr<QThreadPool> _socketThreadPool;
    // Server thread only: the listening socket (parent of the client
    // connections), the connections by descriptor, the running loop, and the
    // frame and answers of the arrival being handled (kept for their storage).
    std::unique_ptr<QTcpServer> _tcpServer;
    std::unordered_map<qintptr, Connection*> _connections;
    QEventLoop* _loop = nullptr;
    QTimer* _idleTimer = nullptr;
    QSocketNotifier* _acceptor = nullptr;
    ModbusFrame _frame;
    QByteArray _answers;

    QVector<quint16> _statusRegisters;
    QVector<quint16> _commandRegisters;
    // Under registerLock: the command registers whose write is answered
    // once handled, and those refused while `_busy` says so.
    QVector<bool> _answeredWhenHandled;
    QVector<bool> _refusedWhileBusy;
    std::function<bool()> _busy;
    std::function<bool(int, quint16)> _refuse;
    mutable QMutex registerLock;
    // Server thread only: the last ticket given to a write that waits for
    // the station, the last the station has handled, and per register the
    // ticket of its latest write the station is told of.
    quint64 _lastTicket = 0;
    quint64 _handledTicket = 0;
    QVector<quint64> _toldTicket;

    std::atomic<int> _idleLimitMs{kIdleLimitMs};
    std::atomic<int> _stationWaitMs{kStationWaitMs};
    std::atomic<bool> _running{false};
    std::atomic<int> _connectionCount{0};
    std::atomic<QThread*> _serverThread{nullptr};
};

// CRC-16/Modbus (initial 0xFFFF, reflected polynomial 0xA001) as a quint16 in
// a QVariant. Modbus TCP carries no CRC; kept for serial-line use.
QVariant CRC_Check(const unsigned char* data, int length);
