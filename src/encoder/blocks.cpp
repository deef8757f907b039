#include "encoder/blocks.h"

#include "base/cpu.h"
#include "encoder/coefcode.h"
#include "encoder/kernels.h"
#include "video/bundles.h"
#include "video/idct.h"
#include "video/tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int MAX_MOTION = 15;
constexpr unsigned MAX_RUNS_PER_BLOCK = 48; // keeps a row inside the run bundle's count


uint8_t clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

void copy_8x8(uint8_t* dst, ptrdiff_t pd, const uint8_t* src, ptrdiff_t ps)
{
    for (int y = 0; y < 8; y++)
        std::memcpy(dst + y * pd, src + y * ps, 8);
}

// Quantiser factors of the forward transform, matched to the decoder's
// inverse: its basis functions are s_r s_c cos((2n+1) r pi/16) cos((2m+1) c
// pi/16) (s_0 = 1, s_k = sqrt 2, squared norm 64) scaled by T / (2048 * 256 *
// A_r * A_c) for a factor T, so a coefficient is the basis projection
// (venc_dct_basis()) times 8192 A_r A_c / T.
int32_t largest_coefficient(int32_t factor)
{
    const int64_t f = std::abs(static_cast<int64_t>(factor));
    return static_cast<int32_t>(f ? std::min<int64_t>(0x7fff, 0x3fffffff / f) : 0x7fff);
}

struct Dct {
    float inv_intra[16][64], inv_inter[16][64];
    float step_intra[16][64], step_inter[16][64]; // their inverses: a coefficient's worth in projection units
    // The largest magnitude a coefficient may have: below 2^15, and its
    // product with the decoder's factor within 30 bits.
    int32_t max_intra[16][64], max_inter[16][64];
    Dct()
    {
        const double pi = 3.14159265358979323846;
        double a[8];
        for (int k = 0; k < 8; k++)
            a[k] = k ? std::sqrt(2.0) * std::cos(k * pi / 16) : 1.0;
        for (unsigned q = 0; q < 16; q++)
            for (int j = 0; j < 64; j++) {
                const double s = 8192 * a[j / 8] * a[j % 8];
                inv_intra[q][j] = static_cast<float>(s / vdec_quant_intra(q)[j]);
                inv_inter[q][j] = static_cast<float>(s / vdec_quant_inter(q)[j]);
                step_intra[q][j] = static_cast<float>(vdec_quant_intra(q)[j] / s);
                step_inter[q][j] = static_cast<float>(vdec_quant_inter(q)[j] / s);
                max_intra[q][j] = largest_coefficient(vdec_quant_intra(q)[j]);
                max_inter[q][j] = largest_coefficient(vdec_quant_inter(q)[j]);
            }
    }
};

const Dct& dct()
{
    static const Dct d;
    return d;
}

struct Ctx {
    const PlaneJob& job;
    const PlaneTuning& tune;
    const CostModel& model;
    const VencKernels& k;
    const VdecIdct& idct;
    uint8_t colour_min; // old revisions cannot code colour 0
    double lambda;
    bool key;
    Cand* trial;        // two scratch codings of the band being chosen
    uint32_t top_row;   // first block row of the band: no seeds from above it

    float colour_bits(uint8_t c) const { return model.colour_hi[c >> 4] + model.colour_lo[c & 15]; }
    float motion_bits(int v) const { return model.motion[std::abs(v)] + (v ? 1.0f : 0.0f); }
    uint8_t colour(int v) const { return static_cast<uint8_t>(std::max<int>(clamp8(v), colour_min)); }
};

// ---- 8x8 source evaluators: src is contiguous 8x8; they fill cand.pix as
// 8x8 and cand.bits without the block-type cost.

void eval_fill(const Ctx& x, const uint8_t* src, Cand& c)
{
    unsigned sum = 0;
    for (int i = 0; i < 64; i++)
        sum += src[i];
    c.type = BLOCK_FILL;
    c.pending = false;
    c.ncol = 1;
    c.col[0] = x.colour(static_cast<int>((sum + 32) / 64));
    c.npat = c.nrun = 0;
    c.direct.clear();
    std::memset(c.pix, c.col[0], 64);
    c.bits = x.colour_bits(c.col[0]);
}

