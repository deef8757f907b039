/*
 * Picks the per-bundle code by ranking the 16 symbols by falling frequency, then trying each
 * allowed table with every allowed symbol map. The maps are the identity (table 0 only), explicit
 * lists of 1 to 8 leading symbols, and rank-driven shuffles of depth 0 to 3. Each candidate costs
 * its header bits plus the frequency-weighted code lengths, and the cheapest is stored with
 * finish(). Header gathers the tree's bits first-in at bit 0, and venc_put_tree writes them back
 * out.
 */
#include "encoder/trees.h"

#include "video/tables.h"

#include <algorithm>

namespace {

// n must stay below 32 for the mask shift; callers use at most 4. The worst header fits in 64
// bits: a depth-3 shuffle needs 4+1+2 bits, 8 pair bits, and merges of at most 12, 14 and 15 bits,
// 56 in all.
struct Header {
    uint64_t bits = 0;
    unsigned count = 0;
    void put(uint32_t v, unsigned n)
    {
        bits |= static_cast<uint64_t>(v & ((1u << n) - 1)) << count;
        count += n;
    }
};

// map[i] is the symbol at code index i, so this inverts it: code_of and length are indexed by
// symbol.
void finish(TreeCode& t, unsigned table, unsigned form, const uint8_t map[16], const Header& h)
{
    t.table = static_cast<uint8_t>(table);
    t.form = static_cast<uint8_t>(form);
    for (unsigned i = 0; i < 16; i++) {
        t.code_of[map[i]] = static_cast<uint8_t>(i);
        t.length[map[i]] = VIDEO_CODE_LENGTHS[table][i];
    }
    t.header = h.bits;
    t.header_bits = h.count;
}

// The map a shuffle of the given depth yields when every pair and merge
// decision follows rank (lower rank first), with the decision bits.
void shuffle(const uint8_t rank[16], unsigned depth, uint8_t map[16], Header* h)
{
    // One decision bit per pair, 1 when the odd symbol ranks better. With ranks 5 and 2 for
    // symbols 0 and 1, the bit is 1 and the run is {1, 0}.
    uint8_t runs[2][16];
    for (unsigned i = 0; i < 16; i += 2) {
        const unsigned swap = rank[i + 1] < rank[i];
        h->put(swap, 1);
        runs[0][i] = static_cast<uint8_t>(i + swap);
        runs[0][i + 1] = static_cast<uint8_t>(i + 1 - swap);
    }
    unsigned cur = 0;
    // Each level merges runs of len into runs of 2len, alternating between the two buffers. Only
    // comparisons emit bits; tail copies emit none. Depth 3 yields one fully rank-sorted run of
    // 16.
    for (unsigned level = 1, len = 2; level <= depth; level++, len *= 2) {
        for (unsigned i = 0; i < 16; i += 2 * len) {
            const uint8_t* a = runs[cur] + i;
            const uint8_t* b = a + len;
            uint8_t* dst = runs[cur ^ 1] + i;
            unsigned ia = 0, ib = 0, o = 0;
            while (ia < len && ib < len) {
                const unsigned take_b = rank[b[ib]] < rank[a[ia]];
                h->put(take_b, 1);
                dst[o++] = take_b ? b[ib++] : a[ia++];
            }
            while (ia < len)
                dst[o++] = a[ia++];
            while (ib < len)
                dst[o++] = b[ib++];
        }
        // After the flip runs[cur] holds the newest runs, which is what the copy below takes.
        cur ^= 1;
    }
    std::copy(runs[cur], runs[cur] + 16, map);
}

uint64_t body_cost(unsigned table, const uint8_t map[16], const uint32_t freq[16])
{
    uint64_t bits = 0;
    for (unsigned i = 0; i < 16; i++)
        bits += static_cast<uint64_t>(freq[map[i]]) * VIDEO_CODE_LENGTHS[table][i];
    return bits;
}

} // namespace

