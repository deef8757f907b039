// Bit reader of the video planes and the prefix-coded symbols.
//
// A plane is read as consecutive little-endian 32-bit words, each consumed
// from bit 0 upward; an n-bit value's first bit is its least significant bit.
// The reader is bounded: it never touches a byte at or past `end`. A final
// partial word is padded with zero bits; a load that finds no byte left
// delivers zero bits and sets `overrun`, which the plane decoder checks to
// stop a broken plane quickly. Peeking at the next word (for symbol lookup)
// never counts as a load.
//
// Readers are plain values owned by one decoding call; the functions below are
// inline so the four working fields stay in registers inside each loop.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "video/tables.h"

struct BitReader {
    const uint8_t* pos; // next word not yet loaded
    const uint8_t* end; // first byte that may not be read
    uint32_t buffer;    // unconsumed bits of the last loaded word, right-aligned
    uint32_t count;     // valid bits in buffer (0..31 after any read)
    uint32_t overrun;   // non-zero once a load found the data used up
};

// A prefix-coded value stream: one of the 16 code tables and a symbol map.
struct HuffTree {
    const uint8_t* table; // vdec_code_table(t): entry = length << 4 | code index
    uint32_t longest;     // 4..7
    uint8_t map[16];      // value delivered for each code index
};

inline void vdec_reader_init(BitReader* r, const uint8_t* start, const uint8_t* end)
{
    r->pos = start < end ? start : end;
    r->end = end;
    r->buffer = 0;
    r->count = 0;
    r->overrun = 0;
}

// The word at r.pos without loading it; zero bits past the end.
inline uint32_t vdec_peek_word(const BitReader& r)
{
    if (r.end - r.pos >= 4) {
        uint32_t w;
        std::memcpy(&w, r.pos, 4);
        return w; // the format is little-endian, as is every host we build for
    }
    uint32_t w = 0;
    for (ptrdiff_t i = 0; i < r.end - r.pos; i++)
        w |= static_cast<uint32_t>(r.pos[i]) << (8 * i);
    return w;
}

inline uint32_t vdec_load_word(BitReader& r)
{
    if (r.pos >= r.end) {
        r.overrun = 1;
        return 0;
    }
    uint32_t w = vdec_peek_word(r);
    r.pos = r.end - r.pos >= 4 ? r.pos + 4 : r.end;
    return w;
}

// The next n bits (1 <= n <= 16).
inline uint32_t read_bits(BitReader& r, unsigned n)
{
    uint32_t mask = (1u << n) - 1;
    if (r.count >= n) {
        uint32_t v = r.buffer & mask;
        r.buffer >>= n;
        r.count -= n;
        return v;
    }
    uint32_t w = vdec_load_word(r);
    uint32_t v = (r.buffer | w << r.count) & mask;
    r.buffer = w >> (n - r.count);
    r.count += 32 - n;
    return v;
}

inline uint32_t read_bit(BitReader& r)
{
    if (r.count) {
        uint32_t v = r.buffer & 1;
        r.buffer >>= 1;
        r.count--;
        return v;
    }
    uint32_t w = vdec_load_word(r);
    r.buffer = w >> 1;
    r.count = 31;
    return w & 1;
}

// One symbol (0..15): a single table lookup of tree.longest bits.
inline unsigned vdec_get_symbol(BitReader& r, const HuffTree& tree)
{
    uint32_t bits = r.buffer;
    if (r.count < tree.longest)
        bits |= vdec_peek_word(r) << r.count;
    unsigned entry = tree.table[bits & ((1u << tree.longest) - 1)];
    unsigned len = entry >> 4;
    if (len <= r.count) {
        r.buffer >>= len;
        r.count -= len;
    } else {
        uint32_t w = vdec_load_word(r);
        r.buffer = w >> (len - r.count);
        r.count += 32 - len;
    }
    return tree.map[entry & 15];
}

// Reads a tree: table index, then the identity, an explicit list or a merge
// shuffle. An explicit list that repeats a value keeps its first occurrence
// only, so the map is always a permutation of 0..15.
void vdec_read_tree(BitReader& r, HuffTree* tree);

// Merges runs a and b of n symbols each into dst (2n symbols), one bit per
// choice until either run is used up.
void vdec_merge_runs(BitReader& r, uint8_t* dst, const uint8_t* a, const uint8_t* b, unsigned n);