bool eval_pattern(const Ctx& x, const uint8_t* src, Cand& c)
{
    unsigned sum = 0;
    for (int i = 0; i < 64; i++)
        sum += src[i];
    const unsigned mean = sum / 64;
    unsigned s0 = 0, s1 = 0, n1 = 0;
    for (int i = 0; i < 64; i++) {
        if (src[i] > mean) {
            s1 += src[i];
            n1++;
        } else
            s0 += src[i];
    }
    if (n1 == 0 || n1 == 64)
        return false;
    c.type = BLOCK_PATTERN;
    c.pending = false;
    c.ncol = 2;
    c.col[0] = x.colour(static_cast<int>((s0 + (64 - n1) / 2) / (64 - n1)));
    c.col[1] = x.colour(static_cast<int>((s1 + n1 / 2) / n1));
    c.npat = 8;
    c.nrun = 0;
    c.direct.clear();
    c.bits = x.colour_bits(c.col[0]) + x.colour_bits(c.col[1]);
    for (int r = 0; r < 8; r++) {
        unsigned p = 0;
        for (int k = 0; k < 8; k++) {
            const bool one = src[r * 8 + k] > mean;
            p |= static_cast<unsigned>(one) << k;
            c.pix[r * 8 + k] = c.col[one];
        }
        c.pat[r] = static_cast<uint8_t>(p);
        c.bits += x.model.pattern[p & 15] + x.model.pattern[p >> 4];
    }
    return true;
}

void eval_raw(const Ctx& x, const uint8_t* src, Cand& c)
{
    c.type = BLOCK_RAW;
    c.pending = false;
    c.ncol = 64;
    c.npat = c.nrun = 0;
    c.direct.clear();
    c.bits = 0;
    for (int i = 0; i < 64; i++) {
        c.col[i] = c.pix[i] = x.colour(src[i]);
        c.bits += x.colour_bits(c.col[i]);
    }
}

// Cuts the block, read in scan order, into runs: equal neighbours become
// one-colour runs, the rest literal runs of at most 16. run(same, colours, r)
// is called per run with the colours in scan order and returns false to stop
// early; last(colour) when the runs end at position 63 and the last position
// takes one more colour.
template <class Run, class Last> void segment_runs(const uint8_t v[64], const uint8_t* order, Run run, Last last)
{
    uint8_t seq[64];
    for (int i = 0; i < 64; i++)
        seq[i] = v[order[i]];
    int i = 0;
    while (i < 63) {
        int e = 1;
        while (i + e < 64 && e < 16 && seq[i + e] == seq[i])
            e++;
        if (e >= 2) {
            if (!run(true, seq + i, e))
                return;
            i += e;
        } else {
            int r = 1;
            while (i + r < 63 && r < 16 && seq[i + r] != seq[i + r + 1])
                r++;
            if (!run(false, seq + i, r))
                return;
            i += r;
        }
    }
    if (i == 63)
        last(seq[63]);
}

// Runs along the cheapest of the 16 scans: equal neighbours become one-colour
// runs, the rest literal runs. Only for blocks with few distinct values.
bool eval_run(const Ctx& x, const uint8_t* src, Cand& c, double budget)
{
    uint8_t v[64];
    uint64_t seen[4] = {};
    unsigned distinct = 0;
    for (int i = 0; i < 64; i++) {
        v[i] = x.colour(src[i]);
        const uint64_t bit = 1ull << (v[i] & 63);
        if (!(seen[v[i] >> 6] & bit)) {
            seen[v[i] >> 6] |= bit;
            if (++distinct > 10)
                return false;
        }
    }
    if (distinct < 2)
        return false;
    // Runs pay off only where neighbours repeat: with few equal neighbours
    // along rows and columns every scan is mostly literal runs, dearer than
    // the raw block tried anyway.
    unsigned equal = 0;
    for (int r = 0; r < 8; r++)
        for (int k = 0; k < 7; k++)
            equal += (v[r * 8 + k] == v[r * 8 + k + 1]) + (v[k * 8 + r] == v[k * 8 + 8 + r]);
    if (equal < 24 && budget < 1e29)
        return false;
    // A scan must come in under the budget (the bits that would still beat
    // the best coding so far) to be of any use.
    double best = budget;
    int best_scan = -1;
    for (int s = 0; s < 16; s++) {
        double bits = 4;
        unsigned runs = 0;
        // Every run adds bits: a scan already no cheaper than the best, or
        // with too many runs, cannot win and stops there.
        segment_runs(v, RUN_SCANS[s], [&](bool same, const uint8_t* colours, int r) {
            bits += 1 + x.model.run[r - 1];
            for (int k = 0; k < (same ? 1 : r); k++)
                bits += x.colour_bits(colours[k]);
            runs++;
            return bits < best && runs <= MAX_RUNS_PER_BLOCK;
        }, [&](uint8_t last) { bits += x.colour_bits(last); });
        if (runs <= MAX_RUNS_PER_BLOCK && bits < best) {
            best = bits;
            best_scan = s;
        }
    }
    if (best_scan < 0)
        return false;
    c.type = BLOCK_RUN;
    c.pending = false;
    c.ncol = c.npat = c.nrun = 0;
    c.direct.clear();
    c.direct.put(static_cast<uint32_t>(best_scan), 4);
    segment_runs(v, RUN_SCANS[best_scan], [&](bool same, const uint8_t* colours, int r) {
        c.direct.put_bit(same);
        c.run[c.nrun++] = static_cast<uint8_t>(r - 1);
        for (int k = 0; k < (same ? 1 : r); k++)
            c.col[c.ncol++] = colours[k];
        return true;
    }, [&](uint8_t last) { c.col[c.ncol++] = last; });
    std::memcpy(c.pix, v, 64);
    c.bits = best;
    return true;
}

