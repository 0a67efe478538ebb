#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QAtomicInt>
#include <QtCore/QAtomicPointer>
#include <QtCore/QEventLoop>
#include <QtCore/QLoggingCategory>
#include <QtCore/QObject>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include "publictools.h"

namespace QVXC {
namespace netcore_detail {

// What a reactor's thread publishes for the other threads.
struct ReactorLoopState
{
    QAtomicInt& loopUp;
    QAtomicInt& startOk;
    QAtomicInt& aliveStamp;
    QAtomicPointer<QThread>& thread;
};

// The body of a reactor's pool thread: onStart, then an event loop that
// stamps its liveness every second until readyToClose, then onFinish.
// `started` is released once the start has succeeded or failed.
template <class Reactor>
void runReactorLoop(Reactor* reactor, QSemaphore* started, ReactorLoopState state)
{
    QEventLoop loop;
    const QMetaObject::Connection quit =
        QObject::connect(reactor, &Reactor::readyToClose, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    state.thread.storeRelease(QThread::currentThread());

    if (!reactor->onStart()) {
        state.thread.storeRelease(nullptr);
        QObject::disconnect(quit);
        started->release();
        return;
    }

    state.aliveStamp.storeRelease(curtime_qint64_2_int());
    QTimer stamp;
    stamp.setInterval(1000);
    QAtomicInt* aliveStamp = &state.aliveStamp;
    QObject::connect(&stamp, &QTimer::timeout, &loop,
                     [aliveStamp]() { aliveStamp->storeRelease(curtime_qint64_2_int()); }, Qt::QueuedConnection);
    stamp.start();
    state.loopUp.storeRelease(1);
    state.startOk.storeRelease(1);
    started->release();

    loop.exec();

    stamp.stop();
    QObject::disconnect(quit);
    reactor->onFinish();
    state.thread.storeRelease(nullptr);
    state.loopUp.storeRelease(0);
}

using LogCategory = const QLoggingCategory& (*)();

// Runs the reactor's thread on `pool` and waits until its start is decided;
// true when onStart succeeded and the loop is up.
template <class Reactor>
bool startReactorLoop(Reactor* reactor, QThreadPool* pool, ReactorLoopState state, LogCategory category)
{
    if (state.thread.loadAcquire() == QThread::currentThread()) {
        qCWarning(category) << "a reactor cannot restart itself from its own thread";
        return false;
    }
    if (state.loopUp.loadAcquire())
        return false;
    // A thread still ending after a failed start holds the pool's one
    // thread and makes the reactor look running.
    pool->waitForDone();
    if (reactor->isRunning())
        return false;

    QSemaphore started(0);
    state.startOk.storeRelease(0);
    QSemaphore* startedPtr = &started;
    QtConcurrent::run(pool, [reactor, startedPtr, state]() { runReactorLoop(reactor, startedPtr, state); });
    started.acquire(1);
    return state.startOk.loadAcquire() != 0;
}

// Ends the reactor's loop and waits for its thread.
template <class Reactor>
void stopReactorLoop(Reactor* reactor, QThreadPool* pool, ReactorLoopState state, LogCategory category)
{
    // Whether the loop is up, not the liveness stamp: a reactor thread that
    // was held up for two seconds must still be stopped.
    if (!state.loopUp.loadAcquire())
        return;
    if (state.thread.loadAcquire() == QThread::currentThread()) {
        qCWarning(category) << "a reactor cannot stop itself from its own thread";
        return;
    }
    emit reactor->readyToClose();
    if (!pool->waitForDone(-1))
        qCInfo(category) << "socketThreadPool_->waitForDone error!";
}

}  // namespace netcore_detail
}  // namespace QVXC
