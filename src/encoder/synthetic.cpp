#include "encoder/synthetic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char* const NAMES[SYNTH_COUNT] = {"bars", "zoneplate", "gradient", "demo", "natural",
                                         "zoom", "talk", "grain", "cartoon", "montage"};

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


// Camera-like colour with sensor noise of +-amp (the same on R, G and B).
Yuv noisy(const double rgb[3], uint32_t x, uint32_t y, uint32_t t, int amp)
{
    const int noise = static_cast<int>(hash3(x, y, t + 1000) % static_cast<uint32_t>(2 * amp + 1)) - amp;
    return from_rgb(static_cast<int>(rgb[0]) + noise, static_cast<int>(rgb[1]) + noise,
                    static_cast<int>(rgb[2]) + noise);
}

// Coverage (0..1) of the inside of an ellipse at (x, y), one-pixel soft edge.
double ellipse(double x, double y, double cx, double cy, double rx, double ry)
{
    const double d = std::hypot((x - cx) / rx, (y - cy) / ry);
    return 1 - smooth_edge((d - 1) * std::min(rx, ry));
}

void blend(double rgb[3], double r, double g, double b, double a)
{
    rgb[0] += (r - rgb[0]) * a;
    rgb[1] += (g - rgb[1]) * a;
    rgb[2] += (b - rgb[2]) * a;
}

// A talking head at picture scale s (1 at 720 lines), frame t.
void talking_head(double x, double y, double s, uint32_t t, double rgb[3])
{
    const double xs = x / s, ys = y / s;
    // Background: a soft, out-of-focus room (large smooth shapes only).
    const double wall = fbm(xs / 300, ys / 300, 3, 71);
    rgb[0] = 120 + 70 * wall;
    rgb[1] = 105 + 60 * wall;
    rgb[2] = 90 + 40 * wall;
    blend(rgb, 70, 60, 55, std::clamp((xs - 1000) / 6, 0.0, 1.0) * 0.8); // a door frame, soft
    // The head sways slowly (sub-pixel steps) and nods.
    const double hx = 640 + 18 * std::sin(t * 0.05) + 6 * std::sin(t * 0.13);
    const double hy = 330 + 5 * std::sin(t * 0.09);
    // Shoulders and shirt.
    const double shirt = ellipse(xs, ys, hx, 760, 330, 230);
    if (shirt > 0) {
        const double fold = fbm(xs / 40, ys / 25, 3, 81);
        blend(rgb, 40 + 50 * fold, 60 + 50 * fold, 110 + 60 * fold, shirt);
    }
    blend(rgb, 205, 150, 120, ellipse(xs, ys, hx, hy + 170, 55, 80)); // neck
    const double face = ellipse(xs, ys, hx, hy, 135, 175);
    if (face > 0) {
        const double shade = 0.8 + 0.25 * (1 - (xs - hx + 80) / 300);
        const double skin = 0.92 + 0.16 * fbm(xs / 6, ys / 6, 3, 91);
        blend(rgb, 225 * shade * skin, 170 * shade * skin, 140 * shade * skin, face);
        // Hair: the top of the head, fine strands.
        const double hair = ellipse(xs, ys, hx, hy - 95, 150, 110) * std::clamp((hy - 60 - ys) / 8, 0.0, 1.0);
        const double strands = fbm(xs / 1.5, ys / 20, 3, 101);
        blend(rgb, 50 + 40 * strands, 35 + 30 * strands, 25 + 20 * strands, hair);
        // Eyes blink every 70 frames for 4 frames.
        const double open = (t % 70) < 4 ? 0.15 : 1.0;
        for (int side = -1; side <= 1; side += 2) {
            const double ex = hx + side * 50, ey = hy - 20;
            blend(rgb, 245, 245, 240, ellipse(xs, ys, ex, ey, 24, 12 * open));
            blend(rgb, 60, 40, 30, ellipse(xs, ys, ex + 3 * std::sin(t * 0.07), ey, 9, 9 * open));
            blend(rgb, 70, 45, 35, ellipse(xs, ys, ex, ey - 24, 30, 5)); // brow
        }
        // The mouth opens and closes as if speaking.
        const double talk = 0.5 + 0.5 * std::sin(t * 0.9) * std::sin(t * 0.31);
        blend(rgb, 150, 60, 60, ellipse(xs, ys, hx, hy + 80, 40, 5 + 16 * talk));
        blend(rgb, 60, 20, 25, ellipse(xs, ys, hx, hy + 80, 32, 1 + 12 * talk));
    }
}