// Quantises the projections for quantiser q; returns the transform-domain
// squared error, or a negative value when a coefficient cannot be coded.
// Quads of the coding order that hold nothing but ones are then emptied when
// the error that adds costs less than the bits they take (lambda each): a
// lone one costs its sign, its quad's and often its group's decisions, more
// than a uniform dead zone can weigh.
double quantise(const float proj[64], const float inv[64], const float step[64], const int32_t* largest,
                int16_t out[64], bool intra, double lambda)
{
    // One branch-free pass (the compiler may vectorise it), the range checks after.
    float sq_err[64], extra[64]; // squared error, and what zeroing a one adds to it
    int qs[64];
    for (int j = 0; j < 64; j++) {
        const float v = proj[j] * inv[j];
        const float a = std::fabs(v) + (j ? 0.5f - 0.22f : 0.5f);
        const int q = a > 0 ? static_cast<int>(a) : 0;
        qs[j] = q;
        const int sq = v < 0 ? -q : q;
        out[j] = static_cast<int16_t>(sq);
        const float d = proj[j] - static_cast<float>(sq) * step[j];
        sq_err[j] = d * d;
        extra[j] = proj[j] * proj[j] - d * d;
    }
    // Eight partial sums in a fixed order: the same result on every build.
    float part[8] = {};
    int over = 0;
    for (int j = 0; j < 64; j++) {
        part[j & 7] += sq_err[j];
        over |= qs[j] > largest[j];
    }
    double err = 0;
    for (float p : part)
        err += p;
    if (over || (intra ? (out[0] < 0 || out[0] > 2047) : (out[0] < -1023 || out[0] > 1023)))
        return -1;
    // Bits a quad of ones is taken to cost: per one its sign and decision
    // bits, per quad the decisions that open it (tuned on camera-like content).
    constexpr double BITS_PER_ONE = 2.5, BITS_PER_QUAD = 2.0;
    for (int quad = 1; quad < 16; quad++) {
            unsigned ones = 0;
            bool only_ones = true;
            double added = 0;
            for (int k = 0; k < 4; k++) {
                const int j = COEF_ORDER[quad * 4 + k];
                const int m = std::abs(out[j]);
                if (m > 1)
                    only_ones = false;
                else if (m == 1) {
                    ones++;
                    added += extra[j];
                }
            }
            if (!only_ones || !ones || added / 64 >= lambda * (BITS_PER_ONE * ones + BITS_PER_QUAD))
                continue;
            for (int k = 0; k < 4; k++)
                out[COEF_ORDER[quad * 4 + k]] = 0;
            err += added;
        }
    return err / 64;
}

