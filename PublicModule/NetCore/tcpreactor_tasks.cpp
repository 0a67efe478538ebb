/*
 * Keeps the reactor's task registry, a map from uuid to TcpTsk_Info under _taskMutex, which
 * sessions fill while a message arrives and empty when it is delivered or ages out. Each method
 * holds the mutex for all of its map access. Every timestamp comes from registryNow, so the sweep
 * and the stamps share one clock.
 */
#include "tcpreactor.h"

#include "stationclock.h"

namespace QVXC {

namespace {

// The registry's clock: tests set it to walk records through their life.
qint64 registryNow()
{
    return StationClock::currentMSecsSinceEpoch();
}

}  // namespace

void TcpReactor::append_TcpTask(CTask_FormData const& task)
{
    // An empty uuid is never registered, so lookups with an empty key always miss.
    if (task.uuid.isEmpty())
        return;
    TcpTsk_Info info(task.uuid);
    info.create_timing = registryNow();
    info.url = task.url;
    QMutexLocker locker(&_taskMutex);
    // insert replaces any record with the same uuid, restarting its age and counters.
    _tasks.insert(task.uuid, info);
}

void TcpReactor::append_TcpTask(QString const& uuid)
{
    if (uuid.isEmpty())
        return;
    TcpTsk_Info info(uuid);
    info.create_timing = registryNow();
    // With no task at hand, the uuid also stands in as the url.
    info.url = uuid;
    QMutexLocker locker(&_taskMutex);
    _tasks.insert(uuid, info);
}

bool TcpReactor::isAliveTcpTask(QString uuid)
{
    QMutexLocker locker(&_taskMutex);
    return _tasks.contains(uuid);
}

QSharedPointer<CVariant<TcpTsk_Info>> TcpReactor::getTcpTask(QString uuid)
{
    // An unknown uuid yields an empty box, never a null pointer, so callers can dereference the
    // result without checking.
    auto box = QSharedPointer<CVariant<TcpTsk_Info>>::create();
    QMutexLocker locker(&_taskMutex);
    auto it = _tasks.constFind(uuid);
    if (it != _tasks.cend())
        box->setValue(it.value());
    return box;
}

QSharedPointer<CVariant<TcpTsk_Info>> TcpReactor::remove_TaskFromList(QString uuid)
{
    auto box = QSharedPointer<CVariant<TcpTsk_Info>>::create();
    QMutexLocker locker(&_taskMutex);
    auto it = _tasks.find(uuid);
    if (it == _tasks.end())
        return box;
    // The record is copied out before erase, because erase invalidates the iterator.
    TcpTsk_Info info = it.value();
    _tasks.erase(it);
    info.finishact_timing = registryNow();
    box->setValue(info);
    return box;
}

void TcpReactor::update_TcpTsk_ByUuid(QString uuid, QString key, QList<QVariant> values)
{
    QMutexLocker locker(&_taskMutex);
    auto it = _tasks.find(uuid);
    if (it == _tasks.end())
        return;
    TcpTsk_Info& info = it.value();
    if (key == QLatin1String("tskup_firstrecv_timing")) {
        info.firstrecv_timing = registryNow();
        // The first receipt sets the counter to 1. Later pieces add to it through
        // tskup_recv_times. Any other key is ignored.
        info.recv_times.storeRelease(1);
    } else if (key == QLatin1String("tskup_recv_times")) {
        info.recv_times.fetchAndAddOrdered(1);
    } else if (key == QLatin1String("tskup_finishrecv_timing")) {
        info.finishrecv_timing = registryNow();
    } else if (key == QLatin1String("tskup_chg_recvpacklength")) {
        info.tskup_chg_recvpacklength(values);
    } else if (key == QLatin1String("tskup_finishact_timing")) {
        info.finishact_timing = registryNow();
    }
}

void TcpReactor::sweepTasks()
{
    // now is read once, before the lock, so every record is judged against the same instant.
    const qint64 now = registryNow();
    QMutexLocker locker(&_taskMutex);
    for (auto it = _tasks.begin(); it != _tasks.end();) {
        // Example: a record created at 1000 and swept at 61001 is 60001 ms old, more than 60000,
        // so it is dropped. At exactly 61000 it is kept.
        if (now - it.value().create_timing > kTaskLifeMs)
            it = _tasks.erase(it);
        else
            ++it;
    }
}

}  // namespace QVXC
