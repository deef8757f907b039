/*
 * Encodes pictures into frame bytes by splitting each frame into per-plane tasks and running them
 * on worker threads alongside the caller. venc_encode_frame first snapshots the state that
 * venc_undo_frame needs and pads the source planes into coded-size target buffers. It then runs
 * two rounds over a shared item list, claimed through an atomic counter: first every band of every
 * plane's block choice, then each plane's writing. The plane bits are joined with size fields,
 * decoded by the decoder into the spare half of a two-buffer reference, and compared with the
 * encoder's own reconstruction. Between rounds the workers sleep on their go event, and each
 * signals done when the item list runs out.
 */
#include "encoder/venc.h"

#include "base/flags.h"
#include "encoder/y4m.h"
#include "platform/thread.h"
#include "video/vdec.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// Plane indices into coders, models and by_plane. Tasks are added in the order Y, alpha, C1, C2,
// not in this order, so a task's plane field selects these, not its position.
enum { PLANE_Y, PLANE_C1, PLANE_C2, PLANE_A, PLANES };

// Relative quantiser step for each of the 16 positions; venc_set_position interpolates
// geometrically between neighbouring entries.
const double QUANT_SCALE[16] = {1, 4.0 / 3, 5.0 / 3, 2, 8.0 / 3, 3.5, 4, 5, 6, 8, 12, 17, 22, 28, 34, 44};

// Rounds up to a multiple of 8: 13 gives 16, and 16 stays 16.
uint32_t round8(uint32_t v) { return (v + 7) & ~7u; }

// Copies a w x h source into a plane of the coded size, repeating the last
// column and row into the padding.
void pad_plane(const uint8_t* src, size_t src_pitch, uint32_t w, uint32_t h, uint8_t* dst, ptrdiff_t pitch,
               uint32_t w8, uint32_t h8)
{
    // Rows past h repeat row h-1 through the min, so h and w must be at least 1. With h = 13 and
    // h8 = 16, rows 13 to 15 copy row 12.
    for (uint32_t y = 0; y < h8; y++) {
        const uint8_t* s = src + std::min(y, h - 1) * src_pitch;
        uint8_t* d = dst + static_cast<ptrdiff_t>(y) * pitch;
        std::memcpy(d, s, w);
        // Fills the w8 - w padding columns with the row's last visible sample.
        std::memset(d + w, s[w - 1], w8 - w);
    }
}

// Sum of squared sample differences over a w x h area, each side with its own pitch. One squared
// difference is at most 65025, so the int product cannot overflow, and the sum stays in 64 bits
// until the single conversion to double.
double plane_sse(const uint8_t* a, size_t pa, const uint8_t* b, size_t pb, uint32_t w, uint32_t h)
{
    uint64_t s = 0;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            const int d = a[y * pa + x] - b[y * pb + x];
            s += static_cast<uint64_t>(d * d);
        }
    return static_cast<double>(s);
}

} // namespace

// One plane of the frame being coded: its job and where its bits go.
struct PlaneTask {
    // Index into coders and models, one of the PLANE_ values.
    int plane;
    PlaneJob job;
    // Cleared and refilled by each frame's write item; read by venc_encode_frame after the second
    // round.
    std::vector<uint8_t> bits;
    // Per-task counters, merged into the encoder's totals after the second round, so no two
    // threads add to the same sum.
    VencStats stats;
};

// One helper thread. Its address is handed to worker_main, so the workers vector is never resized
// after the threads start.
struct VencWorker {
    VideoEncoder* enc;
    PlatThread* thread;
    PlatEvent* go;   // set by the encoding thread: tasks are ready, or quit
    PlatEvent* done; // set by the worker when no task is left for it
};

