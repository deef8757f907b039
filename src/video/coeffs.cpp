#include "video/coeffs.h"

#include "video/tables.h"

#include <bit>
#include <cstring>
#include <utility>

namespace {

enum : uint8_t { GROUP20 = 0, GROUP16 = 1, QUAD = 2, SINGLE = 3 };

// A quad at the last level, for each 8 bits ahead: per member a deferral bit
// (1: it stays 0) or a 0 and a sign bit (value -1 or +1); 4 to 8 bits.
struct QuadLast {
    int16_t value[4];
    uint8_t bits;
};

struct QuadLastTable {
    QuadLast entry[256];
};

constexpr QuadLastTable make_quad_last()
{
    QuadLastTable t{};
    for (unsigned b = 0; b < 256; b++) {
        unsigned p = 0;
        for (unsigned k = 0; k < 4; k++) {
            if (b >> p & 1) {
                t.entry[b].value[k] = 0;
                p += 1;
            } else {
                t.entry[b].value[k] = static_cast<int16_t>(b >> (p + 1) & 1 ? -1 : 1);
                p += 2;
            }
        }
        t.entry[b].bits = static_cast<uint8_t>(p);
    }
    return t;
}

constexpr QuadLastTable QUAD_LAST = make_quad_last();

// The group list: entries (coded index << 2 | mode), 0 = dead. It grows at the
// front (deferred singles) and at the back (split groups). Each coefficient is
// deferred at most once and each 20-group splits once, whatever the bits say,
// so 64 slots in front and 16 behind the initial entries always suffice.
struct GroupList {
    uint8_t entry[64 + 16];
    unsigned front = 64;
    unsigned end = 64;

    void append(unsigned c, unsigned mode) { entry[end++] = static_cast<uint8_t>(c << 2 | mode); }
    void defer(unsigned c) { entry[--front] = static_cast<uint8_t>(c << 2 | SINGLE); }
};

// One level's walk over the list. value(c) gives coded index c its value at
// this level and returns true when reading must stop.
template <typename Value>
bool walk_level(GroupList& list, BitReader& r, Value value)
{
    auto quad = [&](unsigned c) {
        for (unsigned k = 0; k < 4; k++) {
            if (read_bit(r))
                list.defer(c + k);
            else if (value(c + k))
                return true;
        }
        return false;
    };
    for (unsigned i = list.front; i < list.end; i++) {
        for (;;) {
            unsigned e = list.entry[i];
            if (!e || !read_bit(r))
                break;
            unsigned c = e >> 2;
            switch (e & 3) {
            case GROUP20:
                list.entry[i] = static_cast<uint8_t>((c + 4) << 2 | GROUP16);
                if (quad(c))
                    return true;
                continue; // the remaining 16-group is examined again
            case GROUP16:
                list.entry[i] = static_cast<uint8_t>(c << 2 | QUAD);
                list.append(c + 4, QUAD);
                list.append(c + 8, QUAD);
                list.append(c + 12, QUAD);
                continue;
            case QUAD:
                list.entry[i] = 0;
                if (quad(c))
                    return true;
                break;
            default:
                list.entry[i] = 0;
                if (value(c))
                    return true;
                break;
            }
            break;
        }
    }
    return false;
}

} // namespace

