// A short, fixed-capacity list of bits for one block's directly coded items,
// kept apart from the plane's bit writer until the block is chosen. Also used
// with a null store to count bits.
#pragma once
#include "encoder/bitwriter.h"

#include <cstdint>

class BitList {
public:
    static constexpr unsigned CAPACITY = 2048; // above any block's direct bits (about 1300 at most)

    void clear() { count_ = 0; }
    unsigned size() const { return count_; }

    void put(uint32_t value, unsigned n)
    {
        if (n == 0)
            return;
        if (n < 32)
            value &= (1u << n) - 1;
        const unsigned shift = count_ & 63;
        uint64_t& word = words_[count_ >> 6];
        word = (word & ((1ull << shift) - 1)) | static_cast<uint64_t>(value) << shift;
        if (shift + n > 64)
            words_[(count_ >> 6) + 1] = value >> (64 - shift);
        count_ += n;
    }
    void put_bit(unsigned bit) { put(bit, 1); }

    // The n bits (n <= 32) starting at bit pos, first bit least significant.
    uint32_t bits_at(unsigned pos, unsigned n) const
    {
        uint32_t v = 0;
        for (unsigned i = 0; i < n && pos + i < count_; i++)
            v |= static_cast<uint32_t>((words_[(pos + i) >> 6] >> ((pos + i) & 63)) & 1u) << i;
        return v;
    }
    uint32_t first_bits(unsigned n) const { return bits_at(0, n); }

    void append_to(BitWriter& w) const
    {
        unsigned i = 0;
        for (; i + 32 <= count_; i += 32)
            w.put(static_cast<uint32_t>(words_[i >> 6] >> (i & 63)), 32);
        if (i < count_)
            w.put(static_cast<uint32_t>(words_[i >> 6] >> (i & 63)), count_ - i);
    }

private:
    uint64_t words_[CAPACITY / 64] = {};
    unsigned count_ = 0;
};

// Counts bits without storing them; same interface as BitList for templates.
struct BitCounter {
    unsigned bits = 0;
    void put(uint32_t, unsigned n) { bits += n; }
    void put_bit(unsigned) { bits++; }
};
