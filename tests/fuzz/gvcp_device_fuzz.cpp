// Feeds arbitrary datagrams, raw and zero-padded to the listener's 2048
// bytes, to the device endpoint's reader: nothing may read past the datagram
// or its fields.
#include <cstddef>
#include <cstdint>

#include <QtCore/QByteArray>

#include "gvcp_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (const QByteArray& datagram : {raw, raw.leftJustified(2048, '\0', true)}) {
        const gvcp::DeviceCommand cmd = gvcp::readDeviceCommand(datagram);
        if (cmd.kind == gvcp::DeviceCommand::kForceIp) {
            (void)gvcp::dotted(cmd.forceIp.ip);
            (void)gvcp::dotted(cmd.forceIp.mask);
            if (cmd.id.size() > gvcp::kIdFieldSize)
                __builtin_trap();
        }
    }
    return 0;
}