// Transform block of residual or pixels f: tries quantisers around the
// tuning's centre, keeps the best by estimated cost, reconstructs exactly
// with the decoder's inverse. pred null = intra.
bool eval_dct(const Ctx& x, const int16_t f[64], const uint8_t* pred, const uint8_t* src, Cand& c, int forced_planes)
{
    const Dct& d = dct();
    float proj[64];
    x.k.fdct(f, proj);
    const bool intra = pred == nullptr;
    int best_q = -1;
    double best_j = 1e30;
    int16_t best_coef[64];
    unsigned best_bits = 0;
    // The central quantiser and the next coarser one: a finer one rarely
    // pays for its bits at the lambda that goes with the centre.
    const int lo = x.tune.quant, hi = std::min(15, x.tune.quant + 1);
    for (int q = lo; q <= hi; q++) {
        int16_t coef[64];
        const double err = quantise(proj, intra ? d.inv_intra[q] : d.inv_inter[q],
                                    intra ? d.step_intra[q] : d.step_inter[q],
                                    intra ? d.max_intra[q] : d.max_inter[q], coef, intra, x.lambda);
        if (err < 0)
            continue;
        int32_t coded[64];
        for (int i = 0; i < 64; i++)
            coded[i] = coef[COEF_ORDER[i]];
        const unsigned bits = venc_coeff_bits(coded);
        const double j = err + x.lambda * bits;
        if (j < best_j) {
            best_j = j;
            best_q = q;
            best_bits = bits;
            std::memcpy(best_coef, coef, sizeof coef);
        }
        if (bits == 4)
            break; // no coefficient left: coarser steps only lose DC precision
    }
    unsigned coef_bits = 0;
    if (forced_planes >= 0) {
        // Coverage streams: a coefficient sized to give exactly this many
        // bit planes, at a position whose factor keeps the product in range.
        best_q = 0;
        std::memset(best_coef, 0, sizeof best_coef);
        best_coef[0] = static_cast<int16_t>(intra ? 1024 : 0);
        if (forced_planes > 0)
            best_coef[1] = static_cast<int16_t>(1 << (forced_planes - 1));
    }
    if (best_q < 0)
        return false;
    if (forced_planes >= 0) {
        int32_t coded[64];
        for (int i = 0; i < 64; i++)
            coded[i] = best_coef[COEF_ORDER[i]];
        coef_bits = venc_coeff_bits(coded);
    } else
        coef_bits = best_bits;
    c.type = intra ? BLOCK_INTRA : BLOCK_INTER;
    c.dc = best_coef[0];
    c.ncol = c.npat = c.nrun = 0;
    // The coefficients are written once the block's coding is chosen
    // (venc_flush_direct): most trials lose.
    c.direct.clear();
    c.pending = true;
    c.quant = static_cast<uint8_t>(best_q);
    std::memcpy(c.coef, best_coef, sizeof best_coef);
    c.bits = coef_bits + 4 + x.model.dc_delta;
    uint8_t pix[64];
    x.idct.idct(best_coef, intra ? vdec_quant_intra(best_q) : vdec_quant_inter(best_q), pix);
    for (int i = 0; i < 64; i++)
        c.pix[i] = intra ? pix[i] : static_cast<uint8_t>(pred[i] + pix[i]);
    (void)src;
    return true;
}

// Writes the direct items of a transform coding chosen by eval_dct.
void flush_direct(Cand& c)
{
    if (!c.pending)
        return;
    int32_t coded[64];
    for (int i = 0; i < 64; i++)
        coded[i] = c.coef[COEF_ORDER[i]];
    c.direct.clear();
    venc_put_coeffs(c.direct, coded);
    c.direct.put(c.quant, 4);
    c.pending = false;
}

// Residue over a prediction: exact up to a dead zone that grows with lambda.
bool eval_residue(const Ctx& x, const uint8_t* src, const uint8_t* pred, Cand& c, int forced_level, double budget)
{
    const int dead = x.lambda > 400 ? 2 : x.lambda > 100 ? 1 : 0;
    int32_t natural[64], coded[64];
    for (int i = 0; i < 64; i++) {
        int dv = static_cast<int8_t>(static_cast<uint8_t>(src[i] - pred[i]));
        if (std::abs(dv) <= dead)
            dv = 0;
        natural[i] = dv;
    }
    if (forced_level >= 0) {
        std::memset(natural, 0, sizeof natural);
        natural[9] = forced_level == 7 ? -128 : (1 << forced_level);
    }
    for (int i = 0; i < 64; i++)
        coded[i] = natural[COEF_ORDER[i]];
    // Each event needs at least two bits (its decision and a sign or refinement).
    const unsigned events = venc_residue_events(coded);
    if (events > 128 || (forced_level < 0 && 10 + 2.0 * events > budget))
        return false;
    c.type = BLOCK_RESIDUE;
    c.pending = false;
    c.ncol = c.npat = c.nrun = 0;
    c.direct.clear();
    venc_put_residue(c.direct, coded);
    for (int i = 0; i < 64; i++)
        c.pix[i] = static_cast<uint8_t>(pred[i] + static_cast<uint8_t>(natural[i]));
    c.bits = c.direct.size();
    return true;
}

void load_8x8(uint8_t* dst, const uint8_t* src, ptrdiff_t pitch) { copy_8x8(dst, 8, src, pitch); }

} // namespace

