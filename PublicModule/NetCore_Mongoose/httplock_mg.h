#pragma once

#include <QtCore/QMutex>

// Holds a mutex that its holders keep only for moments (a queue's append or
// take, a list's swap): it is tried a little before the thread sleeps on
// it, so finding it taken costs neither side a system call.
class HttpSpinLocker_MG
{
public:
    explicit HttpSpinLocker_MG(QMutex* mutex)
        : _mutex(mutex)
    {
        lock();
    }
    ~HttpSpinLocker_MG()
    {
        if (_locked)
            _mutex->unlock();
    }
    HttpSpinLocker_MG(const HttpSpinLocker_MG&) = delete;
    HttpSpinLocker_MG& operator=(const HttpSpinLocker_MG&) = delete;

    void lock()
    {
        for (int i = 0; i < kTries; ++i) {
            if (_mutex->tryLock()) {
                _locked = true;
                return;
            }
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        _mutex->lock();
        _locked = true;
    }
    void unlock()
    {
        _mutex->unlock();
        _locked = false;
    }

private:
    // About a microsecond or two of tries.
    static constexpr int kTries = 64;

    QMutex* _mutex;
    bool _locked = false;
};