struct VideoEncoder {
    VencConfig cfg;
    // The frame's plane tasks: written by the encoding thread before the
    // workers are woken, then each task by the one thread that claimed it
    // through next_task, read again after every worker has reported done.
    PlaneTask tasks[PLANES];
    // Tasks in use this frame, from 1 (gray, no alpha) up to PLANES.
    int task_count = 0;
    struct Item {
        // A band of 0 or more names one band of the task's block choice; -1 names the writing of
        // the task's plane.
        int task, band;
    };
    std::vector<Item> items; // this round's work, claimed through next_task
    // Next unclaimed index into items; fetch_add hands each index to exactly one thread.
    std::atomic<int> next_task{0};
    bool quit = false; // set before the last wake-up
    std::vector<VencWorker> workers;
    // P and H are the coded luma pitch and height, twice the 8-rounded chroma size, so the chroma
    // pitch P/2 is a multiple of 8. w8, h8 and cw8, ch8 are the 8-rounded luma and chroma sizes.
    // Width 100 gives cw8 56, P 112 and w8 104.
    uint32_t P, H, w8, h8, cw8, ch8;
    // Bytes of one frame block: P x H luma plus two P/2 x H/2 chroma planes.
    size_t block_size;
    // ref holds two frame blocks: ref[cur] is the decoder's last frame and the other receives the
    // next decode. own and own_alpha take the coders' reconstruction; target and target_alpha take
    // the padded source.
    std::vector<uint8_t> ref[2], ref_alpha[2], own, own_alpha, target, target_alpha, dirty;
    // Storage for the decoder's bundle buffers, sized by vdec_bundle_sizes for pitch P; bundles
    // points into it.
    std::vector<uint8_t> bundle_store[BUNDLE_KINDS];
    BundleBuffers bundles;
    unsigned cur = 0; // index of the newest reference
    // False until the first frame is coded, which forces that frame to be a key frame.
    bool have_ref = false;
    PlaneCoder* coders[PLANES] = {};
    CostModel models[PLANES];
    PlaneTuning tuning;
    VencStats stats = {};
    // frames also seeds each task's tuning, so undoing a frame restores the seeds the next attempt
    // will use.
    uint64_t mismatches = 0, frames = 0;
    // Per plane in the order Y, Cb, Cr, alpha, whatever the coded chroma order.
    double sse[4] = {};
    uint64_t samples[4] = {};
    // What the last frame changed, so that venc_undo_frame can take it back
    // (the motion seeds stay: they only steer the search).
    struct Undo {
        unsigned cur;
        bool have_ref;
        CostModel models[PLANES];
        VencStats stats;
        uint64_t mismatches, frames;
        double sse[4];
        uint64_t samples[4];
    } undo = {};
    // Set by each venc_encode_frame and cleared by venc_undo_frame, so only one frame can be taken
    // back.
    bool can_undo = false;
};

namespace {

// Gives each task the shared tuning with a seed of frames * 4 + plane. The seed depends only on
// the frame count and the plane, never on the thread that runs it; frame 3, plane 2 gets 14.
PlaneTuning task_tuning(const VideoEncoder* e, const PlaneTask& t)
{
    PlaneTuning tune = e->tuning;
    tune.seed = static_cast<uint32_t>(e->frames * 4 + static_cast<uint64_t>(t.plane));
    return tune;
}

// Works on the round's items until none is left unclaimed: a band of a
// plane's block choice, or (band -1) the writing of a plane.
void run_tasks(VideoEncoder* e)
{
    for (;;) {
        // Each index is claimed by one thread only. Once the counter passes the end every caller
        // returns, and the extra increments do no harm because round resets the counter.
        const int i = e->next_task.fetch_add(1);
        if (i >= static_cast<int>(e->items.size()))
            return;
        // Band items of one plane can run on several threads at once. A plane's write item runs
        // only in the second round, after all its bands are done.
        PlaneTask& t = e->tasks[e->items[static_cast<size_t>(i)].task];
        const int band = e->items[static_cast<size_t>(i)].band;
        const PlaneTuning tune = task_tuning(e, t);
        if (band >= 0)
            venc_plane_choose_band(e->coders[t.plane], t.job, tune, e->models[t.plane], static_cast<uint32_t>(band));
        else {
            // Tasks are reused from frame to frame, so the old bits and counters are dropped
            // before writing.
            t.bits.clear();
            t.stats = {};
            venc_plane_write(e->coders[t.plane], t.job, tune, &e->models[t.plane], &t.stats, &t.bits);
        }
    }
}

// The quit flag is read only after a wake-up. venc_free sets it before setting go, so a woken
// worker leaves instead of running a round.
void worker_main(void* arg)
{
    VencWorker* w = static_cast<VencWorker*>(arg);
    for (;;) {
        plat_event_wait(w->go, PLAT_WAIT_FOREVER);
        if (w->enc->quit)
            return;
        run_tasks(w->enc);
        // Set only after run_tasks has returned, so when round sees done, every item this worker
        // claimed is finished.
        plat_event_set(w->done);
    }
}

bool start_workers(VideoEncoder* e)
{
    // The caller counts as one thread, so at most 15 workers are started and threads = 1 starts
    // none; 0 asks the platform for the processor count.
    const int threads = std::min(e->cfg.threads > 0 ? e->cfg.threads : plat_processor_count(), 16);
    // All entries exist before any thread starts, since each thread keeps a pointer to its own
    // entry.
    e->workers.resize(static_cast<size_t>(std::max(threads - 1, 0)), VencWorker{e, nullptr, nullptr, nullptr});
    for (VencWorker& w : e->workers) {
        w.go = plat_event_create();
        w.done = plat_event_create();
        // On failure, the entries made so far keep their events and threads. venc_create's call to
        // venc_free releases them and skips the null ones.
        if (!w.go || !w.done)
            return false;
        w.thread = plat_thread_create(worker_main, &w, 256 * 1024, PLAT_PRIORITY_NORMAL);
        if (!w.thread)
            return false;
        // The thread then blocks on go until the first round.
        plat_thread_resume(w.thread);
    }
    return true;
}

} // namespace

