// Frames datagrams from several senders, interleaved as the input says, the
// way the UDP reactor does, and decodes every message it completes. Each
// sender's messages must be those of its own bytes framed as one stream;
// the sender table and what it holds stay bounded; nothing may crash, overrun
// or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QtGlobal>

#include "sci_execobj.h"
#include "tcpsession.h"
#include "udpreactor.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr int kSenders = 8;  // fewer than the table holds: nothing is evicted

QHostAddress addressOf(int sender)
{
    return QHostAddress(sender < kSenders / 2 ? QStringLiteral("127.0.0.1") : QStringLiteral("::ffff:10.0.0.2"));
}

quint16 portOf(int sender)
{
    return quint16(5000 + sender % (kSenders / 2));
}

struct Framed
{
    QString head;
    QByteArray body;
};

// The messages of one sender's whole stream; false when the stream broke a
// bound, so the framer may have dropped it.
bool reference(const QByteArray& stream, QList<Framed>& out)
{
    HttpStreamFramer framer;
    framer.append(stream);
    Framed open;
    for (int steps = 0; steps < 1000000; ++steps) {
        switch (framer.next()) {
        case HttpStreamFramer::Step::NeedMore:
            return true;
        case HttpStreamFramer::Step::Overflow:
            return false;
        case HttpStreamFramer::Step::Head:
            if (framer.contentLength() > QVXC::UdpFramer::kMaxBodyBytes)
                return false;
            open = Framed{SCI_ExecObj_Recv(framer.head(), -1).head, QByteArray()};
            break;
        case HttpStreamFramer::Step::Body:
            open.body += framer.takeBody();
            break;
        case HttpStreamFramer::Step::Complete:
            out.append(open);
            open = Framed();
            break;
        }
    }
    check(false);
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;

    QVXC::UdpFramer framer;
    QMap<int, QByteArray> streams;
    QMap<int, QList<Framed>> got;

    // Records of [sender][length][bytes].
    size_t pos = 0;
    while (pos + 2 <= size) {
        const int sender = data[pos] % kSenders;
        const size_t length = qMin<size_t>(data[pos + 1] * 4u, size - pos - 2);
        const QByteArray datagram(reinterpret_cast<const char*>(data + pos + 2), int(length));
        pos += 2 + length;

        streams[sender] += datagram;
        const QList<QVXC::UdpFramer::Message> done = framer.addDatagram(addressOf(sender), portOf(sender), datagram);
        for (const QVXC::UdpFramer::Message& message : done) {
            check(message);
            check(message->getNeedLength() <= 0);
            check(message->task.peer_port == portOf(sender));
            got[sender].append(Framed{message->head, message->body});
            // Decoding, as the reactor does next.
            if (message->analysisIntegrality()) {
                const CTask_FormData record = message->getFormData();
                (void)record;
            }
        }
        check(framer.senderCount() <= kSenders);
        check(framer.heldBytes(addressOf(sender), portOf(sender))
              <= HttpStreamFramer::kMaxHeadBytes + 3 + QVXC::UdpFramer::kMaxBodyBytes + int(length));
    }

    for (auto it = streams.cbegin(); it != streams.cend(); ++it) {
        QList<Framed> expected;
        if (!reference(it.value(), expected))
            continue;
        const QList<Framed> actual = got.value(it.key());
        check(actual.size() == expected.size());
        for (int i = 0; i < actual.size(); ++i) {
            check(actual.at(i).head == expected.at(i).head);
            check(actual.at(i).body == expected.at(i).body);
        }
    }
    return 0;
}
