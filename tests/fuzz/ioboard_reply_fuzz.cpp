// Feeds a byte stream from the I/O board through the reply parser the way
// the board thread does (never more than the buffer has room for, parse,
// compact), once in reads as large as possible and once in small reads
// (sizes from the first input byte), and checks both against a plain scan:
// the same replies in the same order, every reply valid, no byte lost.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boardframe.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Found
{
    std::uint8_t type;
    std::uint8_t data[4];
    bool operator==(const Found& o) const
    {
        return type == o.type && std::memcmp(data, o.data, 4) == 0;
    }
};

struct Outcome
{
    std::vector<Found> replies;
    long long skipped = 0;
    int pending = 0;
};

// The obviously correct search: a valid reply where one starts, else one byte on.
Outcome scan(const std::uint8_t* bytes, std::size_t size)
{
    Outcome out;
    std::size_t i = 0;
    while (size - i >= 8) {
        const std::uint8_t* f = bytes + i;
        unsigned sum = 0;
        for (int k = 0; k < 6; ++k)
            sum += f[k];
        if (f[0] == 0x5F && f[7] == 0xF5 && f[6] == (sum & 0xFF)) {
            Found r{f[1], {f[2], f[3], f[4], f[5]}};
            out.replies.push_back(r);
            i += 8;
        } else {
            ++i;
            ++out.skipped;
        }
    }
    out.pending = static_cast<int>(size - i);
    return out;
}

template <typename NextSize>
Outcome feed(const std::uint8_t* bytes, std::size_t size, NextSize nextSize)
{
    BoardReplyParser parser;
    Outcome out;
    std::size_t at = 0;
    while (at < size) {
        const int room = parser.space();
        check(room >= BoardReplyParser::kBufferSize - 7);
        int want = nextSize();
        if (want > room)
            want = room;
        if (static_cast<std::size_t>(want) > size - at)
            want = static_cast<int>(size - at);
        check(parser.append(bytes + at, want) == want);
        at += static_cast<std::size_t>(want);

        board::Reply r;
        while (parser.next(&r)) {
            // What the thread reads out of a reply stays inside its fields.
            check(r.inputWord() >= 0 && r.inputWord() <= board::kWordMask);
            check(r.outputEcho() >= 0 && r.outputEcho() <= board::kWordMask);
            Found f{r.type, {r.data[0], r.data[1], r.data[2], r.data[3]}};
            out.replies.push_back(f);
        }
        parser.compact();
        check(parser.pending() < board::kReplySize);
    }
    out.skipped = parser.skippedBytes();
    out.pending = parser.pending();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned seed = data[0];
    const std::uint8_t* stream = data + 1;
    const std::size_t length = size - 1;

    const Outcome reference = scan(stream, length);
    const Outcome large = feed(stream, length, [] { return BoardReplyParser::kBufferSize; });
    unsigned state = seed * 2654435761u + 1;
    const Outcome small = feed(stream, length, [&state] {
        state = state * 1103515245u + 12345u;
        return 1 + static_cast<int>((state >> 16) % 24);
    });

    for (const Outcome* o : {&large, &small}) {
        check(o->replies == reference.replies);
        check(o->skipped == reference.skipped);
        check(o->pending == reference.pending);
        check(static_cast<long long>(o->replies.size()) * 8 + o->skipped + o->pending ==
              static_cast<long long>(length));
    }

    // Requests the station builds are valid frames of their own.
    const auto request = board::request(seed, static_cast<int>(length * 7919u));
    check(request[0] == board::kHead && request[5] == board::kTail);
    check(request[4] == calcLRC(request.data(), 4));
    return 0;
}