VideoEncoder* venc_create(const VencConfig& cfg)
{
    // Rejects a zero or oversized side here, and any revision outside 'f' to 'i' below.
    if (cfg.width == 0 || cfg.height == 0 || cfg.width > Y4M_MAX_SIDE || cfg.height > Y4M_MAX_SIDE)
        return nullptr;
    if (cfg.revision < 'f' || cfg.revision > 'i')
        return nullptr;
    VideoEncoder* e = new VideoEncoder();
    e->cfg = cfg;
    e->P = 2 * round8((cfg.width + 1) / 2);
    e->H = 2 * round8((cfg.height + 1) / 2);
    e->w8 = round8(cfg.width);
    e->h8 = round8(cfg.height);
    e->cw8 = round8((cfg.width + 1) / 2);
    e->ch8 = round8((cfg.height + 1) / 2);
    // One and a half bytes per coded luma sample.
    e->block_size = static_cast<size_t>(e->P) * e->H * 3 / 2;
    for (auto& r : e->ref)
        r.assign(e->block_size, 0);
    e->own.assign(e->block_size, 0);
    e->target.assign(e->block_size, 0);
    // Alpha buffers are allocated only with alpha; without it, the decode and venc_reference_alpha
    // get null instead.
    if (cfg.alpha) {
        for (auto& r : e->ref_alpha)
            r.assign(static_cast<size_t>(e->P) * e->H, 0);
        e->own_alpha.assign(static_cast<size_t>(e->P) * e->H, 0);
        e->target_alpha.assign(static_cast<size_t>(e->P) * e->H, 0);
    }
    // Cleared before each decode and passed to the decoder; sized from the 16 x 16 grid of the
    // coded picture plus 16 spare bytes.
    e->dirty.assign(static_cast<size_t>(e->P / 16) * (e->H / 16) + 16, 0);
    uint32_t sizes[BUNDLE_KINDS];
    vdec_bundle_sizes(e->P, sizes);
    for (int k = 0; k < BUNDLE_KINDS; k++) {
        e->bundle_store[k].assign(sizes[k], 0);
        e->bundles.buffer[k] = e->bundle_store[k].data();
    }
    // A coder and a cost model are made for all four planes, even when gray or alpha-less encoders
    // use fewer.
    for (int p = 0; p < PLANES; p++) {
        e->coders[p] = venc_plane_coder_new();
        venc_cost_model_init(&e->models[p]);
    }
    // The starting position comes from quality or quantizer; venc_set_position can move it later.
    venc_set_position(e, venc_config_position(cfg));
    e->tuning.coverage = cfg.coverage;
    // Started last, after every buffer exists; a failure frees the partly started encoder.
    if (!start_workers(e)) {
        venc_free(e);
        return nullptr;
    }
    return e;
}

double venc_config_position(const VencConfig& cfg)
{
    // A quantizer of 0 or more is used directly, capped at 15. Otherwise quality 1 maps to 15, 100
    // to 0, and the default 60 to 40 * 15 / 99, about 6.06.
    return cfg.quantizer >= 0 ? std::min(cfg.quantizer, 15) : (100 - std::clamp(cfg.quality, 1, 100)) * 15.0 / 99.0;
}