unsigned vdec_read_dct_coeffs(int16_t block[64], BitReader& r)
{
    const int16_t dc = block[0];
    std::memset(block, 0, 64 * sizeof(int16_t));
    block[0] = dc;
    const unsigned planes = read_bits(r, 4);
    if (!planes)
        return 0;
    // The window lives in locals for the whole block; the reader is touched
    // only to refill it. need(n) guarantees n bits, and every step below
    // asks for all the bits it may take at once (a decision bit and a value
    // of at most 15 bits), so single bits cost a mask and a shift.
    uint64_t buf = r.buffer;
    unsigned cnt = r.count;
    auto need = [&](unsigned n) {
        if (cnt < n) {
            r.buffer = buf;
            r.count = cnt;
            vdec_refill(r);
            buf = r.buffer;
            cnt = r.count;
        }
    };
    // The group list of the coding with its dead entries dropped: each level
    // walks one array (splits appended at its back) and writes the live
    // entries, in their order, to the other from slot 64 up, the singles it
    // defers from slot 64 down; then the two change places. Runs of kept
    // entries move in 16-byte copies (the arrays have room for the excess),
    // so no level steps over the dead ones of earlier levels.
    uint8_t lists[2][64 + 80 + 16];
    uint8_t* list = lists[0];
    uint8_t* next = lists[1];
    unsigned front = 64, end = 70;
    static const uint8_t START[6] = {4 << 2 | GROUP20, 24 << 2 | GROUP20, 44 << 2 | GROUP20,
                                     1 << 2 | SINGLE,  2 << 2 | SINGLE,   3 << 2 | SINGLE};
    std::memcpy(list + 64, START, sizeof START);
    for (unsigned level = planes; level-- > 0;) {
        unsigned kept = 64, deferred_front = 64;
        const unsigned vbits = level + 1;
        const uint32_t vmask = (2u << level) - 1, top = 1u << level;
        // A value at this level: the magnitude's low bits with its top bit
        // implied, then the sign. Needs vbits bits in the window.
        auto value = [&](unsigned c) {
            const uint32_t v = static_cast<uint32_t>(buf) & vmask;
            buf >>= vbits;
            cnt -= vbits;
            const int32_t sign = static_cast<int32_t>(v >> level);
            const int32_t magnitude = static_cast<int32_t>((v & (top - 1)) | top);
            block[COEF_ORDER[c]] = static_cast<int16_t>((magnitude ^ -sign) + sign);
        };
        // A quad without a branch on its bits (they are as good as random, so
        // branches on them mostly mispredict): each member takes its deferral
        // bit and, when not deferred, its value; a deferred member still has
        // the zero it started with, and its single entry goes in front of the
        // list only by moving the front.
        auto quad_level = [&](unsigned c) {
            for (unsigned k = 0; k < 4; k++) {
                need(vbits + 1);
                const uint32_t deferred = static_cast<uint32_t>(buf) & 1;
                const uint32_t v = static_cast<uint32_t>(buf >> 1) & vmask;
                const int32_t sign = static_cast<int32_t>(v >> level);
                const int32_t magnitude = static_cast<int32_t>((v & (top - 1)) | top);
                const int32_t value = (magnitude ^ -sign) + sign;
                block[COEF_ORDER[c + k]] = static_cast<int16_t>(deferred ? 0 : value);
                next[deferred_front - 1] = static_cast<uint8_t>((c + k) << 2 | SINGLE);
                deferred_front -= deferred;
                const unsigned used = deferred ? 1 : vbits + 1;
                buf >>= used;
                cnt -= used;
            }
        };
        // The last level's quad at once from one table entry: its values
        // are +-1 and its deferrals are never examined again.
        auto quad_last = [&](unsigned c) {
            need(8);
            const QuadLast& q = QUAD_LAST.entry[buf & 0xff];
            block[COEF_ORDER[c]] = q.value[0];
            block[COEF_ORDER[c + 1]] = q.value[1];
            block[COEF_ORDER[c + 2]] = q.value[2];
            block[COEF_ORDER[c + 3]] = q.value[3];
            buf >>= q.bits;
            cnt -= q.bits;
        };
        auto quad = [&](unsigned c) {
            if (level)
                quad_level(c);
            else
                quad_last(c);
        };
        for (unsigned i = front; i < end; i++) {
            // A run of zero bits ahead leaves as many entries as they are:
            // taken at once, most of a high level's entries cost one count.
            need(vbits + 1);
            const uint64_t known = cnt < 64 ? buf & ((uint64_t(1) << cnt) - 1) : buf;
            unsigned zeros = known ? static_cast<unsigned>(std::countr_zero(known)) : cnt;
            if (zeros > end - i)
                zeros = end - i;
            // No branch on whether there is a run: its length is as good as
            // random. A first 16 bytes are copied whatever it is.
            std::memcpy(next + kept, list + i, 16);
            for (unsigned k = 16; k < zeros; k += 16)
                std::memcpy(next + kept + k, list + i + k, 16);
            kept += zeros;
            i += zeros;
            buf >>= zeros;
            cnt -= zeros;
            if (i == end)
                break;
            unsigned e = list[i];
            for (;;) {
                need(vbits + 1);
                const unsigned bit = static_cast<unsigned>(buf) & 1;
                buf >>= 1;
                cnt--;
                if (!bit) {
                    next[kept++] = static_cast<uint8_t>(e);
                    break;
                }
                const unsigned c = e >> 2;
                if ((e & 3) == SINGLE) {
                    value(c);
                    break;
                }
                if ((e & 3) == QUAD) {
                    quad(c);
                    break;
                }
                if ((e & 3) == GROUP20) {
                    e = (c + 4) << 2 | GROUP16;
                    quad(c);
                    continue; // the remaining 16-group is examined again
                }
                e = c << 2 | QUAD;
                list[end++] = static_cast<uint8_t>((c + 4) << 2 | QUAD);
                list[end++] = static_cast<uint8_t>((c + 8) << 2 | QUAD);
                list[end++] = static_cast<uint8_t>((c + 12) << 2 | QUAD);
            }
        }
        std::swap(list, next);
        front = deferred_front;
        end = kept;
    }
    r.buffer = buf;
    r.count = cnt;
    return planes;
}

void vdec_read_residue(int8_t residue[64], BitReader& r, unsigned limit)
{
    uint8_t coded[64] = {};
    uint8_t significant[64];
    unsigned nsig = 0;
    unsigned events = 0;
    unsigned levels = read_bits(r, 3);
    GroupList list;
    list.append(4, GROUP20);
    list.append(24, GROUP20);
    list.append(44, GROUP20);
    list.append(0, QUAD);
    for (unsigned level = levels + 1; level-- > 0;) {
        uint8_t m = static_cast<uint8_t>(1u << level);
        bool stop = false;
        for (unsigned s = 0; s < nsig && !stop; s++) {
            if (!read_bit(r))
                continue;
            uint8_t& v = coded[significant[s]];
            v = static_cast<int8_t>(v) < 0 ? static_cast<uint8_t>(v - m) : static_cast<uint8_t>(v + m);
            stop = ++events > limit;
        }
        if (stop)
            break;
        stop = walk_level(list, r, [&](unsigned c) {
            significant[nsig++] = static_cast<uint8_t>(c);
            coded[c] = read_bit(r) ? static_cast<uint8_t>(-m) : m;
            return ++events > limit;
        });
        if (stop)
            break;
    }
    for (unsigned i = 0; i < 64; i++)
        residue[COEF_ORDER[i]] = static_cast<int8_t>(coded[i]);
}

void vdec_residue_add(BitReader& r, unsigned limit, uint8_t* out, ptrdiff_t pitch,
                      const uint8_t* prediction)
{
    int8_t residue[64];
    vdec_read_residue(residue, r, limit);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            out[y * pitch + x] =
                static_cast<uint8_t>(prediction[8 * y + x] + static_cast<uint8_t>(residue[8 * y + x]));
}
