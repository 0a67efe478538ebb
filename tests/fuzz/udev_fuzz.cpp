// Feeds arbitrary bytes to the udev database parser of the USB-stick monitor:
// it may not crash, and what it takes as a uuid never holds a "/".
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>

#include "diskmanager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const UPanInfo info = diskinfo::parseUdevData(bytes);
    if (info.uuid.contains(QLatin1Char('/')) || info.byPath.contains(QLatin1Char('/'))
        || info.label.contains(QLatin1Char('/')))
        std::abort();
    if (diskinfo::isSafeUuid(info.uuid)
        && (info.uuid.contains(QLatin1Char('.')) || info.uuid.contains(QLatin1Char(' '))))
        std::abort();
    (void)diskinfo::isSafeUuid(info.bus);
    return 0;
}