void venc_set_position(VideoEncoder* e, double qpos)
{
    // Lambda follows the square of the quantiser step, as for any uniform
    // quantiser at moderate rates. Past the coarsest quantiser the step keeps
    // growing at the last ratio, so only lambda rises and blocks get cheaper.
    qpos = std::clamp(qpos, 0.0, VENC_POSITION_MAX);
    // lo is capped at 14 so lo + 1 stays a valid index; above 15 the exponent exceeds 1 and
    // extrapolates. Position 2.5 gives a step of (5/3) * sqrt(1.2), about 1.826, quant 3 and
    // lambda 0.675 * 3.33 = 2.25.
    const int lo = std::min(static_cast<int>(std::floor(qpos)), 14);
    const double step = QUANT_SCALE[lo] * std::pow(QUANT_SCALE[lo + 1] / QUANT_SCALE[lo], qpos - lo);
    // The coded quantiser is the nearest whole position, at most 15, while lambda keeps the
    // fraction.
    e->tuning.quant = std::min(static_cast<int>(std::lround(qpos)), 15);
    e->tuning.lambda = 0.3 * step * step * 2.25;
}

void venc_undo_frame(VideoEncoder* e)
{
    if (!e->can_undo)
        return;
    const VideoEncoder::Undo& u = e->undo;
    // Restoring cur is enough for the reference: the undone frame decoded into the other buffer.
    e->cur = u.cur;
    e->have_ref = u.have_ref;
    std::copy(u.models, u.models + PLANES, e->models);
    e->stats = u.stats;
    e->mismatches = u.mismatches;
    e->frames = u.frames;
    std::copy(u.sse, u.sse + 4, e->sse);
    std::copy(u.samples, u.samples + 4, e->samples);
    e->can_undo = false;
}

void venc_free(VideoEncoder* e)
{
    if (!e)
        return;
    // Set before any go event, so each woken worker returns at once.
    e->quit = true;
    for (VencWorker& w : e->workers)
        if (w.thread) {
            plat_event_set(w.go);
            plat_thread_join(w.thread);
        }
    // Events are destroyed only after every thread has been joined, so no worker still waits on
    // one.
    for (VencWorker& w : e->workers) {
        if (w.go)
            plat_event_destroy(w.go);
        if (w.done)
            plat_event_destroy(w.done);
    }
    for (PlaneCoder* c : e->coders)
        venc_plane_coder_free(c);
    delete e;
}

uint32_t venc_file_flags(const VencConfig& cfg, unsigned scale_mode)
{
    // The scale mode keeps its low three bits, placed at OPEN_SCALE_SHIFT.
    return (cfg.alpha ? FILE_ALPHA : 0u) | (cfg.gray ? FILE_GRAY : 0u) | ((scale_mode & 7u) << OPEN_SCALE_SHIFT);
}

uint32_t venc_stream_flags(const VencConfig& cfg)
{
    uint32_t f = cfg.alpha ? OPEN_ALPHA : 0u;
    if (cfg.gray)
        f |= OPEN_GRAY;
    // Every revision but 'i' is marked old; 'f' and 'g' also swap the chroma planes.
    if (cfg.revision != 'i')
        f |= OPEN_OLD_VIDEO;
    if (cfg.revision == 'f' || cfg.revision == 'g')
        f |= OPEN_SWAP_CHROMA;
    return f;
}

