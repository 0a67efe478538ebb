// Feeds arbitrary bytes, as blkid's output, to the disk-uuid parser of the
// device identity: no crash, no hang, and the uuid never holds a blank.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>

#include "publictools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString uuid = diskuuid_from_blkid(bytes);
    if (uuid.contains(QLatin1Char(' ')) || uuid.contains(QLatin1Char('\n')))
        std::abort();
    return 0;
}
