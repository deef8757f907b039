// Bit reader of the video planes and the prefix-coded symbols.
//
// A plane is read as consecutive little-endian 32-bit words, each consumed
// from bit 0 upward; an n-bit value's first bit is its least significant bit.
// The reader keeps a 64-bit window of the bits ahead, refilled eight bytes at
// a time, so most reads cost a mask and a shift. It is bounded: it never
// touches a byte at or past `end`; past the end it delivers zero bits. The
// 32-bit word model of the format survives in two derived answers: the first
// word a word-by-word reader would not have loaded yet (where the next plane
// of older packets starts) and whether such a reader would have had to load
// a word beyond the data (an overrun, which the plane decoder checks to stop
// a broken plane quickly). Peeking never counts as consuming.
//
// Readers are plain values owned by one decoding call; the functions below are
// inline so the working fields stay in registers inside each loop.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "video/tables.h"

struct BitReader {
    const uint8_t* start; // first byte of the plane
    const uint8_t* pos;   // next byte not yet in the window
    const uint8_t* end;   // first byte that may not be read
    uint64_t buffer;      // unconsumed bits, right-aligned; bits above count are
                          // zero or the true bits that follow
    uint32_t count;       // valid bits in buffer
    uint32_t padding;     // zero bits the window took in past end
};

// A prefix-coded value stream: one of the 16 code tables and a symbol map.
struct HuffTree {
    const uint8_t* table; // vdec_code_table(t): entry = length << 4 | code index
    uint32_t longest;     // 4..7
    uint8_t map[16];      // value delivered for each code index
};

inline void vdec_reader_init(BitReader* r, const uint8_t* start, const uint8_t* end)
{
    r->start = r->pos = start < end ? start : end;
    r->end = end;
    r->buffer = 0;
    r->count = 0;
    r->padding = 0;
}

// Tops the window up to at least 57 bits: eight bytes at once while they
// exist, byte by byte near the end, zero bytes past it.
void vdec_refill_tail(BitReader& r);

inline void vdec_refill(BitReader& r)
{
    if (r.end - r.pos >= 8) {
        uint64_t w;
        std::memcpy(&w, r.pos, 8); // the format is little-endian, as is every host we build for
        r.buffer |= w << r.count;
        r.pos += (63 - r.count) >> 3;
        r.count |= 56;
    } else {
        vdec_refill_tail(r);
    }
}

// Bits consumed since the start of the plane.
inline size_t vdec_reader_consumed(const BitReader& r)
{
    return static_cast<size_t>(r.pos - r.start) * 8 + r.padding - r.count;
}

// The first 32-bit word a word-by-word reader would not have loaded yet,
// never past end.
inline const uint8_t* vdec_reader_next_word(const BitReader& r)
{
    const size_t words = (vdec_reader_consumed(r) + 31) / 32;
    return words * 4 < static_cast<size_t>(r.end - r.start) ? r.start + words * 4 : r.end;
}

// Whether the bits consumed reach past the data (its last partial word
// counting as padded with zeros).
inline bool vdec_reader_overrun(const BitReader& r)
{
    return vdec_reader_consumed(r) > (static_cast<size_t>(r.end - r.start) + 3) / 4 * 32;
}

// The next n bits (1 <= n <= 24).
inline uint32_t read_bits(BitReader& r, unsigned n)
{
    if (r.count < n)
        vdec_refill(r);
    const uint32_t v = static_cast<uint32_t>(r.buffer) & ((1u << n) - 1);
    r.buffer >>= n;
    r.count -= n;
    return v;
}

inline uint32_t read_bit(BitReader& r)
{
    if (!r.count)
        vdec_refill(r);
    const uint32_t v = static_cast<uint32_t>(r.buffer) & 1;
    r.buffer >>= 1;
    r.count--;
    return v;
}

// One symbol (0..15): a single table lookup of tree.longest bits.
inline unsigned vdec_get_symbol(BitReader& r, const HuffTree& tree)
{
    if (r.count < tree.longest)
        vdec_refill(r);
    const unsigned entry = tree.table[r.buffer & ((1u << tree.longest) - 1)];
    const unsigned len = entry >> 4;
    r.buffer >>= len;
    r.count -= len;
    return tree.map[entry & 15];
}

// Reads a tree: table index, then the identity, an explicit list or a merge
// shuffle. An explicit list that repeats a value keeps its first occurrence
// only, so the map is always a permutation of 0..15.
void vdec_read_tree(BitReader& r, HuffTree* tree);

// Merges runs a and b of n symbols each into dst (2n symbols), one bit per
// choice until either run is used up.
void vdec_merge_runs(BitReader& r, uint8_t* dst, const uint8_t* a, const uint8_t* b, unsigned n);