namespace {

// Writes v little-endian into four bytes that must already exist at the given position.
void put32(std::vector<uint8_t>* out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

void venc_encode_frame(VideoEncoder* e, const VencPicture& pic, bool key, std::vector<uint8_t>* out)
{
    const VencConfig& cfg = e->cfg;
    const uint32_t P = e->P, H = e->H, cp = P / 2;
    const uint32_t cw = (cfg.width + 1) / 2, ch = (cfg.height + 1) / 2;
    // The snapshot is taken before anything changes, so venc_undo_frame restores the state as it
    // was on entry.
    VideoEncoder::Undo& u = e->undo;
    u.cur = e->cur;
    u.have_ref = e->have_ref;
    std::copy(e->models, e->models + PLANES, u.models);
    u.stats = e->stats;
    u.mismatches = e->mismatches;
    u.frames = e->frames;
    std::copy(e->sse, e->sse + 4, u.sse);
    std::copy(e->samples, e->samples + 4, u.samples);
    e->can_undo = true;
    // Without a reference, every frame is coded as a key frame.
    key = key || !e->have_ref;
    const bool old = cfg.revision != 'i';
    // Revisions h and i show the first coded chroma plane as Cr; f and g, whose
    // display swaps the roles, as Cb.
    const bool cr_first = cfg.revision == 'h' || cfg.revision == 'i';
    // chroma_src[0] is the source plane coded as C1.
    const uint8_t* chroma_src[2] = {cr_first ? pic.cr : pic.cb, cr_first ? pic.cb : pic.cr};

    // The chroma targets follow the luma inside target at frame-block offsets: P x H in, then P/2
    // x H/2 further.
    uint8_t* tgt_c[2] = {e->target.data() + static_cast<size_t>(P) * H,
                         e->target.data() + static_cast<size_t>(P) * H + static_cast<size_t>(cp) * (H / 2)};
    pad_plane(pic.y, pic.y_pitch, cfg.width, cfg.height, e->target.data(), P, e->w8, e->h8);
    if (!cfg.gray)
        for (int c = 0; c < 2; c++)
            pad_plane(chroma_src[c], pic.c_pitch, cw, ch, tgt_c[c], cp, e->cw8, e->ch8);
    if (cfg.alpha)
        pad_plane(pic.alpha, pic.alpha_pitch, cfg.width, cfg.height, e->target_alpha.data(), P, e->w8, e->h8);

    // prev is the current reference; next is the buffer the decode will fill.
    const unsigned prev = e->cur, next = e->cur ^ 1;
    // Key frames pass no reference to any plane.
    const uint8_t* ref = key ? nullptr : e->ref[prev].data();
    // The tasks, largest first so that the small ones fill in behind it.
    e->task_count = 0;
    auto add = [&](int plane, const uint8_t* target, const uint8_t* reference, uint8_t* recon, uint32_t w,
                   uint32_t h, ptrdiff_t pitch) {
        PlaneTask& t = e->tasks[e->task_count++];
        t.plane = plane;
        t.job = PlaneJob{target, reference, recon, w, h, pitch, old};
    };
    add(PLANE_Y, e->target.data(), ref, e->own.data(), e->w8, e->h8, P);
    if (cfg.alpha)
        add(PLANE_A, e->target_alpha.data(), key ? nullptr : e->ref_alpha[prev].data(), e->own_alpha.data(), e->w8,
            e->h8, P);
    if (!cfg.gray)
        for (int c = 0; c < 2; c++) {
            const size_t off = static_cast<size_t>(P) * H + static_cast<size_t>(c) * cp * (H / 2);
            // The chroma reference offset matches the one used for the chroma target.
            add(PLANE_C1 + c, tgt_c[c], ref ? ref + off : nullptr, e->own.data() + off, e->cw8, e->ch8, cp);
        }
    // Two rounds on all threads: the bands of every plane's block choice,
    // then the planes' writing (each needs its plane's bands done).
    auto round = [&] {
        // The counter is reset before any worker is woken, and items changes only between rounds,
        // so no thread sees a half-built list.
        e->next_task = 0;
        for (VencWorker& w : e->workers)
            plat_event_set(w.go);
        // The caller works through the same items while the workers run.
        run_tasks(e);
        // Waiting on every done event means all items of this round are finished before the next
        // list is built.
        for (VencWorker& w : e->workers)
            plat_event_wait(w.done, PLAT_WAIT_FOREVER);
    };
    e->items.clear();
    for (int i = 0; i < e->task_count; i++) {
        // Each plane's coder is prepared before its bands are queued; venc_plane_bands gives the
        // number of band items.
        venc_plane_begin(e->coders[e->tasks[i].plane], e->tasks[i].job);
        for (uint32_t b = 0; b < venc_plane_bands(e->tasks[i].job); b++)
            e->items.push_back({i, static_cast<int>(b)});
    }
    round();
    e->items.clear();
    for (int i = 0; i < e->task_count; i++)
        e->items.push_back({i, -1});
    round();
    // Indexed by plane, so the output is assembled in a fixed order whatever the task order; stats
    // are merged on the caller's thread.
    const PlaneTask* by_plane[PLANES] = {};
    for (int i = 0; i < e->task_count; i++) {
        const PlaneTask& t = e->tasks[i];
        by_plane[t.plane] = &t;
        venc_stats_add(&e->stats, t.stats);
    }
    auto append = [&](int plane) {
        const std::vector<uint8_t>& b = by_plane[plane]->bits;
        out->insert(out->end(), b.begin(), b.end());
    };

    // The frame: alpha (after its size), luma (after its size from revision
    // i on), then the chroma planes.
    const size_t start = out->size();
    if (cfg.alpha) {
        // A four-byte placeholder is patched afterwards with the length counted from start, the
        // field itself included: 100 bytes of alpha bits give 104.
        out->resize(out->size() + 4);
        append(PLANE_A);
        put32(out, start, static_cast<uint32_t>(out->size() - start));
    }
    const size_t luma_field = out->size();
    // Only revision 'i' frames carry a luma size field, filled in the same way as the alpha one.
    if (!old)
        out->resize(out->size() + 4);
    append(PLANE_Y);
    if (!old)
        put32(out, luma_field, static_cast<uint32_t>(out->size() - luma_field));
    if (!cfg.gray)
        for (int c = 0; c < 2; c++)
            append(PLANE_C1 + c);

    // The decoder's own reading of the frame becomes the next reference.
    std::fill(e->dirty.begin(), e->dirty.end(), 0);
    // The decode reads this frame's bytes from start and the old reference from ref[prev], and
    // writes the new reference into ref[next]; dirty is cleared just before.
    vdec_decode_frame(P, cfg.width, cfg.height, e->ref[next].data(), e->ref[prev].data(),
                      cfg.alpha ? e->ref_alpha[next].data() : nullptr, cfg.alpha ? e->ref_alpha[prev].data() : nullptr,
                      e->dirty.data(), H, out->data() + start, out->size() - start, key, &e->bundles,
                      venc_stream_flags(cfg), venc_file_flags(cfg, 0));

    bool same = true;
    // Stops at the first differing row; the comparison covers the full coded size, padding
    // included.
    auto compare = [&](const uint8_t* a, const uint8_t* b, uint32_t w, uint32_t h, uint32_t pitch) {
        for (uint32_t y = 0; y < h && same; y++)
            same = std::memcmp(a + static_cast<size_t>(y) * pitch, b + static_cast<size_t>(y) * pitch, w) == 0;
    };
    compare(e->own.data(), e->ref[next].data(), e->w8, e->h8, P);
    if (!cfg.gray)
        for (int c = 0; c < 2; c++) {
            const size_t off = static_cast<size_t>(P) * H + static_cast<size_t>(c) * cp * (H / 2);
            compare(e->own.data() + off, e->ref[next].data() + off, e->cw8, e->ch8, cp);
        }
    if (cfg.alpha)
        compare(e->own_alpha.data(), e->ref_alpha[next].data(), e->w8, e->h8, P);
    // Counted once per frame, however many rows differ.
    e->mismatches += !same;

    // Error is measured against the decoded reference over the visible area only, not the padding.
    const uint8_t* r = e->ref[next].data();
    e->sse[0] += plane_sse(pic.y, pic.y_pitch, r, P, cfg.width, cfg.height);
    e->samples[0] += static_cast<uint64_t>(cfg.width) * cfg.height;
    if (!cfg.gray) {
        const uint8_t* first = r + static_cast<size_t>(P) * H;
        const uint8_t* second = first + static_cast<size_t>(cp) * (H / 2);
        // cr_first picks the coded plane holding each source plane, so sse[1] is always Cb and
        // sse[2] always Cr.
        e->sse[1] += plane_sse(pic.cb, pic.c_pitch, cr_first ? second : first, cp, cw, ch);
        e->sse[2] += plane_sse(pic.cr, pic.c_pitch, cr_first ? first : second, cp, cw, ch);
        e->samples[1] += static_cast<uint64_t>(cw) * ch;
        e->samples[2] += static_cast<uint64_t>(cw) * ch;
    }
    if (cfg.alpha) {
        e->sse[3] += plane_sse(pic.alpha, pic.alpha_pitch, e->ref_alpha[next].data(), P, cfg.width, cfg.height);
        e->samples[3] += static_cast<uint64_t>(cfg.width) * cfg.height;
    }
    // The buffer just decoded becomes the reference for the next frame.
    e->cur = next;
    e->have_ref = true;
    e->frames++;
}

const uint8_t* venc_reference(const VideoEncoder* e) { return e->ref[e->cur].data(); }
const uint8_t* venc_reference_alpha(const VideoEncoder* e)
{
    return e->cfg.alpha ? e->ref_alpha[e->cur].data() : nullptr;
}
uint32_t venc_luma_pitch(const VideoEncoder* e) { return e->P; }
uint32_t venc_luma_height(const VideoEncoder* e) { return e->H; }
uint64_t venc_mismatches(const VideoEncoder* e) { return e->mismatches; }
const VencStats& venc_stats(const VideoEncoder* e) { return e->stats; }

// Copies the totals accumulated since creation, less any frame taken back by venc_undo_frame.
void venc_error(const VideoEncoder* e, double sse[4], uint64_t samples[4])
{
    for (int i = 0; i < 4; i++) {
        sse[i] = e->sse[i];
        samples[i] = e->samples[i];
    }
}