namespace {

struct Block {
    uint32_t bx, by;
    uint8_t src[64];
    // Colours and run lengths the block may still add to its row: a row's
    // values must fit in one refill count (skip and intra need none).
    uint32_t colour_room, run_room;
};

// The coverage rotation of top-level types for normal blocks.
const uint8_t COVER_TYPES[] = {BLOCK_SKIP, BLOCK_MOTION, BLOCK_RUN,     BLOCK_RESIDUE, BLOCK_INTRA,
                               BLOCK_FILL, BLOCK_INTER,  BLOCK_PATTERN, BLOCK_RAW};

bool motion_ok(const PlaneJob& job, const Block& b, int mx, int my)
{
    if (mx < -MAX_MOTION || mx > MAX_MOTION || my < -MAX_MOTION || my > MAX_MOTION)
        return false;
    const int x = static_cast<int>(b.bx) + mx, y = static_cast<int>(b.by) + my;
    return x >= 0 && y >= 0 && x + 8 <= static_cast<int>(job.w) && y + 8 <= static_cast<int>(job.h);
}

// Small search: the zero vector, the neighbours' vectors, then a shrinking
// square pattern around the best. The measure is the SAD plus the vector's
// bits weighted by the square root of lambda (SAD grows as the root of the
// squared error), so that among near-equal matches the cheap and the
// neighbours' vectors win: vector bits are most of a low-rate frame.
unsigned motion_search(const Ctx& x, const Block& b, int seeds[][2], int nseeds, int* out_mx, int* out_my)
{
    const PlaneJob& job = x.job;
    const uint8_t* ref = job.prev;
    const float weight = static_cast<float>(std::sqrt(x.lambda));
    auto cost_at = [&](int mx, int my, unsigned* sad) {
        *sad = x.k.sad_8x8(b.src, 8, ref + (static_cast<ptrdiff_t>(b.by) + my) * job.pitch + b.bx + mx, job.pitch);
        return static_cast<float>(*sad) + weight * (x.motion_bits(mx) + x.motion_bits(my));
    };
    int bx = 0, by = 0;
    unsigned best_sad;
    float best = cost_at(0, 0, &best_sad);
    for (int i = 0; i < nseeds; i++) {
        const int mx = seeds[i][0], my = seeds[i][1];
        if ((mx || my) && motion_ok(job, b, mx, my)) {
            unsigned sad;
            const float c = cost_at(mx, my, &sad);
            if (c < best) {
                best = c;
                best_sad = sad;
                bx = mx;
                by = my;
            }
        }
    }
    if (best_sad > 64) {
        for (int step = 4; step >= 1; step /= 2) {
            bool moved = true;
            for (int iter = 0; moved && iter < 4; iter++) {
                moved = false;
                const int cx = bx, cy = by;
                for (int dy = -step; dy <= step; dy += step)
                    for (int dx = -step; dx <= step; dx += step) {
                        if (!dx && !dy)
                            continue;
                        const int mx = cx + dx, my = cy + dy;
                        if (!motion_ok(job, b, mx, my))
                            continue;
                        unsigned sad;
                        const float c = cost_at(mx, my, &sad);
                        if (c < best) {
                            best = c;
                            best_sad = sad;
                            bx = mx;
                            by = my;
                            moved = true;
                        }
                    }
            }
        }
    }
    *out_mx = bx;
    *out_my = by;
    return best_sad;
}

// Picks the coding of one normal block. forced: a block type the coverage
// rotation asks for, or -1.
void choose_block(const Ctx& x, PlaneCoder* pc, const Block& b, size_t index, int forced, Cand& out)
{
    const PlaneJob& job = x.job;
    Cand* best = &out;
    Cand* trial = &x.trial[0];
    double best_j = 1e300;
    auto offer = [&](Cand* c, uint8_t type) {
        if ((forced >= 0 && type != forced) || c->ncol > b.colour_room || c->nrun > b.run_room)
            return;
        c->bits += x.model.type[type];
        c->sse = x.k.sse_8x8(c->pix, 8, b.src, 8);
        const double j = c->cost(x.lambda);
        if (j < best_j) {
            best_j = j;
            std::swap(best, trial);
        }
    };
    auto done = [&] { return forced < 0 && best_j < 1e300 && static_cast<double>(best->sse) <= x.lambda * 0.5; };
    // Whether a type can still win: its cheapest possible coding (type code
    // plus the fewest bits it needs) must cost less than the best so far.
    auto worth = [&](uint8_t type, double least_bits) {
        if (forced >= 0)
            return forced == type;
        return !done() && x.lambda * (least_bits + x.model.type[type]) < best_j;
    };

    const uint8_t* colocated = job.prev ? job.prev + static_cast<ptrdiff_t>(b.by) * job.pitch + b.bx : nullptr;
    uint8_t pred[64];
    int mx = 0, my = 0;
    unsigned match_sad = ~0u; // of the motion found (none on key frames)
    if (!x.key) {
        trial->type = BLOCK_SKIP;
        trial->pending = false;
        trial->ncol = trial->npat = trial->nrun = 0;
        trial->direct.clear();
        trial->bits = 0;
        copy_8x8(trial->pix, 8, colocated, job.pitch);
        offer(trial, BLOCK_SKIP);
        if (!done()) {
            const size_t bw = job.w / 8;
            int seeds[3][2];
            int nseeds = 0;
            if (index < pc->last_mvx.size()) { // the vector found here in the last frame
                seeds[nseeds][0] = pc->last_mvx[index];
                seeds[nseeds++][1] = pc->last_mvy[index];
            }
            if (b.bx >= 8) {
                seeds[nseeds][0] = pc->mvx[index - 1];
                seeds[nseeds++][1] = pc->mvy[index - 1];
            }
            if (b.by / 8 > x.top_row) {
                seeds[nseeds][0] = pc->mvx[index - bw];
                seeds[nseeds++][1] = pc->mvy[index - bw];
            }
            if (forced == BLOCK_MOTION && job.w > 8)
                mx = b.bx >= 8 ? -8 : 8; // any legal non-zero vector
            else
                match_sad = motion_search(x, b, seeds, nseeds, &mx, &my);
            pc->mvx[index] = static_cast<int8_t>(mx);
            pc->mvy[index] = static_cast<int8_t>(my);
            copy_8x8(pred, 8, colocated + static_cast<ptrdiff_t>(my) * job.pitch + mx, job.pitch);
            if (mx || my) {
                trial->type = BLOCK_MOTION;
                trial->pending = false;
                trial->mx = static_cast<int8_t>(mx);
                trial->my = static_cast<int8_t>(my);
                trial->ncol = trial->npat = trial->nrun = 0;
                trial->direct.clear();
                std::memcpy(trial->pix, pred, 64);
                trial->bits = x.motion_bits(mx) + x.motion_bits(my);
                offer(trial, BLOCK_MOTION);
            }
        }
        const double mv_bits = x.motion_bits(mx) + x.motion_bits(my);
        if (worth(BLOCK_INTER, mv_bits + 9)) {
            int16_t f[64];
            for (int i = 0; i < 64; i++)
                f[i] = static_cast<int16_t>(b.src[i] - pred[i]);
            const int planes = forced == BLOCK_INTER ? static_cast<int>((index + x.tune.seed) % 16) : -1;
            if (eval_dct(x, f, pred, b.src, *trial, planes)) {
                trial->mx = static_cast<int8_t>(mx);
                trial->my = static_cast<int8_t>(my);
                trial->bits += x.motion_bits(mx) + x.motion_bits(my);
                offer(trial, BLOCK_INTER);
            }
        }
        if (worth(BLOCK_RESIDUE, mv_bits + 10)) {
            const int level = forced == BLOCK_RESIDUE ? static_cast<int>((index + x.tune.seed) % 8) : -1;
            const double budget = best_j / x.lambda - mv_bits - x.model.type[BLOCK_RESIDUE];
            if (eval_residue(x, b.src, pred, *trial, level, budget)) {
                trial->mx = static_cast<int8_t>(mx);
                trial->my = static_cast<int8_t>(my);
                trial->bits += x.motion_bits(mx) + x.motion_bits(my);
                offer(trial, BLOCK_RESIDUE);
            }
        }
    }
    if (!done()) {
        eval_fill(x, b.src, *trial);
        offer(trial, BLOCK_FILL);
    }
    // An intra block cannot win where the block varies about its mean far
    // more than it differs from the motion found: its transform would cost
    // more bits than the inter one for the same error. Skipping the trial
    // saves about a tenth of the encoding time for a fraction of a percent
    // of bits.
    bool intra_hopeless = false;
    if (match_sad != ~0u && forced < 0) {
        unsigned sum = 0, act = 0;
        for (int i = 0; i < 64; i++)
            sum += b.src[i];
        const int mean = static_cast<int>((sum + 32) / 64);
        for (int i = 0; i < 64; i++)
            act += static_cast<unsigned>(std::abs(b.src[i] - mean));
        intra_hopeless = 2 * act > 3 * match_sad + 128;
    }
    if (!intra_hopeless && worth(BLOCK_INTRA, 9 + x.model.dc_delta)) {
        int16_t f[64];
        for (int i = 0; i < 64; i++)
            f[i] = b.src[i];
        const int planes = forced == BLOCK_INTRA ? static_cast<int>((index + x.tune.seed) % 16) : -1;
        if (eval_dct(x, f, nullptr, b.src, *trial, planes))
            offer(trial, BLOCK_INTRA);
    }
    if (worth(BLOCK_PATTERN, 24) && eval_pattern(x, b.src, *trial))
        offer(trial, BLOCK_PATTERN);
    // Two-colour blocks that a pattern already codes exactly rarely gain
    // from runs; sixteen scans are too dear to try for them.
    if (worth(BLOCK_RUN, 16) && (forced == BLOCK_RUN || best->sse > 0) &&
        eval_run(x, b.src, *trial, forced >= 0 ? 1e30 : best_j / x.lambda - x.model.type[BLOCK_RUN]))
        offer(trial, BLOCK_RUN);
    if (worth(BLOCK_RAW, 64 * 5)) {
        eval_raw(x, b.src, *trial);
        offer(trial, BLOCK_RAW);
    }
    if (best_j >= 1e300) {
        // A forced type that cannot be built here (no run structure, flat
        // pattern): fall back to the free choice.
        choose_block(x, pc, b, index, -1, out);
        return;
    }
    if (best != &out)
        out = *best;
    flush_direct(out);
}

// Tries the scaled coding of the 16x16 area at (ax, ay); src16 is its target.
bool choose_scaled(const Ctx& x, const uint8_t* src16, int forced_sub, Cand& out, double* cost)
{
    uint8_t small[64];
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            const uint8_t* p = src16 + (2 * r) * 16 + 2 * c;
            small[r * 8 + c] = static_cast<uint8_t>((p[0] + p[1] + p[16] + p[17] + 2) / 4);
        }
    Cand* trial = &x.trial[0];
    double best_j = 1e300;
    auto offer = [&](uint8_t sub) {
        if (forced_sub >= 0 && sub != forced_sub)
            return;
        trial->bits += x.model.type[BLOCK_SCALED] * 2 + x.model.sub[sub];
        trial->sse = x.k.sse_doubled(trial->pix, src16);
        const double j = trial->cost(x.lambda);
        if (j < best_j) {
            best_j = j;
            trial->sub = sub;
            out = *trial;
        }
    };
    eval_fill(x, small, *trial);
    offer(BLOCK_FILL);
    int16_t f[64];
    for (int i = 0; i < 64; i++)
        f[i] = small[i];
    if (eval_dct(x, f, nullptr, small, *trial, -1))
        offer(BLOCK_INTRA);
    if (eval_pattern(x, small, *trial))
        offer(BLOCK_PATTERN);
    if (eval_run(x, small, *trial,
                 forced_sub >= 0 ? 1e30 : best_j / x.lambda - x.model.type[BLOCK_SCALED] * 2 - x.model.sub[BLOCK_RUN]))
        offer(BLOCK_RUN);
    if (forced_sub == BLOCK_RAW || x.lambda * 64 * 6 < best_j) {
        eval_raw(x, small, *trial);
        offer(BLOCK_RAW);
    }
    if (best_j >= 1e300)
        return false;
    // Expand the 8x8 result into the 16x16 reconstruction.
    uint8_t pix8[64];
    std::memcpy(pix8, out.pix, 64);
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++)
            out.pix[r * 16 + c] = pix8[(r / 2) * 8 + c / 2];
    flush_direct(out);
    out.type = BLOCK_SCALED;
    out.remnant = false;
    *cost = best_j;
    return true;
}

} // namespace

