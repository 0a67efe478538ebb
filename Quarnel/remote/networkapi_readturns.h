#pragma once

#include <deque>
#include <functional>
#include <map>

#include <QtCore/QMutex>
#include <QtCore/QString>

class QThreadPool;

// The API's slow reads (record searches, production counts) taken by peer
// address in turn: each job the pool starts takes the oldest waiting read of
// the next address in the round, so a host with many searches waiting delays
// another host's by at most one read per thread, never by the whole heap.
// Every read added starts one pool task: the pool's waitForDone also waits
// for the reads.
class NetworkApiReadTurns
{
public:
    using Read = std::function<void()>;

    explicit NetworkApiReadTurns(QThreadPool* pool);

    // Any thread. Queues `read` for `peer` and starts a pool task.
    void run(const QString& peer, Read read);
    // Reads waiting for a thread, of all addresses.
    int waiting() const;

private:
    // A pool task: the next address's oldest read.
    void takeTurn();

    QThreadPool* _pool;
    mutable QMutex _lock;
    std::map<QString, std::deque<Read>> _reads;  // by peer address, under _lock
    std::deque<QString> _round;                  // addresses with reads waiting, next first
    int _waiting = 0;
};
