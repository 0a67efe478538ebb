#pragma once

#include <array>
#include <cstdint>

// The frames of the serial I/O board. To the board: 0x5F, type, value low,
// value high, sum of bytes 0-3, 0xF5. From the board: 0x5F, type, four data
// bytes, sum of bytes 0-5, 0xF5. Sums are modulo 256.

// Sum of `length` bytes modulo 256 (0 for none).
std::uint8_t calcLRC(const std::uint8_t* data, std::uint16_t length);

namespace board {

constexpr std::uint8_t kHead = 0x5F;
constexpr std::uint8_t kTail = 0xF5;
constexpr int kRequestSize = 6;
constexpr int kReplySize = 8;

// Frame types to the board; replies of types 2 to 4 answer them.
enum RequestType : std::uint8_t {
    SetOutputs = 1,    // value = output word
    PollInputs = 2,    // value 0
    ReadTemps0to7 = 3,   // value 0; answered by one type-3 reply per channel
    ReadTemps8to15 = 4,  // value 0; answered by one type-4 reply per channel
};

// Only bits 0-9 of a word travel as inputs or output echo.
constexpr int kWordMask = 0x3FF;

std::array<std::uint8_t, kRequestSize> request(int type, int value);

struct Reply
{
    std::uint8_t type = 0;
    std::uint8_t data[4] = {};

    // Type 2: the input word and the board's echo of its outputs (10 bits each).
    int inputWord() const { return data[0] | ((data[1] & 0x03) << 8); }
    int outputEcho() const { return data[2] | ((data[3] & 0x03) << 8); }
    // Types 3 and 4: one temperature channel, little-endian signed 32 bits.
    std::int32_t temperature() const;
};

}  // namespace board

// The receive side of the board link: a fixed buffer of bytes from the port
// and the search for valid 8-byte replies in it. A position that does not
// start a valid reply is skipped by one byte, so the parser lines up again
// after garbage, a broken reply or a reply split over several reads.
// No allocation, no Qt: the I/O thread and the fuzzer share it.
class BoardReplyParser
{
public:
    static constexpr int kBufferSize = 1024;

    // Room left in the buffer; callers read no more than this from the port,
    // so no received byte is ever dropped.
    int space() const { return kBufferSize - _length; }
    // Stores up to space() bytes; returns how many were stored.
    int append(const std::uint8_t* data, int size);

    // The next valid reply at or after the parse position; false when fewer
    // than 8 unparsed bytes remain (they are kept for the next read).
    bool next(board::Reply* reply);
    // Moves the unparsed rest to the front of the buffer.
    void compact();

    int pending() const { return _length - _position; }
    // Bytes skipped as not starting a valid reply, since construction.
    long long skippedBytes() const { return _skipped; }
    void clear();

private:
    std::uint8_t _data[kBufferSize] = {};
    int _length = 0;
    int _position = 0;
    long long _skipped = 0;
};
