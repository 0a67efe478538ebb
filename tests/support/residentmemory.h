#pragma once

#include <unistd.h>

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QtGlobal>

#ifdef __SANITIZE_ADDRESS__
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" size_t __sanitizer_get_heap_size();
#endif

namespace qntest {

// Resident memory of this process, in bytes; -1 when unreadable. Under the
// address sanitizer freed blocks stay in its quarantine (up to 256 MiB,
// touched, so resident): there the heap it holds but the program does not
// is left out.
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return -1;
    const qint64 resident = fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE);
#ifdef __SANITIZE_ADDRESS__
    return resident - qint64(__sanitizer_get_heap_size() - __sanitizer_get_current_allocated_bytes());
#else
    return resident;
#endif
}

}  // namespace qntest
