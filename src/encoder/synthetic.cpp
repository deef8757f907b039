#include "encoder/synthetic.h"

#include <cmath>
#include <cstring>

namespace {

const char* const NAMES[SYNTH_COUNT] = {"bars", "zoneplate", "gradient", "demo"};

// Small deterministic hash noise, independent of any library generator.
uint32_t hash3(uint32_t x, uint32_t y, uint32_t t)
{
    uint32_t h = x * 0x9e3779b1u ^ y * 0x85ebca77u ^ t * 0xc2b2ae3du;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return h;
}

uint8_t clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

struct Yuv {
    uint8_t y, u, v;
};

Yuv from_rgb(int r, int g, int b)
{
    return {clamp8((66 * r + 129 * g + 25 * b + 128) / 256 + 16), clamp8((-38 * r - 74 * g + 112 * b + 128) / 256 + 128),
            clamp8((112 * r - 94 * g - 18 * b + 128) / 256 + 128)};
}

// Renders a picture from a per-pixel colour function; chroma is the value at
// the top-left pixel of each 2x2 group (enough for test material).
template <class F> void render(uint32_t w, uint32_t h, Y4mFrame* f, F pixel)
{
    const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    f->y.assign(static_cast<size_t>(w) * h, 0);
    f->cb.assign(static_cast<size_t>(cw) * ch, 128);
    f->cr.assign(static_cast<size_t>(cw) * ch, 128);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            const Yuv c = pixel(x, y);
            f->y[static_cast<size_t>(y) * w + x] = c.y;
            if (!(x & 1) && !(y & 1)) {
                f->cb[static_cast<size_t>(y / 2) * cw + x / 2] = c.u;
                f->cr[static_cast<size_t>(y / 2) * cw + x / 2] = c.v;
            }
        }
}

const int BAR_RGB[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                           {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};

// A 5x7 glyph-like bit pattern per character cell, from a hash: reads as text
// to an encoder (sharp two-colour detail) without needing a font.
bool glyph_bit(uint32_t cell, uint32_t gx, uint32_t gy)
{
    if (gx >= 5 || gy >= 7)
        return false;
    return (hash3(cell, gx, gy) & 3) == 0 || (gy == 6 && (cell & 1));
}

} // namespace

int synth_find(const char* name)
{
    for (int i = 0; i < SYNTH_COUNT; i++)
        if (std::strcmp(name, NAMES[i]) == 0)
            return i;
    return -1;
}

const char* synth_names() { return "bars zoneplate gradient demo"; }

void synth_frame(int source, uint32_t w, uint32_t h, uint32_t t, Y4mFrame* f)
{
    switch (source) {
    case SYNTH_BARS: {
        const uint32_t box = (w < h ? w : h) / 4 + 1;
        const uint32_t span_x = w > box ? w - box : 1, span_y = h > box ? h - box : 1;
        const uint32_t bx = (t * 3) % span_x, by = (t * 2) % span_y;
        render(w, h, f, [&](uint32_t x, uint32_t y) {
            if (x >= bx && x < bx + box && y >= by && y < by + box)
                return from_rgb(255, 128, 0);
            const int* c = BAR_RGB[x * 8 / w];
            return from_rgb(c[0], c[1], c[2]);
        });
        break;
    }
    case SYNTH_ZONEPLATE: {
        const double cx = w / 2.0, cy = h / 2.0, k = 3.14159265358979 / (w > h ? w : h);
        render(w, h, f, [&](uint32_t x, uint32_t y) {
            const double dx = x - cx, dy = y - cy;
            const double v = std::cos(k * (dx * dx + dy * dy) * 0.5 + t * 0.2);
            const uint8_t l = clamp8(static_cast<int>(std::lround(128 + 100 * v)));
            return Yuv{l, clamp8(128 + static_cast<int>(dx) / 8), clamp8(128 + static_cast<int>(dy) / 8)};
        });
        break;
    }
    case SYNTH_GRADIENT:
        render(w, h, f, [&](uint32_t x, uint32_t y) {
            const int base = static_cast<int>(((x + t * 2) * 256 / (w + 1) + y * 64 / (h + 1)) & 255);
            const int noise = static_cast<int>(hash3(x, y, t) % 9) - 4;
            return Yuv{clamp8(base + noise), clamp8(96 + base / 4), clamp8(160 - base / 4)};
        });
        break;
    default: { // demo: text panel, a moving ball over a slowly panning textured background, flat sky
        const uint32_t panel_h = h / 3;
        const int ball_r = static_cast<int>((w < h ? w : h) / 8 + 2);
        const int ball_x = static_cast<int>((t * 5) % (w + 1)), ball_y = static_cast<int>(h * 2 / 3);
        render(w, h, f, [&](uint32_t x, uint32_t y) {
            if (y < panel_h) {
                const uint32_t cell = (y / 9) * 1000 + (x / 6);
                const bool ink = glyph_bit(cell + (y / 9 == (t / 8) % 4 ? t / 8 : 0), x % 6, y % 9);
                return ink ? Yuv{30, 128, 128} : Yuv{220, 120, 135};
            }
            const int dx = static_cast<int>(x) - ball_x, dy = static_cast<int>(y) - ball_y;
            if (dx * dx + dy * dy < ball_r * ball_r)
                return from_rgb(200 - dy, 40, 40 + dx);
            if (y < h / 2)
                return from_rgb(110, 150, 220);
            const uint32_t px = x + t;
            const int tex = static_cast<int>((px / 8 + y / 8) % 2) * 30 + static_cast<int>(hash3(px, y, 0) % 16);
            return from_rgb(60 + tex, 120 + tex, 50);
        });
        break;
    }
    }
}
