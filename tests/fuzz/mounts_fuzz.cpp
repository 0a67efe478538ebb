// Feeds arbitrary bytes to the mount-table parser and the disk-of-partition
// rule of the USB-stick monitor: no crash, no hang, and a partition's disk is
// never longer than the partition's name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>

#include "diskmanager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QList<MountEntry> table = diskinfo::parseMountTable(bytes);
    for (const MountEntry& entry : table) {
        if (entry.device.isEmpty() || entry.mountPoint.isEmpty())
            std::abort();
        const QString disk = diskinfo::diskOfPartition(entry.device);
        if (disk.size() > entry.device.size() || !entry.device.startsWith(disk))
            std::abort();
    }
    (void)diskinfo::diskOfPartition(diskinfo::rootDevice(table));
    return 0;
}