// The same sum consider() uses inside venc_choose_tree, but over a finished tree's per-symbol
// lengths.
uint64_t venc_tree_cost(const TreeCode& tree, const uint32_t freq[16])
{
    uint64_t bits = tree.header_bits;
    for (unsigned s = 0; s < 16; s++)
        bits += static_cast<uint64_t>(freq[s]) * tree.length[s];
    return bits;
}

TreeCode venc_choose_tree(const uint32_t freq[16], const TreeForce& force)
{
    // Every table's lengths grow with the code index, so the best map puts
    // the symbols in order of falling frequency.
    uint8_t order[16], rank[16];
    for (unsigned i = 0; i < 16; i++)
        order[i] = static_cast<uint8_t>(i);
    // The sort is stable, so equal counts keep symbol order. rank[s] is s's place in that order, 0
    // for the most frequent.
    std::stable_sort(order, order + 16, [&](uint8_t a, uint8_t b) { return freq[a] > freq[b]; });
    for (unsigned i = 0; i < 16; i++)
        rank[order[i]] = static_cast<uint8_t>(i);

    TreeCode best;
    uint64_t best_cost = ~0ull;
    auto consider = [&](unsigned table, unsigned form, const uint8_t map[16], const Header& h) {
        const uint64_t cost = h.count + body_cost(table, map, freq);
        // The comparison is strict, so at equal cost the earlier candidate stays.
        if (cost < best_cost) {
            best_cost = cost;
            finish(best, table, form, map, h);
        }
    };
    for (unsigned table = 0; table < 16; table++) {
        if (force.table >= 0 && static_cast<unsigned>(force.table) != table)
            continue;
        if (table == 0) {
            // A forced other form skips table 0 unless the table itself was forced to 0. The
            // header is just the 4-bit table number 0.
            if (force.form >= 0 && force.form != TREE_IDENTITY && force.table < 0)
                continue;
            uint8_t map[16];
            for (unsigned i = 0; i < 16; i++)
                map[i] = static_cast<uint8_t>(i);
            Header h;
            h.put(0, 4);
            consider(0, TREE_IDENTITY, map, h);
            continue;
        }
        if (force.form < 0 || force.form == TREE_LIST) {
            // n+1 symbols are listed at 4 bits each after table, flag 1 and n. For n=2 that is
            // 4+1+3+12 = 20 bits. Unlisted symbols follow in ascending order.
            for (unsigned n = 0; n < 8; n++) {
                if (force.depth >= 0 && static_cast<unsigned>(force.depth) != n)
                    continue;
                uint8_t map[16];
                bool listed[16] = {};
                Header h;
                h.put(table, 4);
                h.put(1, 1);
                h.put(n, 3);
                for (unsigned i = 0; i <= n; i++) {
                    map[i] = order[i];
                    listed[order[i]] = true;
                    h.put(order[i], 4);
                }
                unsigned o = n + 1;
                for (unsigned v = 0; v < 16; v++)
                    if (!listed[v])
                        map[o++] = static_cast<uint8_t>(v);
                consider(table, TREE_LIST, map, h);
            }
        }
        if (force.form < 0 || force.form == TREE_SHUFFLE) {
            for (unsigned depth = 0; depth < 4; depth++) {
                if (force.depth >= 0 && static_cast<unsigned>(force.depth) != depth)
                    continue;
                uint8_t map[16];
                Header h;
                h.put(table, 4);
                h.put(0, 1);
                h.put(depth, 2);
                shuffle(rank, depth, map, &h);
                consider(table, TREE_SHUFFLE, map, h);
            }
        }
    }
    return best;
}

void venc_put_tree(BitWriter& w, const TreeCode& tree)
{
    // The low 32 bits go first, then the rest, keeping bit order across the split.
    w.put(static_cast<uint32_t>(tree.header), tree.header_bits > 32 ? 32 : tree.header_bits);
    if (tree.header_bits > 32)
        w.put(static_cast<uint32_t>(tree.header >> 32), tree.header_bits - 32);
}
