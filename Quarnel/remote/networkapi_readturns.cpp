/*
 * Reads queue in per-peer lanes, and each peer with reads waiting is listed once in a round; every
 * `run` starts one pool task, and each task takes the oldest read of the round's front peer. A
 * peer with more reads goes to the back, so two peers with three and one reads run A, B, A, A.
 */
#include "networkapi_readturns.h"

#include <utility>

#include <QtCore/QMutexLocker>
#include <QtCore/QThreadPool>

NetworkApiReadTurns::NetworkApiReadTurns(QThreadPool* pool) : _pool(pool) {}

void NetworkApiReadTurns::run(const QString& peer, Read read)
{
    {
        QMutexLocker lock(&_lock);
        std::deque<Read>& reads = _reads[peer];
        // A peer enters the round only when its lane was empty.
        if (reads.empty())
            _round.push_back(peer);
        reads.push_back(std::move(read));
        ++_waiting;
    }
    _pool->start([this] { takeTurn(); });
}

int NetworkApiReadTurns::waiting() const
{
    QMutexLocker lock(&_lock);
    return _waiting;
}

void NetworkApiReadTurns::takeTurn()
{
    Read read;
    {
        QMutexLocker lock(&_lock);
        // One task per read added: there is always one waiting here.
        if (_round.empty())
            return;
        const QString peer = _round.front();
        _round.pop_front();
        auto lane = _reads.find(peer);
        read = std::move(lane->second.front());
        lane->second.pop_front();
        if (lane->second.empty())
            _reads.erase(lane);
        else
            _round.push_back(peer);  // its next read waits for the others' turns
        --_waiting;
    }
    // Outside the lock, so other tasks take their turns while this read runs.
    read();
}
