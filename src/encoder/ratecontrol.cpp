#include "encoder/ratecontrol.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// How much smaller a frame gets from position 0 to each whole position, as
// the natural log of the size ratio, measured on camera-like content (a
// noisy pan). Content differs; the controllers learn a correction factor and
// only lean on the shape between nearby positions.
const double SHAPE[19] = {0,    0.13, 0.27, 0.52, 0.78, 0.97, 1.16, 1.40, 1.63, 2.40,
                          3.14, 3.60, 4.10, 4.30, 4.50, 4.64, 4.80, 4.95, 5.10};
constexpr double POSITION_MAX = 18;

double shape(double q)
{
    q = std::clamp(q, 0.0, POSITION_MAX);
    const int lo = std::min(static_cast<int>(q), 17);
    return SHAPE[lo] + (SHAPE[lo + 1] - SHAPE[lo]) * (q - lo);
}

// The position at which shape() reaches s.
double shape_inverse(double s)
{
    if (s <= 0)
        return 0;
    for (int i = 0; i < 18; i++)
        if (s <= SHAPE[i + 1])
            return i + (s - SHAPE[i]) / (SHAPE[i + 1] - SHAPE[i]);
    return POSITION_MAX;
}

uint32_t even(uint32_t v) { return v + (v & 1); }

} // namespace

struct RateControl {
    RateConfig cfg;
    uint32_t thumb_w = 0, thumb_h = 0;
    std::vector<int> thumb[2]; // 8x8 block means of the last two pictures
    bool have_thumb = false;
    double cut = 0;
    double recent_cut = 0; // the change of the last frames, decaying
    uint32_t since_key = 0; // frames since the last key frame
    bool at_cut = false;    // the frame being decided starts a new scene
    uint32_t scene_frames = 99; // frames since the last cut
    uint32_t n = 0;         // frames accepted
    uint64_t spent = 0;     // whole-file bytes of the accepted frames (and the fixed bytes)
    double base = -1;       // the smoothed position without the peak's demands
    double peak_base = -1;  // the smoothed position the peak asks for in the long run
    double c_key = 0, c_inter = 0; // one pass: frame cost at position 0
    bool seen_key = false, seen_inter = false;
    // Second pass: actual against planned bytes, over the whole file so far
    // and over the scene being coded (from its first frame), both decaying. The
    // first pass's costs are right within a scene and may be off between
    // scenes of very different content (noise shrinks less than the size
    // model says), so a scene's surprise stays in that scene.
    double got = 0, want = 0, scene_got = 0, scene_want = 0;
    std::vector<uint32_t> window; // packet bytes of the last window-1 frames, oldest first
    uint64_t window_sum = 0;
    // The frame being decided.
    RateFrame frame = {};
    uint32_t other = 0, limit = 0, tries = 0;
    RateSummary summary = {};
    RatePass pass;
};

RateControl* rc_create(const RateConfig& cfg)
{
    RateControl* rc = new RateControl();
    rc->cfg = cfg;
    rc->cfg.window = std::max<uint32_t>(cfg.window, 1);
    rc->cfg.keyint = std::max<uint32_t>(cfg.keyint, 1);
    if (cfg.first) {
        rc->cfg.frame_count = static_cast<uint32_t>(cfg.first->cost.size());
        if (cfg.first->other.size() < cfg.first->cost.size() || cfg.first->key.size() < cfg.first->cost.size() ||
            cfg.first->cost.empty())
            rc->cfg.first = nullptr; // an incomplete record: one pass at the size's rate instead
    }
    rc->thumb_w = std::max<uint32_t>(cfg.width / 8, 1);
    rc->thumb_h = std::max<uint32_t>(cfg.height / 8, 1);
    // A first guess of the cost at position 0 (camera-like content); the
    // first frames correct it.
    const double pixels = static_cast<double>(cfg.width) * cfg.height;
    rc->c_key = 1.5 * pixels;
    rc->c_inter = 0.5 * pixels;
    rc->spent = cfg.fixed_bytes;
    rc->summary.least_bytes = cfg.fixed_bytes + 4;
    rc->summary.min_position = 1e9;
    rc->summary.max_position = -1;
    return rc;
}

void rc_free(RateControl* rc) { delete rc; }

