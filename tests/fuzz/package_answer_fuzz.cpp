// Reads an arbitrary update-server answer once whole and once cut into
// pieces chosen by the first byte. Both readings must end the same way with
// the same body; a body is never longer than the answer, and a failed
// reading always says why. Nothing may crash, overrun or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>

#include "packagefetch.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Reading
{
    packagefetch::AnswerReader::State state;
    int status;
    QByteArray body;
    bool saysWhy;
};

Reading read(const QByteArray& answer, int piece, bool peerCloses)
{
    QByteArray body;
    packagefetch::AnswerReader reader([&body](const QByteArray& bytes) {
        body += bytes;
        return true;
    });
    for (int at = 0; at < answer.size(); at += piece)
        reader.feed(answer.mid(at, piece));
    if (peerCloses)
        reader.closed();
    check(reader.bodyBytes() == body.size());
    return {reader.state(), reader.status(), body, !reader.problem().isEmpty()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 256 * 1024)
        return 0;
    const int piece = 1 + (data[0] & 0x3f);
    const bool peerCloses = (data[0] & 0x40) != 0;
    const QByteArray answer(reinterpret_cast<const char*>(data + 1), int(size - 1));

    const Reading whole = read(answer, qMax(1, answer.size()), peerCloses);
    const Reading cut = read(answer, piece, peerCloses);
    check(whole.state == cut.state);
    check(whole.status == cut.status);
    check(whole.body == cut.body);
    check(whole.body.size() <= answer.size());
    check(whole.saysWhy == (whole.state == packagefetch::AnswerReader::Failed));
    check(whole.status == 0 || (whole.status >= 100 && whole.status <= 999));
    return 0;
}
