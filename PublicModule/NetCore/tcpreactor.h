#pragma once

#include <QtCore/QAtomicInt>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include "tcptaskformdata.h"

class QThread;
class Session;

class CQTcpSocket : public QTcpSocket
{
    Q_OBJECT

public:
    explicit CQTcpSocket(QObject* parent = nullptr) : QTcpSocket(parent) {}
};

class CQTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit CQTcpServer(QObject* parent = nullptr) : QTcpServer(parent) {}

signals:
    void sigNewDescriptor(qintptr socketDescriptor);
};

namespace QVXC {

// The sockets of the HTTP/1.1-over-TCP stack: one thread with its own event
// loop, one session per connection, a task registry that pairs responses
// with their requests.
class TcpReactor : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTaskSweepMs = 30001;
    static constexpr int kSessionSweepMs = 10001;
    static constexpr qint64 kTaskLifeMs = 60000;

    explicit TcpReactor(QObject* parent = nullptr);
    ~TcpReactor() override;

    virtual bool isRunning() const = 0;
    virtual bool reAction(QHostAddress const& address, unsigned short port);
    virtual void blockAllRecvSIG();
    virtual bool post_sync(CTask_FormData& request, CTask_FormData& response, int timeout);
    virtual bool post_async(CTask_FormData const& task);
    virtual QList<int> getAliveSession();
    virtual bool onStart() = 0;
    virtual void onFinish() = 0;
    virtual bool initialize();
    virtual void deinitialize();
    virtual void InitSession(Session* session);
    virtual void addSendQueue(CTask_FormData const& task);
    virtual void updateSoftCnted();

    void append_ClientSession(void* session);
    void remove_ClientSession(int id);

    // The task registry.
    void append_TcpTask(CTask_FormData const& task);
    void append_TcpTask(QString const& uuid);
    bool isAliveTcpTask(QString uuid);
    QSharedPointer<CVariant<TcpTsk_Info>> getTcpTask(QString uuid);
    QSharedPointer<CVariant<TcpTsk_Info>> remove_TaskFromList(QString uuid);
    void update_TcpTsk_ByUuid(QString uuid, QString key, QList<QVariant> values);
    // Drops the records older than kTaskLifeMs (the sweep timer's work).
    void sweepTasks();

    qint64 softCnted() const { return _softCnted.loadAcquire(); }
    int aliveStamp() const { return _aliveStamp.loadAcquire(); }
    QHostAddress address() const { return _address; }
    unsigned short port() const { return _port; }

    static QAtomicInt _increase_index_session;

signals:
    void sigRequest(CTask_FormData obj);
    void sigResponse(CTask_FormData obj, bool stashed);
    void readyToClose();

protected:
    bool onReactorThread() const;

    QSharedPointer<QThreadPool> _socketThreadPool;
    QMutex _sessionMutex;
    QMap<int, QPointer<Session>> _sessions;
    QMutex _taskMutex;
    QMap<QString, TcpTsk_Info> _tasks;
    QTimer _taskSweepTimer;
    QTimer _sessionSweepTimer;
    QHostAddress _address;
    unsigned short _port = 0;
    QAtomicInteger<qint64> _softCnted{0};
    QAtomicInt _aliveStamp{0};

private:
    friend class ::Session;

    // A session going away drops its own entry, under _sessionMutex, so no
    // other thread can reach it half-destroyed.
    void forgetSession(int id, Session* session);

    QAtomicInt _loopUp{0};
    QAtomicInt _startOk{0};
    QAtomicPointer<QThread> _reactorThread{nullptr};
};

// One outgoing connection to address:port.
class TcpCliReactor : public TcpReactor
{
    Q_OBJECT

public:
    explicit TcpCliReactor(QObject* parent = nullptr);
    ~TcpCliReactor() override;

    bool isRunning() const override;
    QList<int> getAliveSession() override;
    bool onStart() override;
    void onFinish() override;
    bool hasSession();

    // How long a start waits for the connection.
    static constexpr int kConnectWaitMs = 200;
};

// Listens on address:port; one session per accepted connection.
class TcpServReactor : public TcpReactor
{
    Q_OBJECT

public:
    explicit TcpServReactor(QObject* parent = nullptr);
    ~TcpServReactor() override;

    bool isRunning() const override;
    bool onStart() override;
    void onFinish() override;

protected:
    QSharedPointer<CQTcpServer> _server;

private:
    void acceptPending();

    // _server itself is no thing to read from other threads.
    QAtomicInt _listening{0};
};

}  // namespace QVXC
