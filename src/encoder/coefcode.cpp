#include "encoder/coefcode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

namespace {

enum { MODE_20, MODE_16, MODE_QUAD, MODE_SINGLE };

struct Entry {
    uint8_t index;
    uint8_t mode;
    bool dead;
};

// The decoder's group list: singles are inserted at the front, splits are
// appended at the end. 64 front slots and 9 back slots always suffice.
struct GroupList {
    Entry e[80];
    unsigned front = 64, end = 64;
    void push(uint8_t index, uint8_t mode) { e[end++] = {index, mode, false}; }
    void push_front(uint8_t index, uint8_t mode) { e[--front] = {index, mode, false}; }
};

unsigned group_size(unsigned mode) { return mode == MODE_20 ? 20 : mode == MODE_16 ? 16 : mode == MODE_QUAD ? 4 : 1; }

// Replays the list walk over magnitudes mag[] (coding order). At each level,
// on_value(index, level) is called for a coefficient that becomes significant
// and before_level(level) runs first (residue refinement). Returns false as
// soon as stop() says so.
template <class Sink, class OnValue, class BeforeLevel, class Stop>
void walk(Sink& out, GroupList& list, const uint32_t mag[64], int top, OnValue on_value, BeforeLevel before_level,
          Stop stop)
{
    // Every group but a single starts on a quad: group maxima come from the
    // sixteen quad maxima.
    uint32_t quad_max[16];
    for (unsigned q = 0; q < 16; q++)
        quad_max[q] = std::max(std::max(mag[4 * q], mag[4 * q + 1]), std::max(mag[4 * q + 2], mag[4 * q + 3]));
    for (int level = top; level >= 0; level--) {
        const uint32_t thr = 1u << level;
        before_level(level);
        if (stop())
            return;
        // Bit q: quad q holds a value at or above this level's threshold.
        uint32_t quads = 0;
        for (unsigned q = 0; q < 16; q++)
            quads |= static_cast<uint32_t>(quad_max[q] >= thr) << q;
        auto significant = [&](unsigned c, unsigned n) {
            if (n == 1)
                return mag[c] >= thr;
            const uint32_t span = ((1u << ((c + n) / 4)) - 1) & ~((1u << (c / 4)) - 1);
            return (quads & span) != 0;
        };
        auto quad = [&](unsigned c) {
            for (unsigned k = 0; k < 4; k++) {
                if (mag[c + k] >= thr) {
                    out.put_bit(0);
                    on_value(c + k, level);
                    if (stop())
                        return false;
                } else {
                    out.put_bit(1);
                    list.push_front(static_cast<uint8_t>(c + k), MODE_SINGLE);
                }
            }
            return true;
        };
        for (unsigned i = list.front; i < list.end; i++) {
            for (;;) {
                Entry& en = list.e[i];
                if (en.dead)
                    break;
                const unsigned c = en.index;
                const bool sig = significant(c, group_size(en.mode));
                out.put_bit(sig);
                if (!sig)
                    break;
                if (en.mode == MODE_20) {
                    en.index = static_cast<uint8_t>(c + 4);
                    en.mode = MODE_16;
                    if (!quad(c))
                        return;
                    continue;
                }
                if (en.mode == MODE_16) {
                    en.mode = MODE_QUAD;
                    list.push(static_cast<uint8_t>(c + 4), MODE_QUAD);
                    list.push(static_cast<uint8_t>(c + 8), MODE_QUAD);
                    list.push(static_cast<uint8_t>(c + 12), MODE_QUAD);
                    continue;
                }
                en.dead = true;
                if (en.mode == MODE_QUAD) {
                    if (!quad(c))
                        return;
                } else {
                    on_value(c, level);
                    if (stop())
                        return;
                }
                break;
            }
        }
    }
}


template <class Sink> void put_coeffs(Sink& out, const int32_t coded[64])
{
    uint32_t mag[64];
    uint32_t largest = 0;
    mag[0] = 0;
    for (int i = 1; i < 64; i++) {
        mag[i] = static_cast<uint32_t>(std::abs(coded[i]));
        if (mag[i] > largest)
            largest = mag[i];
    }
    const unsigned planes = venc_bit_length(largest);
    out.put(planes, 4);
    if (planes == 0)
        return;
    GroupList list;
    list.push(4, MODE_20);
    list.push(24, MODE_20);
    list.push(44, MODE_20);
    list.push(1, MODE_SINGLE);
    list.push(2, MODE_SINGLE);
    list.push(3, MODE_SINGLE);
    walk(
        out, list, mag, static_cast<int>(planes) - 1,
        [&](unsigned c, int level) {
            if (level > 0)
                out.put(mag[c], static_cast<unsigned>(level)); // the top bit is implied
            out.put_bit(coded[c] < 0);
        },
        [](int) {}, [] { return false; });
}

// Residue magnitudes in bit-plane form: 128 (the wrapping 0x80) is a single
// level-7 significance.
void residue_magnitudes(const int32_t coded[64], uint32_t mag[64], uint32_t* largest)
{
    *largest = 0;
    for (int i = 0; i < 64; i++) {
        mag[i] = static_cast<uint32_t>(std::abs(coded[i]));
        if (mag[i] > *largest)
            *largest = mag[i];
    }
}

template <class Sink> void put_residue(Sink& out, const int32_t coded[64])
{
    uint32_t mag[64], largest;
    residue_magnitudes(coded, mag, &largest);
    const unsigned events = venc_residue_events(coded);
    // Stopping right after the last event saves the trailing zero bits.
    out.put(events ? events - 1 : 0, 7);
    const int top = largest ? static_cast<int>(venc_bit_length(largest)) - 1 : 0;
    out.put(static_cast<uint32_t>(top), 3);
    GroupList list;
    list.push(4, MODE_20);
    list.push(24, MODE_20);
    list.push(44, MODE_20);
    list.push(0, MODE_QUAD);
    uint8_t sig[64];
    unsigned sig_count = 0, done = 0;
    auto stop = [&] { return events && done >= events; };
    walk(
        out, list, mag, top,
        [&](unsigned c, int) {
            sig[sig_count++] = static_cast<uint8_t>(c);
            out.put_bit(coded[c] < 0);
            done++;
        },
        [&](int level) {
            for (unsigned s = 0; s < sig_count && !stop(); s++) {
                const unsigned bit = (mag[sig[s]] >> level) & 1u;
                out.put_bit(bit);
                done += bit;
            }
        },
        stop);
}

} // namespace