void rc_source(RateControl* rc, const uint8_t* luma, size_t pitch)
{
    const uint32_t tw = rc->thumb_w, th = rc->thumb_h;
    const uint32_t bw = std::min<uint32_t>(rc->cfg.width, 8), bh = std::min<uint32_t>(rc->cfg.height, 8);
    std::swap(rc->thumb[0], rc->thumb[1]);
    std::vector<int>& t = rc->thumb[1];
    t.assign(static_cast<size_t>(tw) * th, 0);
    for (uint32_t y = 0; y < th; y++)
        for (uint32_t x = 0; x < tw; x++) {
            int sum = 0;
            for (uint32_t j = 0; j < bh; j++)
                for (uint32_t i = 0; i < bw; i++)
                    sum += luma[(static_cast<size_t>(y) * bh + j) * pitch + x * bw + i];
            t[static_cast<size_t>(y) * tw + x] = sum / static_cast<int>(bw * bh);
        }
    if (!rc->have_thumb) {
        rc->have_thumb = true;
        rc->cut = 0;
        return;
    }
    const std::vector<int>& p = rc->thumb[0];
    // Brightness changes (fades, flashes) are coded cheaply without a key
    // frame: the pictures are compared after each loses its mean.
    long sum_t = 0, sum_p = 0;
    for (size_t i = 0; i < t.size(); i++) {
        sum_t += t[i];
        sum_p += p[i];
    }
    const int shift = static_cast<int>((sum_p - sum_t) / static_cast<long>(t.size()));
    auto at = [&](const std::vector<int>& v, int x, int y) {
        x = std::clamp(x, 0, static_cast<int>(tw) - 1);
        y = std::clamp(y, 0, static_cast<int>(th) - 1);
        return v[static_cast<size_t>(y) * tw + x] - shift;
    };
    // The best global shift (a pan), then per block the best of its
    // neighbours around it (a zoom or local motion).
    int gx = 0, gy = 0;
    long best = -1;
    for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++) {
            long s = 0;
            for (uint32_t y = 0; y < th; y++)
                for (uint32_t x = 0; x < tw; x++)
                    s += std::abs(t[static_cast<size_t>(y) * tw + x] - at(p, static_cast<int>(x) + dx, static_cast<int>(y) + dy));
            if (best < 0 || s < best) {
                best = s;
                gx = dx;
                gy = dy;
            }
        }
    long total = 0;
    for (uint32_t y = 0; y < th; y++)
        for (uint32_t x = 0; x < tw; x++) {
            int m = 1 << 30;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    m = std::min(m, std::abs(t[static_cast<size_t>(y) * tw + x] -
                                             at(p, static_cast<int>(x) + gx + dx, static_cast<int>(y) + gy + dy)));
            total += m;
        }
    rc->cut = static_cast<double>(total) / (static_cast<double>(tw) * th);
}

double rc_cut_score(const RateControl* rc) { return rc->cut; }

