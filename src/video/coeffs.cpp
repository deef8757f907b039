#include "video/coeffs.h"

#include "video/tables.h"

namespace {

enum : uint8_t { GROUP20 = 0, GROUP16 = 1, QUAD = 2, SINGLE = 3 };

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

void vdec_read_dct_coeffs(int16_t block[64], BitReader& r)
{
    int16_t coded[64] = {};
    unsigned planes = read_bits(r, 4);
    if (planes) {
        GroupList list;
        list.append(4, GROUP20);
        list.append(24, GROUP20);
        list.append(44, GROUP20);
        list.append(1, SINGLE);
        list.append(2, SINGLE);
        list.append(3, SINGLE);
        for (unsigned level = planes; level-- > 0;) {
            walk_level(list, r, [&](unsigned c) {
                unsigned magnitude = level ? (read_bits(r, level) | 1u << level) : 1u;
                coded[c] = static_cast<int16_t>(read_bit(r) ? -static_cast<int>(magnitude)
                                                            : static_cast<int>(magnitude));
                return false;
            });
        }
    }
    for (unsigned i = 1; i < 64; i++)
        block[COEF_ORDER[i]] = coded[i];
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