namespace {

// Coverage rows of skips broken by a fill or two: their type refills need
// every run code (runs of 32 need rows of 33 blocks or more).
bool run_row(uint32_t row, uint32_t bw, uint32_t seed)
{
    return bw > 33 && seed % 4 == 0 && row % 4 == 1;
}

const uint8_t COVER_SUBS[] = {BLOCK_RUN, BLOCK_INTRA, BLOCK_FILL, BLOCK_PATTERN, BLOCK_RAW};

} // namespace

void venc_choose_setup(PlaneCoder* pc, const PlaneJob& job)
{
    const uint32_t bw = job.w / 8, bh = job.h / 8;
    const size_t nblocks = static_cast<size_t>(bw) * bh;
    if (pc->blocks.size() < nblocks)
        pc->blocks.resize(nblocks);
    pc->last_mvx.swap(pc->mvx);
    pc->last_mvy.swap(pc->mvy);
    if (!job.prev) { // a key frame: nothing to continue from
        pc->last_mvx.clear();
        pc->last_mvy.clear();
    }
    pc->mvx.assign(nblocks, 0);
    pc->mvy.assign(nblocks, 0);
    const uint32_t aw = bw / 2, ah = bh / 2; // scaled areas: even rows with an odd row below
    if (pc->scaled.size() < static_cast<size_t>(aw) * ah)
        pc->scaled.resize(static_cast<size_t>(aw) * ah);
    pc->use_scaled.assign(static_cast<size_t>(aw) * ah, 0);
}