void venc_put_coeffs(BitList& out, const int32_t coded[64]) { put_coeffs(out, coded); }

// The bits of put_coeffs without the walk. The count does not depend on the
// order of the walk, only on the level at which each entry turns
// significant: an entry examined from level a down until it turns
// significant at level s takes a - s + 1 decisions (a + 1 if it never does);
// an opened quad takes one decision per coefficient and each coefficient
// not yet significant goes on as a single from the level below; a value
// takes its magnitude bits below the top one and a sign.
unsigned venc_coeff_bits(const int32_t coded[64])
{
    uint32_t any = 0;
    for (int i = 1; i < 64; i++)
        any |= static_cast<uint32_t>(coded[i]);
    if (!any)
        return 4; // the plane count alone
    int sig[64]; // level at which each coefficient turns significant, -1 for zero
    int top = -1;
    unsigned bits = 4;
    for (int i = 1; i < 64; i++) {
        sig[i] = static_cast<int>(venc_bit_length(static_cast<uint32_t>(std::abs(coded[i])))) - 1;
        top = std::max(top, sig[i]);
        bits += static_cast<unsigned>(sig[i] + 1); // magnitude bits and sign (0 for zero)
    }
    if (top < 0)
        return 4;
    auto decisions = [](int from, int s) { return static_cast<unsigned>(s >= 0 ? from - s + 1 : from + 1); };
    int quad_sig[16];
    for (int q = 1; q < 16; q++)
        quad_sig[q] = std::max(std::max(sig[4 * q], sig[4 * q + 1]), std::max(sig[4 * q + 2], sig[4 * q + 3]));
    auto open_quad = [&](int q, int level) {
        for (int k = 0; k < 4; k++)
            bits += 1 + (sig[4 * q + k] == level ? 0u : decisions(level - 1, sig[4 * q + k]));
    };
    for (int i = 1; i <= 3; i++)
        bits += decisions(top, sig[i]);
    for (int g = 1; g < 16; g += 5) { // the 20-groups at coded 4, 24 and 44
        const int s16 = std::max(std::max(quad_sig[g + 1], quad_sig[g + 2]), std::max(quad_sig[g + 3], quad_sig[g + 4]));
        const int s20 = std::max(quad_sig[g], s16);
        bits += decisions(top, s20);
        if (s20 < 0)
            continue;
        open_quad(g, s20);
        bits += decisions(s20, s16);
        if (s16 < 0)
            continue;
        for (int q = g + 1; q < g + 5; q++) {
            bits += decisions(s16, quad_sig[q]);
            if (quad_sig[q] >= 0)
                open_quad(q, quad_sig[q]);
        }
    }
    return bits;
}

// Set bits of 0..127 (a table: the processor's count instruction is not
// part of the baseline the encoder is built for).
constexpr auto ONES = [] {
    std::array<uint8_t, 128> t{};
    for (unsigned i = 1; i < 128; i++)
        t[i] = static_cast<uint8_t>(t[i / 2] + (i & 1));
    return t;
}();

unsigned venc_residue_events(const int32_t coded[64])
{
    unsigned events = 0;
    for (int i = 0; i < 64; i++) {
        const uint32_t m = static_cast<uint32_t>(std::abs(coded[i]));
        if (m)
            events += m >= 128 ? 1 : ONES[m];
    }
    return events;
}

void venc_put_residue(BitList& out, const int32_t coded[64]) { put_residue(out, coded); }

unsigned venc_residue_bits(const int32_t coded[64])
{
    BitCounter c;
    put_residue(c, coded);
    return c.bits;
}
