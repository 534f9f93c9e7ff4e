#pragma once
// Reads a fuzzer's bytes as a sequence of small values; past the end every value is 0, so
// any input is a whole case.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace keldor::fuzz {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::uint16_t Word() { return std::uint16_t(Byte() | Byte() << 8); }
    std::uint32_t Dword() { return std::uint32_t(Word()) | std::uint32_t(Word()) << 16; }
    float Float() {
        const std::uint32_t bits = Dword();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::size_t Left() const { return size - at; }
    const std::uint8_t* Rest() const { return data + at; }
};

}  // namespace keldor::fuzz
