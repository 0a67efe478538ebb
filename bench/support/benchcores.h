#pragma once

// The cores a bench may run on, so that it can say when it was not pinned as
// its goal asks (`taskset -c`).

#include <sched.h>

namespace benchsupport {

inline int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
}

// Pins one thread of this process (0: the calling one) to `cores`; nothing
// for an empty list. False when refused.
template <class Cores>
bool pinThread(pid_t tid, const Cores& cores)
{
    if (cores.isEmpty())
        return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cores)
        CPU_SET(c, &set);
    return sched_setaffinity(tid, sizeof set, &set) == 0;
}

}  // namespace benchsupport
