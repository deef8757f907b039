/*
 * Refills the bit buffer and reads a code tree's symbol map: a 4-bit table choice, then an
 * identity, a listed-first or a merge-built permutation of the 16 symbols.
 */
#include "video/bitreader.h"

void vdec_refill_tail(BitReader& r)
{
    // Appends bytes low bit first until over 56 bits are held; past the end, zero bits are counted
    // in padding instead.
    while (r.count <= 56) {
        if (r.pos < r.end)
            r.buffer |= static_cast<uint64_t>(*r.pos++) << r.count;
        else
            r.padding += 8;
        r.count += 8;
    }
}

void vdec_merge_runs(BitReader& r, uint8_t* dst, const uint8_t* a, const uint8_t* b, unsigned n)
{
    unsigned ia = 0, ib = 0;
    // A 1 bit takes from b and a 0 from a; the leftover run is copied after, so 2n bytes are
    // written.
    while (ia < n && ib < n)
        *dst++ = read_bit(r) ? b[ib++] : a[ia++];
    while (ia < n)
        *dst++ = a[ia++];
    while (ib < n)
        *dst++ = b[ib++];
}

void vdec_read_tree(BitReader& r, HuffTree* tree)
{
    unsigned t = read_bits(r, 4);
    tree->table = vdec_code_table(t);
    tree->longest = VIDEO_CODE_LONGEST[t];
    uint8_t* map = tree->map;
    if (t == 0) {
        for (unsigned i = 0; i < 16; i++)
            map[i] = static_cast<uint8_t>(i);
        return;
    }
    if (read_bit(r)) {
        unsigned n = read_bits(r, 3) + 1;
        bool seen[16] = {};
        unsigned filled = 0;
        for (unsigned i = 0; i < n; i++) {
            unsigned v = read_bits(r, 4);
            if (!seen[v]) {
                seen[v] = true;
                map[filled++] = static_cast<uint8_t>(v);
            }
        }
        // Unlisted values follow in ascending order, so the map holds all 16 and a repeated listed
        // value is not placed twice.
        for (unsigned v = 0; v < 16; v++)
            if (!seen[v])
                map[filled++] = static_cast<uint8_t>(v);
        return;
    }
    unsigned depth = read_bits(r, 2);
    uint8_t runs[2][16];
    for (unsigned i = 0; i < 16; i += 2) {
        unsigned swap = read_bit(r);
        runs[0][i] = static_cast<uint8_t>(i + swap);
        runs[0][i + 1] = static_cast<uint8_t>(i + 1 - swap);
    }
    unsigned cur = 0;
    // Each pass merges neighbouring runs of len into runs of 2·len, switching buffers; depth 3
    // ends with one run of 16.
    for (unsigned len = 2; depth > 0; depth--, len *= 2) {
        for (unsigned i = 0; i < 16; i += 2 * len)
            vdec_merge_runs(r, runs[cur ^ 1] + i, runs[cur] + i, runs[cur] + i + len, len);
        cur ^= 1;
    }
    for (unsigned i = 0; i < 16; i++)
        map[i] = runs[cur][i];
}