// Flat-coloured shapes with dark outlines over flat ground, frame t, scale s.
void cartoon(double x, double y, double s, uint32_t t, double rgb[3])
{
    const double xs = x / s, ys = y / s;
    const double ground = 470 + 30 * std::sin(xs / 160 + t * 0.01);
    const bool sky = ys < ground;
    rgb[0] = sky ? 120 : 90;
    rgb[1] = sky ? 190 : 170;
    rgb[2] = sky ? 240 : 60;
    const double line = 1 - smooth_edge((std::abs(ys - ground) - 2) * s);
    blend(rgb, 20, 30, 20, line);
    blend(rgb, 255, 220, 60, ellipse(xs, ys, 1050, 130, 70, 70)); // sun
    // Objects: position, speed, size, colour.
    static const double OBJ[6][7] = {{100, 380, 3.0, 90, 70, 230, 80},   {900, 250, -2.25, 60, 60, 250, 250},
                                     {400, 560, 1.5, 120, 50, 200, 60},  {700, 420, -4.0, 50, 80, 90, 60},
                                     {200, 160, 0.5, 110, 40, 250, 250}, {1100, 600, -1.0, 80, 80, 160, 90}};
    for (const auto& o : OBJ) {
        const double span = 1280 + 2 * o[3];
        const double ox = std::fmod(o[0] + o[2] * t + 100 * span, span) - o[3];
        const double oy = o[1] + 10 * std::sin(t * 0.1 + o[0]);
        const double outline = ellipse(xs, ys, ox, oy, o[3] + 4, o[4] + 4);
        if (outline <= 0)
            continue;
        blend(rgb, 25, 20, 30, outline);
        blend(rgb, o[5], o[6], 255 - o[5] / 2, ellipse(xs, ys, ox, oy, o[3], o[4]));
        blend(rgb, 255, 255, 255, ellipse(xs, ys, ox - o[3] / 3, oy - o[4] / 3, o[3] / 6, o[4] / 6)); // highlight
    }
}

} // namespace

int synth_find(const char* name)
{
    for (int i = 0; i < SYNTH_COUNT; i++)
        if (std::strcmp(name, NAMES[i]) == 0)
            return i;
    return -1;
}

const char* synth_names() { return "bars zoneplate gradient demo natural zoom talk grain cartoon montage"; }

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
    case SYNTH_ZOOM: {
        // A zoom into the landscape, 0.4 % a frame, about the picture centre.
        const double z = 1 + 0.004 * t, cx = w / 2.0, cy = h / 2.0;
        render(w, h, f, [&](uint32_t x, uint32_t y) {
            double rgb[3];
            landscape(cx + (x - cx) / z + 300, cy + (y - cy) / z, h, rgb);
            return noisy(rgb, x, y, t, 4);
        });
        break;
    }
    case SYNTH_TALK:
        render(w, h, f, [&](uint32_t x, uint32_t y) {
            double rgb[3];
            talking_head(x, y, h / 720.0, t, rgb);
            return noisy(rgb, x, y, t, 3);
        });
        break;
    case SYNTH_GRAIN: {
        const double pan = t * 0.5;
        render(w, h, f, [&](uint32_t x, uint32_t y) {
            double rgb[3];
            landscape(x + pan + 900, y, h, rgb);
            return noisy(rgb, x, y, t, 14);
        });
        break;
    }
    case SYNTH_CARTOON:
        render(w, h, f, [&](uint32_t x, uint32_t y) {
            double rgb[3];
            cartoon(x, y, h / 720.0, t, rgb);
            return from_rgb(static_cast<int>(rgb[0]), static_cast<int>(rgb[1]), static_cast<int>(rgb[2]));
        });
        break;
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
