#pragma once

#include <QtCore/QAtomicInt>
#include <QtCore/QFuture>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThreadPool>
#include <QtNetwork/QHostAddress>

#include <functional>

#include "tcptaskformdata.h"

namespace QVXC {
class TcpReactor;
}

// The reactor kind of a business class; any other value gives no reactor,
// hence the fixed underlying type.
enum QVXT_TYPE : int
{
    QVXT_SERVER = 0,
    QVXT_CLIENT = 1,
};

// Base of the business classes on the TCP stack: URL handlers filled by the
// derived constructor, one reactor started in one of four connection modes.
class HttpManager : public QObject
{
    Q_OBJECT

public:
    explicit HttpManager(QVXT_TYPE type);
    ~HttpManager() override;

    // Modes: 1 both handlers on this object's thread; 2 requests on the
    // reactor thread; 3 requests on three workers, responses not dispatched;
    // 4 one handler per URL at a time (503 otherwise), responses on the
    // reactor thread.
    virtual bool startReactor(QHostAddress const& address, unsigned short port, int mode);
    virtual void callback_immediately(CTask_FormData const& request, int status, QString msg);
    // Any thread.
    void sendAsync(CTask_FormData const& task);
    void Reload_Future_Workfunc(bool stopOnly);

    // The current reactor (may be null); a strong reference, safe to use
    // while another thread replaces it.
    QSharedPointer<QVXC::TcpReactor> reactor() const;

signals:
    void readyToClose();
    void new_message_arrive();

public slots:
    virtual void SlotRecvResponse(CTask_FormData task, bool stashed);
    virtual void SlotRecvRequest(CTask_FormData task);
    virtual void SlotRecvRequest_Pre_ThreadMold2(CTask_FormData task);
    virtual void SlotRecvRequest_ThreadMold2(CTask_FormData task);

protected:
    // Disconnects and releases the reactor and stops the worker loops. A
    // derived class whose handlers use its own members calls it first in its
    // destructor: handlers of modes 2-4 run on other threads, and would
    // otherwise be called while those members are being destroyed.
    void stopReactor();

    QSharedPointer<QVXC::TcpReactor> reactor_;
    QVXT_TYPE type_;
    QMap<QString, std::function<void(CTask_FormData)>> urlHandlers_;
    mutable QMutex mutex_;
    QList<CTask_FormData> taskQueue_;
    QList<QFuture<void>> workFutures_;
    QSharedPointer<QThreadPool> workPool_;
    QStringList workingUrls_;

private:
    void workerLoop();
    void workerStep();
    void queueRequest(CTask_FormData task);
    // Drops the current reactor; returns it so the caller releases it
    // outside the lock.
    QSharedPointer<QVXC::TcpReactor> takeReactor();

    // Guards `reactor_`: senders on other threads copy it under this lock.
    mutable QMutex reactorMutex_;
    // Set while the worker loops are being stopped, so a loop that has not
    // reached its event loop yet does not wait for a signal already gone.
    QAtomicInt workStop_{0};
};
