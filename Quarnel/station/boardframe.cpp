/*
 * Builds the 6-byte request frames for the serial I/O board and finds 8-byte replies in the bytes
 * received from it. append first moves the unparsed rest to the front, then stores what fits. next
 * scans from the parse position and takes a reply only when head, tail and sum all match;
 * otherwise it advances one byte and counts the skip. Fewer than 8 unparsed bytes stay for the
 * next append.
 */
#include "boardframe.h"

#include <cstring>

std::uint8_t calcLRC(const std::uint8_t* data, std::uint16_t length)
{
    unsigned sum = 0;
    for (std::uint16_t i = 0; i < length; ++i)
        sum += data[i];
    // Example: a PollInputs request sums 0x5F + 0x02 + 0 + 0 = 0x61, so the frame is 5F 02 00 00
    // 61 F5.
    return static_cast<std::uint8_t>(sum & 0xFF);
}

namespace board {

std::array<std::uint8_t, kRequestSize> request(int type, int value)
{
    std::array<std::uint8_t, kRequestSize> frame{};
    frame[0] = kHead;
    frame[1] = static_cast<std::uint8_t>(type & 0xFF);
    frame[2] = static_cast<std::uint8_t>(value & 0xFF);
    frame[3] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    frame[4] = calcLRC(frame.data(), 4);
    frame[5] = kTail;
    return frame;
}

std::int32_t Reply::temperature() const
{
    const std::uint32_t raw = static_cast<std::uint32_t>(data[0]) |
                              (static_cast<std::uint32_t>(data[1]) << 8) |
                              (static_cast<std::uint32_t>(data[2]) << 16) |
                              (static_cast<std::uint32_t>(data[3]) << 24);
    std::int32_t value;
    // Copying the bits turns the unsigned word into a signed one without a signed shift
    // overflowing, so bytes FF FF FF FF give -1.
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

}  // namespace board

int BoardReplyParser::append(const std::uint8_t* data, int size)
{
    if (size <= 0)
        return 0;
    // Compacting first gives back the room held by bytes already parsed or skipped, so space()
    // grows before the copy.
    if (_position > 0)
        compact();
    const int taken = size < space() ? size : space();
    std::memcpy(_data + _length, data, static_cast<size_t>(taken));
    _length += taken;
    return taken;
}

bool BoardReplyParser::next(board::Reply* reply)
{
    while (_length - _position >= board::kReplySize) {
        const std::uint8_t* at = _data + _position;
        if (at[0] == board::kHead && at[7] == board::kTail && at[6] == calcLRC(at, 6)) {
            reply->type = at[1];
            std::memcpy(reply->data, at + 2, 4);
            _position += board::kReplySize;
            return true;
        }
        // Sliding by one byte lets a reply that follows garbage or a broken frame line up again.
        ++_position;
        ++_skipped;
    }
    return false;
}

void BoardReplyParser::compact()
{
    const int rest = _length - _position;
    if (_position > 0 && rest > 0)
        std::memmove(_data, _data + _position, static_cast<size_t>(rest));
    _length = rest;
    _position = 0;
}

void BoardReplyParser::clear()
{
    _length = 0;
    _position = 0;
}
