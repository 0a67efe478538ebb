// Frames an arbitrary byte stream into HTTP/1.1 messages the way a TCP
// session does, once whole and once cut into pieces chosen by the first
// byte. Both must give the same messages; every body must have exactly the
// length its head announces, as the message reader counts it; nothing may
// crash, overrun or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QtGlobal>

#include "sci_execobj.h"
#include "tcpsession.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Message
{
    QByteArray head;
    QByteArray body;
};

struct Result
{
    QList<Message> messages;
    bool overflow = false;
    bool inBody = false;
    int need = 0;
};

void drain(HttpStreamFramer& framer, Result& result, Message& open)
{
    for (int steps = 0; steps < 1000000; ++steps) {
        const HttpStreamFramer::Step step = framer.next();
        switch (step) {
        case HttpStreamFramer::Step::NeedMore:
            // Nothing complete is left; what waits is bounded.
            if (!framer.inBody())
                check(framer.bufferedBytes() <= HttpStreamFramer::kMaxHeadBytes + 3);
            return;
        case HttpStreamFramer::Step::Overflow:
            result.overflow = true;
            return;
        case HttpStreamFramer::Step::Head: {
            open.head = framer.head();
            open.body.clear();
            const int firstEnd = open.head.indexOf("\r\n");
            check(firstEnd >= 0);
            check(open.head.left(firstEnd).contains("HTTP/1.1"));
            check(!open.head.contains("\r\n\r\n"));
            check(framer.contentLength() <= HttpStreamFramer::kMaxContentLength);
            SCI_ExecObj_Recv reader(open.head, 1);
            check(reader.content_length == framer.contentLength());
            break;
        }
        case HttpStreamFramer::Step::Body: {
            const QByteArray piece = framer.takeBody();
            check(!piece.isEmpty());
            open.body += piece;
            check(open.body.size() <= qMax(0, framer.contentLength()));
            break;
        }
        case HttpStreamFramer::Step::Complete: {
            check(open.body.size() == qMax(0, HttpStreamFramer::contentLengthOf(open.head)));
            SCI_ExecObj_Recv reader(open.head, 1);
            reader.addBody(open.body);
            check(reader.getNeedLength() <= 0);
            result.messages.append(open);
            open = Message();
            break;
        }
        }
    }
    check(false);  // a framer that never asks for more bytes hangs a session
}

Result frame(const QByteArray& stream, unsigned control)
{
    Result result;
    HttpStreamFramer framer;
    Message open;
    if (control == 0) {
        framer.append(stream);
        drain(framer, result, open);
    } else {
        // Piece sizes from a small generator seeded by the control byte:
        // single bytes, odd sizes and larger runs.
        quint32 x = control * 2654435761u + 1;
        int offset = 0;
        while (offset < stream.size() && !result.overflow) {
            x = x * 1103515245u + 12345u;
            const int size = 1 + int((x >> 16) % (control & 1 ? 7u : 1500u));
            framer.append(stream.mid(offset, size));
            offset += size;
            drain(framer, result, open);
        }
    }
    result.inBody = framer.inBody();
    result.need = framer.needLength();
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    if (size < 1)
        return 0;
    const unsigned control = data[0];
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), int(size - 1));

    const Result whole = frame(stream, 0);
    const Result pieces = frame(stream, control == 0 ? 1 : control);
    check(whole.overflow == pieces.overflow);
    check(whole.messages.size() == pieces.messages.size());
    for (int i = 0; i < whole.messages.size(); ++i) {
        check(whole.messages.at(i).head == pieces.messages.at(i).head);
        check(whole.messages.at(i).body == pieces.messages.at(i).body);
    }
    if (!whole.overflow) {
        check(whole.inBody == pieces.inBody);
        check(whole.need == pieces.need);
    }
    return 0;
}
