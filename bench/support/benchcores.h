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

}  // namespace benchsupport