void venc_choose_band(PlaneCoder* pc, const PlaneJob& job, const PlaneTuning& tune, const CostModel& model,
                      uint32_t row0, uint32_t row1)
{
    const VencKernels* kernels = tune.kernels ? tune.kernels : venc_kernels_select();
    std::unique_ptr<Cand[]> trial(new Cand[2]);
    const Ctx x{job,        tune, model, *kernels, *vdec_idct_for_level(cpu_simd_level()),
                static_cast<uint8_t>(job.old_video ? 1 : 0), tune.lambda, job.prev == nullptr, trial.get(), row0};
    const uint32_t bw = job.w / 8, bh = job.h / 8;
    const uint32_t aw = bw / 2, ah = bh / 2;

    Block b;
    const uint32_t colour_limit = (1u << vdec_count_width(BUNDLE_COLORS, job.w)) - 1;
    const uint32_t run_limit = (1u << vdec_count_width(BUNDLE_RUNS, job.w)) - 1;
    std::vector<uint32_t> row_colours(bh, 0), row_runs(bh, 0);
    for (uint32_t row = row0; row < row1; row++)
        for (uint32_t col = 0; col < bw; col++) {
            b.colour_room = colour_limit - row_colours[row];
            b.run_room = run_limit - row_runs[row];
            const size_t index = static_cast<size_t>(row) * bw + col;
            b.bx = col * 8;
            b.by = row * 8;
            load_8x8(b.src, job.target + static_cast<ptrdiff_t>(b.by) * job.pitch + b.bx, job.pitch);
            int forced = tune.coverage ? COVER_TYPES[(index + tune.seed) % 9] : -1;
            if (tune.coverage && run_row(row, bw, tune.seed))
                forced = col == bw - 1 || (row % 8 == 1 && col == 20) ? BLOCK_FILL : BLOCK_SKIP;
            Cand& c = pc->blocks[index];
            choose_block(x, pc, b, index, forced, c);
            c.remnant = false;
            row_colours[row] += c.ncol;
            row_runs[row] += c.nrun;
        }
    unsigned cover_sub = tune.seed + row0;
    for (uint32_t ar = row0 / 2; ar < std::min(ah, row1 / 2); ar++)
        for (uint32_t a = 0; a < aw; a++) {
            const uint32_t row = ar * 2, col = a * 2;
            uint8_t src16[256];
            for (int r = 0; r < 16; r++)
                std::memcpy(src16 + r * 16, job.target + static_cast<ptrdiff_t>(row * 8 + r) * job.pitch + col * 8,
                            16);
            const bool force = tune.coverage && (a + ar + tune.seed) % 3 == 0 && !run_row(row, bw, tune.seed) &&
                               !run_row(row + 1, bw, tune.seed);
            const int forced_sub = force ? COVER_SUBS[cover_sub % 5] : -1;
            double normal = 0;
            for (int k = 0; k < 4; k++)
                normal += pc->blocks[static_cast<size_t>(row + k / 2) * bw + col + k % 2].cost(x.lambda);
            double scaled_cost;
            Cand& s = pc->scaled[static_cast<size_t>(ar) * aw + a];
            if (!tune.coverage && normal < x.lambda * 40)
                continue; // already cheap: skips and motion dominate
            const Cand& left = pc->blocks[static_cast<size_t>(row) * bw + col];
            const Cand& right = pc->blocks[static_cast<size_t>(row) * bw + col + 1];
            if (choose_scaled(x, src16, forced_sub, s, &scaled_cost) &&
                (force || (!tune.coverage && scaled_cost < normal)) &&
                row_colours[row] - left.ncol - right.ncol + s.ncol <= colour_limit &&
                row_runs[row] - left.nrun - right.nrun + s.nrun <= run_limit) {
                row_colours[row] += s.ncol - left.ncol - right.ncol;
                row_runs[row] += s.nrun - left.nrun - right.nrun;
                pc->use_scaled[static_cast<size_t>(ar) * aw + a] = 1;
                cover_sub += force;
            }
        }
}

