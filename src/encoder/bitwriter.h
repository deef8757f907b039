// Bit writer matching the decoders' bit reader: values are packed into
// little-endian 32-bit words from bit 0 upward, a value's first bit being its
// least significant bit. Used by the encoders and by tests that assemble
// bitstreams by hand.
#pragma once
#include <cstdint>
#include <vector>

class BitWriter {
public:
    // Appends the low n bits of value (0 <= n <= 32), least significant first.
    void put(uint32_t value, unsigned n)
    {
        if (n == 0)
            return;
        if (n < 32)
            value &= (1u << n) - 1;
        acc_ |= static_cast<uint64_t>(value) << fill_;
        fill_ += n;
        bits_ += n;
        while (fill_ >= 32) {
            flush_word(static_cast<uint32_t>(acc_));
            acc_ >>= 32;
            fill_ -= 32;
        }
    }
    void put_bit(unsigned bit) { put(bit & 1u, 1); }

    // Appends a code whose bits are given in reading order as a string such
    // as "1001" (the first character is read first).
    void put_code(const char* bits)
    {
        for (; *bits; bits++)
            put_bit(*bits == '1');
    }

    // Bits written so far.
    uint64_t bit_count() const { return bits_; }

    // Pads the last word with zero bits and returns the bytes: a whole number
    // of 32-bit words, as a plane of a video packet must be.
    std::vector<uint8_t> finish_words()
    {
        if (fill_ > 0) {
            flush_word(static_cast<uint32_t>(acc_));
            acc_ = 0;
            fill_ = 0;
        }
        return bytes_;
    }

    // Pads to the next byte only (for byte-aligned containers such as audio
    // blocks that end mid-word).
    std::vector<uint8_t> finish_bytes()
    {
        std::vector<uint8_t> out = bytes_;
        for (unsigned i = 0; i < fill_; i += 8)
            out.push_back(static_cast<uint8_t>(acc_ >> i));
        return out;
    }

private:
    void flush_word(uint32_t w)
    {
        for (int i = 0; i < 4; i++)
            bytes_.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }

    std::vector<uint8_t> bytes_;
    uint64_t acc_ = 0;
    unsigned fill_ = 0;
    uint64_t bits_ = 0;
};
