// Feeds arbitrary datagrams, raw and zero-padded to the listener's 2048
// bytes, to the controller endpoint's reader and reads every text field the
// controller logs.
#include <cstddef>
#include <cstdint>

#include <QtCore/QByteArray>

#include "gvcp_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (const QByteArray& datagram : {raw, raw.leftJustified(2048, '\0', true)}) {
        const gvcp::ControllerAck ack = gvcp::readControllerAck(datagram);
        if (ack.id.size() > gvcp::kIdFieldSize)
            __builtin_trap();
        if (ack.kind == gvcp::ControllerAck::kDiscoverAck) {
            (void)gvcp::fieldText(ack.discover.model);
            (void)gvcp::fieldText(ack.discover.deviceName);
            (void)gvcp::dotted(ack.discover.requesterIp);
        }
    }
    return 0;
}
