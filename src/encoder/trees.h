// Choice and writing of the per-bundle prefix codes: one of the 16 code
// tables plus a symbol map (identity, explicit list or merge shuffle), picked
// to need the fewest bits for the symbols a bundle will carry.
#pragma once
#include "encoder/bitwriter.h"
#include "video/tables.h"

#include <cstdint>

enum TreeForm { TREE_IDENTITY, TREE_LIST, TREE_SHUFFLE };

struct TreeCode {
    uint8_t table = 0;
    uint8_t form = TREE_IDENTITY;
    uint8_t code_of[16];  // symbol -> code index
    uint8_t length[16];   // symbol -> code length in bits
    uint64_t header = 0;  // the tree's own bits, first bit in bit 0
    unsigned header_bits = 4;
};

// Forcing of a choice, for streams that must walk every decoder path:
// table -1 / form -1 leave the choice free; depth is the shuffle depth or
// the explicit list length - 1.
struct TreeForce {
    int table = -1;
    int form = -1;
    int depth = -1;
};

// The cheapest code for symbol counts freq (ties go to the smaller header).
TreeCode venc_choose_tree(const uint32_t freq[16], const TreeForce& force = TreeForce());

// Cost in bits of freq under a given tree, header included.
uint64_t venc_tree_cost(const TreeCode& tree, const uint32_t freq[16]);

void venc_put_tree(BitWriter& w, const TreeCode& tree);

inline void venc_put_symbol(BitWriter& w, const TreeCode& tree, unsigned symbol)
{
    w.put(VIDEO_CODE_WORDS[tree.table][tree.code_of[symbol & 15]], tree.length[symbol & 15]);
}
