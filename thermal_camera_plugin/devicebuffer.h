#pragma once

// Little-endian fields of the device blocks, read and written at byte offsets,
// and the log category of the plug-in.

#include <QtCore/QLoggingCategory>
#include <QtCore/QtEndian>

#include <cstdint>
#include <cstring>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcIrvanta)

// A zeroed device block; every access checks its offset.
class DeviceBlock
{
public:
    explicit DeviceBlock(std::size_t size) : _bytes(size, 0) {}

    std::uint8_t* data() { return _bytes.data(); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(_bytes.size()); }

    template <typename T>
    void put(std::size_t offset, T value)
    {
        if (offset + sizeof(T) <= _bytes.size())
            qToLittleEndian<T>(value, _bytes.data() + offset);
    }

    template <typename T>
    T get(std::size_t offset) const
    {
        if (offset + sizeof(T) > _bytes.size())
            return T();
        return qFromLittleEndian<T>(_bytes.data() + offset);
    }

    void putFloat(std::size_t offset, float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        put<std::uint32_t>(offset, bits);
    }

    // The size a write passes: the block's first field, as the read left it.
    std::uint32_t sizeField() const { return get<std::uint32_t>(0); }

private:
    std::vector<std::uint8_t> _bytes;
};