namespace {

// The first pass's record while the frame being decided is in it.
const RatePass* planned(const RateControl* rc)
{
    return rc->cfg.first && rc->n < rc->cfg.first->cost.size() ? rc->cfg.first : nullptr;
}

double file_ratio(const RateControl* rc) { return rc->want > 0 ? rc->got / rc->want : 1.0; }

double scene_ratio(const RateControl* rc)
{
    return rc->scene_want > 0 ? rc->scene_got / rc->scene_want : file_ratio(rc);
}

// Predicted video bytes of the frame being decided at position q.
double predict(const RateControl* rc, double q)
{
    const RateConfig& c = rc->cfg;
    const double cost = planned(rc) ? c.first->cost[rc->n] * scene_ratio(rc)
                                : rc->frame.key ? rc->c_key : rc->c_inter;
    return cost * std::exp(-shape(q));
}

// The position for an average or total target, before the peak's demands.
double target_position(RateControl* rc)
{
    const RateConfig& c = rc->cfg;
    const double per_frame = c.bitrate / 8 / c.fps;
    double cost = 0, budget = 0;
    if (c.first) {
        // The rest of the file at one position: the first pass's costs,
        // scaled by what this pass has seen, against the bytes left.
        const uint32_t count = c.frame_count;
        double scene = 0, rest = 0;
        uint64_t other = 0;
        bool in_scene = true;
        for (uint32_t i = rc->n; i < count; i++) {
            in_scene = in_scene && (i == rc->n || c.first->key[i] != RATE_CUT);
            (in_scene ? scene : rest) += c.first->cost[i];
            other += c.first->other[i] + 4; // and its index entry
        }
        cost = scene * scene_ratio(rc) + rest * file_ratio(rc);
        // Half a byte a frame for the padding to an even packet length.
        budget = static_cast<double>(c.size) - static_cast<double>(rc->spent) - static_cast<double>(other) - 4 -
                 0.5 * (count - rc->n);
        budget = std::max(budget, 0.1 * static_cast<double>(c.size) * (count - rc->n) / count);
    } else {
        // The next second and a half at one position: key frames come at
        // the longest distance or at cuts as often as seen so far.
        double h = std::max(8.0, 1.5 * c.fps);
        if (c.frame_count)
            h = std::clamp(static_cast<double>(c.frame_count - rc->n), 1.0, h);
        const double cuts = rc->summary.cut_key_frames / (rc->n + c.fps * 10);
        double keys = h * (1.0 / c.keyint + cuts) + (rc->frame.key ? 1 : 0);
        keys = std::min(keys, h);
        cost = keys * rc->c_key + (h - keys) * rc->c_inter;
        budget = (rc->n + h) * per_frame - static_cast<double>(rc->spent) - h * (rc->other + 4.5);
        budget = std::max(budget, 0.15 * h * per_frame);
    }
    return shape_inverse(std::log(std::max(cost, 1.0) / std::max(budget, 1.0)));
}

// The position that brings the frame's predicted bytes down to part of the
// peak's allowance.
double peak_position(const RateControl* rc, double q, double part)
{
    if (!rc->cfg.peak)
        return q;
    const double room = std::max(part * rc->limit, 1.0);
    const double cost = predict(rc, q) * std::exp(shape(q));
    return std::max(q, shape_inverse(std::log(std::max(cost, 1.0) / room)));
}

} // namespace

RateFrame rc_next(RateControl* rc, uint32_t other_bytes)
{
    const RateConfig& c = rc->cfg;
    rc->other = other_bytes;
    rc->tries = 0;
    RateFrame& f = rc->frame;
    if (planned(rc)) {
        f.key = c.first->key[rc->n] != 0;
        rc->at_cut = c.first->key[rc->n] == RATE_CUT;
        rc->summary.cut_key_frames += rc->at_cut;
    } else {
        // A cut is a change well above what the last frames showed, so fast
        // motion that scores high frame after frame is not taken for cuts.
        const bool cut = c.cut_threshold > 0 && rc->n > 0 && rc->cut >= c.cut_threshold &&
                         rc->cut >= 2.5 * (rc->recent_cut + 0.5);
        f.key = rc->n == 0 || rc->since_key + 1 >= c.keyint || cut;
        rc->at_cut = cut;
        if (f.key && cut && rc->since_key + 1 < c.keyint)
            rc->summary.cut_key_frames++;
        rc->recent_cut = rc->n < 2 ? rc->cut : 0.6 * rc->recent_cut + 0.4 * rc->cut;
    }

    double q = c.position;
    if (c.bitrate > 0 || c.first) {
        const double t = target_position(rc);
        // Slow moves keep the quality of a scene steady; the first frames
        // after a cut start afresh (they show what the new scene costs),
        // the first frames may move fast since the first guess of the
        // content's cost is rough, and a large gap closes by a third a frame.
        rc->scene_frames = rc->at_cut ? 0 : rc->scene_frames + 1;
        const bool fresh = rc->base < 0 || rc->scene_frames < 4;
        double slew = std::max(c.first ? 0.1 : rc->n < c.fps / 2 ? 1.0 : 0.1, (std::abs(t - rc->base) - 0.5) / 3);
        q = fresh ? t : std::clamp(t, rc->base - slew, rc->base + slew);
        rc->base = q;
    }

    // The allowance of the windows that end with this frame.
    if (c.peak) {
        uint64_t allowed = c.peak;
        uint64_t before = rc->window_sum;
        if (c.frame_count && c.frame_count <= c.window) {
            // A file no longer than the window is one window: all its frames.
            before = rc->spent - c.fixed_bytes - 4ull * rc->n;
        }
        const uint64_t used = before + other_bytes + 1;
        rc->limit = allowed > used ? static_cast<uint32_t>(std::min<uint64_t>(allowed - used, 0xFFFFFFFFu)) : 0;
        // Every window that ends within the next second holds some frames
        // already coded and this frame and those after it; assuming the
        // later frames cost what inter frames cost, the position must leave
        // each of them within 92 % of the allowance. Paced this way the
        // frames do not spend a window early and starve the rest.
        const double now = predict(rc, 0), inter = rc->c_inter;
        double steady = 0;
        auto need = [&](double known, double later, double frames) {
            const double room = 0.92 * static_cast<double>(allowed) - known - frames * (other_bytes + 1.0);
            const double cost = now + later * inter;
            return room <= 0 ? POSITION_MAX : shape_inverse(std::log(std::max(cost, 1.0) / std::max(room, 1.0)));
        };
        if (c.frame_count && c.frame_count <= c.window) {
            const double rest = c.frame_count - rc->n;
            steady = need(static_cast<double>(before), rest - 1, rest);
        } else {
            double known = 0;
            for (uint32_t past = 0; past < c.window; past++) {
                if (past > 0 && past <= rc->window.size())
                    known += rc->window[rc->window.size() - past];
                steady = std::max(steady, need(known, c.window - past - 1.0, c.window - past));
            }
        }
        rc->peak_base = steady;
        q = peak_position(rc, std::max(q, rc->peak_base), 0.85);
    }
    f.position = std::min(q, POSITION_MAX);
    return f;
}