void venc_choose_finish(PlaneCoder* pc, const PlaneJob& job, BlockRows* out_rows)
{
    BlockRows& rows = *out_rows;
    const uint32_t bw = job.w / 8, bh = job.h / 8;
    const uint32_t aw = bw / 2, ah = bh / 2;
    // Reconstruction and the per-row block lists.
    static const Cand remnant_template = [] {
        Cand c;
        c.type = BLOCK_SCALED;
        c.remnant = true;
        return c;
    }();
    rows.assign(bh, {});
    for (uint32_t row = 0; row < bh; row++) {
        for (uint32_t col = 0; col < bw;) {
            const uint32_t ar = row / 2, a = col / 2;
            const bool in_area = ar < ah && a < aw && pc->use_scaled[static_cast<size_t>(ar) * aw + a];
            if (in_area) {
                const Cand& s = pc->scaled[static_cast<size_t>(ar) * aw + a];
                if (row % 2 == 0) {
                    rows[row].push_back(&s);
                    for (int r = 0; r < 16; r++)
                        std::memcpy(job.recon + static_cast<ptrdiff_t>(row * 8 + r) * job.pitch + col * 8,
                                    s.pix + r * 16, 16);
                } else
                    rows[row].push_back(&remnant_template);
                col += 2;
                continue;
            }
            const Cand& c = pc->blocks[static_cast<size_t>(row) * bw + col];
            rows[row].push_back(&c);
            copy_8x8(job.recon + static_cast<ptrdiff_t>(row * 8) * job.pitch + col * 8, job.pitch, c.pix, 8);
            col++;
        }
    }
}
