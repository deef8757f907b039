#include "encoder/synthetic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char* const NAMES[SYNTH_COUNT] = {"bars", "zoneplate", "gradient", "demo", "natural", "montage"};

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

// Smooth value noise in 0..1: hashed lattice values, smoothstep-blended.
double value_noise(double x, double y, uint32_t seed)
{
    const double fx = std::floor(x), fy = std::floor(y);
    const uint32_t ix = static_cast<uint32_t>(static_cast<int64_t>(fx)), iy = static_cast<uint32_t>(static_cast<int64_t>(fy));
    double tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto v = [&](uint32_t dx, uint32_t dy) { return (hash3(ix + dx, iy + dy, seed) >> 8) * (1.0 / 16777216.0); };
    const double a = v(0, 0) + (v(1, 0) - v(0, 0)) * tx;
    const double b = v(0, 1) + (v(1, 1) - v(0, 1)) * tx;
    return a + (b - a) * ty;
}

// Fractal noise: octaves of halving amplitude and doubling frequency, about 0..1.
double fbm(double x, double y, int octaves, uint32_t seed)
{
    double sum = 0, amp = 0.5, norm = 0;
    for (int o = 0; o < octaves; o++) {
        sum += amp * value_noise(x, y, seed + static_cast<uint32_t>(o));
        norm += amp;
        amp *= 0.5;
        x *= 2.03;
        y *= 2.03;
    }
    return sum / norm;
}

double smooth_edge(double d) { return d <= -0.5 ? 0 : d >= 0.5 ? 1 : d + 0.5; } // one-pixel anti-aliasing

// The landscape at world position (wx, wy) of a picture h pixels high, as RGB 0..255.
void landscape(double wx, double wy, double h, double rgb[3])
{
    const double s = 720.0 / h; // the scene scales with the picture
    const double x = wx * s, y = wy * s;
    const double horizon = 250 + 90 * fbm(x / 400, 0.5, 4, 11);
    // Sky: a vertical gradient with soft clouds.
    const double cloud = fbm(x / 260, y / 90, 5, 21);
    const double g = y / 720;
    double sky[3] = {90 + 90 * g, 140 + 70 * g, 230 - 20 * g};
    const double c = std::max(0.0, cloud - 0.45) * 2.2;
    for (int i = 0; i < 3; i++)
        sky[i] += (245 - sky[i]) * std::min(1.0, c);
    // Ground: grass and earth textures, darker and finer towards the horizon.
    const double near = std::clamp((y - horizon) / (720 - horizon + 1), 0.0, 1.0);
    const double detail = fbm(x / (8 + 16 * near), y / (5 + 10 * near), 6, 31);
    const double blades = fbm(x / 1.7, y / (6 + 10 * near), 3, 61); // fine vertical grain
    const double patch = fbm(x / 180, y / 70, 3, 41);
    const double t = 0.5 * detail + 0.5 * blades;
    double ground[3] = {30 + 200 * patch * t, 40 + 200 * t, 15 + 90 * patch * t};
    for (int i = 0; i < 3; i++)
        ground[i] *= 0.7 + 0.3 * near;
    const double a = smooth_edge((y - horizon) / s);
    for (int i = 0; i < 3; i++)
        rgb[i] = sky[i] + (ground[i] - sky[i]) * a;
    // Rocks: one disc per 200-pixel cell, hard-edged, shaded and textured.
    const int cx = static_cast<int>(std::floor(x / 200));
    for (int k = cx - 1; k <= cx + 1; k++) {
        const uint32_t hk = hash3(static_cast<uint32_t>(k), 7, 99);
        if (hk % 3 == 0)
            continue;
        const double rx = k * 200.0 + 40 + (hk >> 4) % 120, ry = horizon + 60 + (hk >> 12) % 300;
        const double rr = 25 + (hk >> 20) % 60;
        const double d = std::hypot(x - rx, (y - ry) * 1.4);
        const double inside = 1 - smooth_edge((d - rr) / s);
        if (inside <= 0)
            continue;
        const double shade = 0.55 + 0.45 * (1 - (x - rx + y - ry) / (2.5 * rr));
        const double tex = 0.75 + 0.5 * fbm(x / 5, y / 5, 4, 51);
        const double base = 95 + (hk >> 24) % 60;
        for (int i = 0; i < 3; i++)
            rgb[i] += (base * shade * tex * (i == 2 ? 0.9 : 1.0) - rgb[i]) * inside;
    }
    // Posts: thin dark verticals with sharp sides, every so often.
    const double px = std::fmod(x + 10000, 530);
    if (px < 9 && y > horizon - 80)
        for (int i = 0; i < 3; i++)
            rgb[i] = rgb[i] * 0.25 + 20;
}

} // namespace

int synth_find(const char* name)
{
    for (int i = 0; i < SYNTH_COUNT; i++)
        if (std::strcmp(name, NAMES[i]) == 0)
            return i;
    return -1;
}

const char* synth_names() { return "bars zoneplate gradient demo natural montage"; }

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
    case SYNTH_NATURAL: {
        // A slow pan (0.75 pixel a frame, so motion is rarely whole-pixel)
        // with a slight drift down, plus mild sensor noise.
        const double pan = t * 0.75, tilt = t * 0.1;
        render(w, h, f, [&](uint32_t x, uint32_t y) {
            double rgb[3];
            landscape(x + pan, y + tilt, h, rgb);
            const int noise = static_cast<int>(hash3(x, y, t + 1000) % 9) - 4;
            return from_rgb(static_cast<int>(rgb[0]) + noise, static_cast<int>(rgb[1]) + noise,
                            static_cast<int>(rgb[2]) + noise);
        });
        break;
    }
    case SYNTH_MONTAGE: {
        const uint32_t lengths[4] = {37, 29, 23, 41};
        uint32_t i = t % 130, shot = 0;
        while (i >= lengths[shot])
            i -= lengths[shot++];
        const double cycle = (t / 130) * 977.0; // new ground each time round
        render(w, h, f, [&](uint32_t x, uint32_t y) {
            double rgb[3];
            if (shot == 2) { // noise: nothing carries over from frame to frame
                const uint32_t n = hash3(x, y, t);
                return Yuv{clamp8(16 + static_cast<int>(n % 220)), clamp8(static_cast<int>(n >> 8 & 255)),
                           clamp8(static_cast<int>(n >> 16 & 255))};
            }
            if (shot == 1) { // zoom in by 2 % a frame about the middle
                const double s = std::pow(1.02, -static_cast<double>(i));
                landscape(3000 + cycle + (x - w / 2.0) * s, (y - h / 2.0) * s + h / 2.0, h, rgb);
            } else if (shot == 0) { // fast pan
                landscape(x + i * 6.5 + 1500 + cycle, y, h, rgb);
            } else { // still, with sensor noise
                landscape(x + 6000 + cycle, y, h, rgb);
            }
            const int noise = static_cast<int>(hash3(x, y, t + 1000) % 9) - 4;
            return from_rgb(static_cast<int>(rgb[0]) + noise, static_cast<int>(rgb[1]) + noise,
                            static_cast<int>(rgb[2]) + noise);
        });
        break;
    }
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