int rc_frame_done(RateControl* rc, uint32_t video_bytes, RateFrame* retry)
{
    const RateConfig& c = rc->cfg;
    RateFrame& f = rc->frame;
    if (c.peak && video_bytes > rc->limit) {
        if (f.position < POSITION_MAX) {
            // What this frame really costs, then a position that leaves a
            // margin, at least a clear step coarser.
            const double cost = video_bytes * std::exp(shape(f.position));
            const double q = shape_inverse(std::log(cost / std::max(0.8 * rc->limit, 1.0)));
            f.position = std::min(std::max(q, f.position + 0.75), POSITION_MAX);
            rc->tries++;
            *retry = f;
            return 0;
        }
        if (!rc->summary.peak_overruns++)
            rc->summary.first_overrun = rc->n;
    }

    // The size model learns from the accepted frame.
    const double cost = video_bytes * std::exp(shape(f.position));
    if (planned(rc)) {
        const double want = c.first->cost[rc->n] * std::exp(-shape(f.position));
        rc->got = 0.97 * rc->got + video_bytes;
        rc->want = 0.97 * rc->want + want;
        if (c.first->key[rc->n] == RATE_CUT)
            rc->scene_got = rc->scene_want = 0;
        rc->scene_got = 0.9 * rc->scene_got + video_bytes;
        rc->scene_want = 0.9 * rc->scene_want + want;
    }
    if (f.key) {
        rc->c_key = rc->seen_key ? 0.5 * rc->c_key + 0.5 * cost : cost;
        rc->seen_key = true;
        if (!rc->seen_inter)
            rc->c_inter = cost / 6; // until an inter frame is seen
    } else {
        rc->c_inter = rc->seen_inter ? 0.85 * rc->c_inter + 0.15 * cost : cost;
        rc->seen_inter = true;
    }
    rc->pass.cost.push_back(cost);
    rc->pass.other.push_back(rc->other);
    rc->pass.key.push_back(!f.key ? 0 : rc->at_cut ? RATE_CUT : 1);

    const uint32_t packet = even(rc->other + video_bytes);
    rc->spent += packet + 4;
    rc->since_key = f.key ? 0 : rc->since_key + 1;
    rc->n++;
    RateSummary& s = rc->summary;
    s.frames = rc->n;
    s.key_frames += f.key;
    s.bytes = rc->spent + 4;
    const double least = video_bytes * std::exp(shape(f.position) - shape(POSITION_MAX));
    s.least_bytes += even(rc->other + static_cast<uint32_t>(std::min(std::ceil(least), static_cast<double>(video_bytes)))) + 4;
    s.min_position = std::min(s.min_position, f.position);
    s.max_position = std::max(s.max_position, f.position);
    if (rc->window.size() + 1 >= c.window)
        s.peak_bytes = std::max<uint32_t>(s.peak_bytes, static_cast<uint32_t>(rc->window_sum + packet));
    rc->window.push_back(packet);
    rc->window_sum += packet;
    if (rc->window.size() >= c.window) {
        rc->window_sum -= rc->window.front();
        rc->window.erase(rc->window.begin());
    }
    return 1;
}

RateSummary rc_summary(const RateControl* rc) { return rc->summary; }

const RatePass& rc_pass(const RateControl* rc) { return rc->pass; }
