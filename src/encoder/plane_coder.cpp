/*
 * Writes one plane's chosen blocks as a bitstream and refreshes the cost model that guides later
 * block choice. The required order is venc_plane_begin, then venc_plane_choose_band for each band,
 * then venc_plane_write; venc_code_plane runs these in sequence. The write step reads the rows
 * kept in the PlaneCoder and gathers each block's values into per-kind bundles. It splits every
 * bundle into refills tied to rows, counts symbols and picks a code tree per symbol set. It then
 * emits the trees, followed row by row by the due refills and each block's direct bits, and
 * finally copies the trees' code lengths into the model.
 */
#include "encoder/plane_coder.h"

#include "encoder/blocks.h"
#include "encoder/coefcode.h"
#include "encoder/trees.h"
#include "video/bundles.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

// These are starting costs, in bits, used before any plane has updated the model.
void venc_cost_model_init(CostModel* m)
{
    for (int i = 0; i < 16; i++) {
        m->type[i] = 4;
        m->sub[i] = 3;
        m->colour_hi[i] = 3.5f;
        m->colour_lo[i] = 4;
        m->pattern[i] = 4;
        // The motion cost grows with magnitude. For example, i = 5 costs 2 + 1 + 1 = 4 bits, while
        // i = 0 costs 2.
        m->motion[i] = 2.0f + (i > 0 ? 1.0f + i * 0.2f : 0);
        m->run[i] = 4;
    }
    m->type[BLOCK_SKIP] = 1.5f;
    m->dc_delta = 6;
}

namespace {

// Both arrays share the size N, so a mismatched pair fails to compile.
template <size_t N> void add_counts(uint64_t (&to)[N], const uint64_t (&from)[N])
{
    for (size_t i = 0; i < N; i++)
        to[i] += from[i];
}

} // namespace

void venc_stats_add(VencStats* to, const VencStats& from)
{
    add_counts(to->blocks, from.blocks);
    add_counts(to->scaled, from.scaled);
    add_counts(to->tables, from.tables);
    add_counts(to->tree_forms, from.tree_forms);
    add_counts(to->shuffle_depths, from.shuffle_depths);
    to->fill_refills += from.fill_refills;
    to->empty_refills += from.empty_refills;
    add_counts(to->type_runs, from.type_runs);
    add_counts(to->coef_planes, from.coef_planes);
    add_counts(to->residue_levels, from.residue_levels);
    to->dc_group_zero += from.dc_group_zero;
}

PlaneCoder* venc_plane_coder_new() { return new PlaneCoder(); }
void venc_plane_coder_free(PlaneCoder* pc) { delete pc; }

namespace {

// A refill names the row at which a bundle's values [begin, end) are sent. fill marks that every
// value is equal, so the value is sent once.
struct Refill {
    uint32_t row, begin, end;
    bool fill;
};

uint32_t colour_code(uint8_t c, bool old_video)
{
    if (!old_video)
        return c;
    // With old_video the colour is remapped: 128 becomes 0, 200 becomes 72 and 127 becomes 129.
    return c >= 128 ? c - 128u : 256u - c;
}

// Symbols of a type refill: literal types and the run codes 12..15 that
// repeat the last value 4, 8, 12 or 32 times.
void type_symbols(const int32_t* v, size_t n, std::vector<uint8_t>* out)
{
    // Runs are tried longest first. With 13 repeats, code 14 covers 12 of them and the one left
    // over becomes a literal.
    static const unsigned RUN_LEN[4] = {32, 12, 8, 4};
    static const uint8_t RUN_CODE[4] = {15, 14, 13, 12};
    out->clear();
    int32_t last = 0;
    size_t i = 0;
    while (i < n) {
        // last starts at 0, so leading zeros can form runs. For example, 0,0,0,0,0,3 gives code 12
        // (four zeros), then literal 0, then literal 3.
        size_t same = 0;
        while (i + same < n && v[i + same] == last)
            same++;
        if (same >= 4) {
            for (int k = 0; k < 4; k++)
                if (same >= RUN_LEN[k]) {
                    out->push_back(RUN_CODE[k]);
                    i += RUN_LEN[k];
                    break;
                }
            continue;
        }
        out->push_back(static_cast<uint8_t>(v[i]));
        last = v[i];
        i++;
    }
}

// For each bundle kind this holds the values, the index of each row's first value (bh + 1
// entries), the refills, and the width of the count field.
struct PlaneWriter {
    std::vector<int32_t> vals[BUNDLE_KINDS];
    std::vector<uint32_t> start[BUNDLE_KINDS];
    std::vector<Refill> refills[BUNDLE_KINDS];
    unsigned count_bits[BUNDLE_KINDS];
};

} // namespace

// For example, h = 480 gives 60 block rows, so 60/12 = 5 bands. h = 64 gives 0, which the clamp
// raises to 1.
uint32_t venc_plane_bands(const PlaneJob& job)
{
    // Bands of about 12 block rows or more, at most 8: enough pieces to keep
    // two or more threads busy, few enough that the motion seeds lost at
    // band edges do not matter.
    return std::clamp<uint32_t>(job.h / 8 / 12, 1, 8);
}

void venc_plane_begin(PlaneCoder* pc, const PlaneJob& job) { venc_choose_setup(pc, job); }

void venc_plane_choose_band(PlaneCoder* pc, const PlaneJob& job, const PlaneTuning& tune, const CostModel& model,
                            uint32_t band)
{
    const uint32_t bh = job.h / 8, n = venc_plane_bands(job);
    // Band edges on even rows: a scaled area never straddles two bands.
    auto edge = [&](uint32_t i) { return i >= n ? bh : std::min(bh, (bh / 2) * i / n * 2); };
    venc_choose_band(pc, job, tune, model, edge(band), edge(band + 1));
}

// This is the single-threaded path: it runs setup, every band and the write, in order.
void venc_code_plane(PlaneCoder* pc, const PlaneJob& job, const PlaneTuning& tune, CostModel* model,
                     VencStats* stats, std::vector<uint8_t>* out)
{
    venc_plane_begin(pc, job);
    for (uint32_t b = 0; b < venc_plane_bands(job); b++)
        venc_plane_choose_band(pc, job, tune, *model, b);
    venc_plane_write(pc, job, tune, model, stats, out);
}

void venc_plane_write(PlaneCoder* pc, const PlaneJob& job, const PlaneTuning& tune, CostModel* model,
                      VencStats* stats, std::vector<uint8_t>* out)
{
    const uint32_t bh = job.h / 8;
    BlockRows& rows = pc->rows;
    // This must run before pc->rows is read, because the rows are the chosen blocks the write
    // walks.
    venc_choose_finish(pc, job, &rows);

    // Bundle values row by row.
    PlaneWriter pw;
    for (auto& s : pw.start)
        s.reserve(bh + 1);
    for (uint32_t row = 0; row < bh; row++) {
        for (int k = 0; k < BUNDLE_KINDS; k++)
            pw.start[k].push_back(static_cast<uint32_t>(pw.vals[k].size()));
        for (const Cand* c : rows[row]) {
            pw.vals[BUNDLE_BLOCK_TYPES].push_back(c->type);
            if (stats)
                stats->blocks[c->type]++;
            // Blocks marked remnant add only their type value and none of their other values.
            if (c->remnant)
                continue;
            uint8_t t = c->type;
            // For a scaled block the sub type decides which further values follow, in place of the
            // type.
            if (t == BLOCK_SCALED) {
                pw.vals[BUNDLE_SUB_TYPES].push_back(c->sub);
                t = c->sub;
                if (stats)
                    stats->scaled[t]++;
            }
            for (unsigned i = 0; i < c->ncol; i++)
                pw.vals[BUNDLE_COLORS].push_back(static_cast<int32_t>(colour_code(c->col[i], job.old_video)));
            for (unsigned i = 0; i < c->npat; i++)
                pw.vals[BUNDLE_PATTERNS].push_back(c->pat[i]);
            for (unsigned i = 0; i < c->nrun; i++)
                pw.vals[BUNDLE_RUNS].push_back(c->run[i]);
            if (t == BLOCK_MOTION || t == BLOCK_RESIDUE || t == BLOCK_INTER) {
                pw.vals[BUNDLE_X_MOTION].push_back(c->mx);
                pw.vals[BUNDLE_Y_MOTION].push_back(c->my);
            }
            if (t == BLOCK_INTRA)
                pw.vals[BUNDLE_INTRA_DC].push_back(c->dc);
            if (t == BLOCK_INTER)
                pw.vals[BUNDLE_INTER_DC].push_back(c->dc);
        }
    }
    for (int k = 0; k < BUNDLE_KINDS; k++)
        pw.start[k].push_back(static_cast<uint32_t>(pw.vals[k].size()));

    for (int k = 0; k < BUNDLE_KINDS; k++) {
        pw.count_bits[k] = vdec_count_width(static_cast<unsigned>(k), job.w);
        const std::vector<uint32_t>& st = pw.start[k];
        uint32_t r = 0;
        // Empty rows are skipped, so the refill sits at the first row of an empty stretch and
        // carries the next row's values early. For example, st = 0,0,0,3,5 with bh = 4 gives row 0
        // values 0..3 and row 3 values 3..5. If only empty rows remain, a single empty refill is
        // placed at r.
        while (r < bh) {
            uint32_t s = r;
            while (s < bh && st[s + 1] == st[s])
                s++;
            if (s == bh) {
                pw.refills[k].push_back({r, st[bh], st[bh], false});
                break;
            }
            Refill f{r, st[s], st[s + 1], false};
            // Patterns and DC never use the fill form. Fill needs at least two values, all equal
            // to the first.
            const bool has_fill = k != BUNDLE_PATTERNS && k != BUNDLE_INTRA_DC && k != BUNDLE_INTER_DC;
            if (has_fill && f.end - f.begin >= 2) {
                f.fill = true;
                for (uint32_t i = f.begin + 1; i < f.end && f.fill; i++)
                    f.fill = pw.vals[k][i] == pw.vals[k][f.begin];
            }
            pw.refills[k].push_back(f);
            r = s + 1;
        }
    }

    // Symbol counts, then the cheapest code for each tree.
    uint32_t freq_types[16] = {}, freq_sub[16] = {}, freq_hi[16][16] = {}, freq_lo[16] = {}, freq_pat[16] = {},
             freq_mx[16] = {}, freq_my[16] = {}, freq_run[16] = {};
    std::vector<uint8_t> syms;
    const struct {
        int kind;
        uint32_t* freq;
    } type_kinds[] = {{BUNDLE_BLOCK_TYPES, freq_types}, {BUNDLE_SUB_TYPES, freq_sub}};
    // Fill refills send their value in raw bits, so they add nothing to the tree counts.
    for (const auto& tk : type_kinds)
        for (const Refill& f : pw.refills[tk.kind])
            if (!f.fill) {
                type_symbols(pw.vals[tk.kind].data() + f.begin, f.end - f.begin, &syms);
                for (uint8_t s : syms)
                    tk.freq[s]++;
            }
    {
        unsigned ctx = 0;
        // The context is the previous colour's high nibble. It carries across refills and rows,
        // just as put_colour does later. A fill refill counts its single sent colour.
        for (const Refill& f : pw.refills[BUNDLE_COLORS]) {
            const uint32_t end = f.fill ? f.begin + 1 : f.end;
            for (uint32_t i = f.begin; i < end; i++) {
                const uint32_t v = static_cast<uint32_t>(pw.vals[BUNDLE_COLORS][i]);
                freq_hi[ctx][v >> 4]++;
                freq_lo[v & 15]++;
                ctx = v >> 4;
            }
        }
    }
    // Each pattern byte is split into its low nibble and then its high nibble, and both use one
    // shared tree.
    for (int32_t v : pw.vals[BUNDLE_PATTERNS]) {
        freq_pat[v & 15]++;
        freq_pat[(v >> 4) & 15]++;
    }
    const struct {
        int kind;
        uint32_t* freq;
    } symbol_kinds[] = {{BUNDLE_X_MOTION, freq_mx}, {BUNDLE_Y_MOTION, freq_my}, {BUNDLE_RUNS, freq_run}};
    for (const auto& sk : symbol_kinds)
        for (const Refill& f : pw.refills[sk.kind])
            if (!f.fill)
                for (uint32_t i = f.begin; i < f.end; i++)
                    sk.freq[std::abs(pw.vals[sk.kind][i])]++;

    // Coverage streams rotate through every table and map form.
    unsigned tree_no = tune.seed * 7;
    auto pick = [&](const uint32_t freq[16]) {
        TreeForce force;
        if (tune.coverage) {
            const unsigned n = tree_no++;
            force.table = static_cast<int>(n % 16);
            if (force.table != 0) {
                force.form = (n / 16) % 2 ? TREE_SHUFFLE : TREE_LIST;
                force.depth = static_cast<int>(force.form == TREE_SHUFFLE ? (n / 3) % 4 : (n / 3) % 8);
            }
        }
        const TreeCode t = venc_choose_tree(freq, force);
        if (stats) {
            stats->tables[t.table]++;
            stats->tree_forms[t.form]++;
            if (t.form == TREE_SHUFFLE)
                stats->shuffle_depths[(t.header >> 5) & 3]++;
        }
        return t;
    };
    const TreeCode t_types = pick(freq_types), t_sub = pick(freq_sub);
    TreeCode t_hi[16];
    for (int c = 0; c < 16; c++)
        t_hi[c] = pick(freq_hi[c]);
    const TreeCode t_lo = pick(freq_lo), t_pat = pick(freq_pat), t_mx = pick(freq_mx), t_my = pick(freq_my),
                   t_run = pick(freq_run);

    // The bitstream: trees, then per row the due refills and the blocks' own items.
    BitWriter w;
    // The trees go out in a fixed order: types, sub types, the 16 colour-high trees, colour low,
    // patterns, x, y, runs.
    venc_put_tree(w, t_types);
    venc_put_tree(w, t_sub);
    for (const TreeCode& t : t_hi)
        venc_put_tree(w, t);
    venc_put_tree(w, t_lo);
    venc_put_tree(w, t_pat);
    venc_put_tree(w, t_mx);
    venc_put_tree(w, t_my);
    venc_put_tree(w, t_run);

    // Refills are stored in ascending row order, so checking the next unsent refill once per row
    // is enough.
    size_t next[BUNDLE_KINDS] = {};
    unsigned colour_ctx = 0;
    uint64_t dc_bits = 0, dc_values = 0;
    auto put_colour = [&](uint32_t v) {
        venc_put_symbol(w, t_hi[colour_ctx], v >> 4);
        venc_put_symbol(w, t_lo, v & 15);
        colour_ctx = v >> 4;
    };
    for (uint32_t row = 0; row < bh; row++) {
        for (int k = 0; k < BUNDLE_KINDS; k++) {
            if (next[k] >= pw.refills[k].size() || pw.refills[k][next[k]].row != row)
                continue;
            const Refill& f = pw.refills[k][next[k]++];
            const uint32_t n = f.end - f.begin;
            const int32_t* v = pw.vals[k].data() + f.begin;
            // Every refill starts with its count in count_bits[k] bits, including empty ones.
            w.put(n, pw.count_bits[k]);
            if (n == 0) {
                if (stats)
                    stats->empty_refills++;
                continue;
            }
            if (stats && f.fill)
                stats->fill_refills++;
            switch (k) {
            case BUNDLE_BLOCK_TYPES:
            case BUNDLE_SUB_TYPES: {
                w.put_bit(f.fill);
                if (f.fill) {
                    w.put(static_cast<uint32_t>(v[0]), 4);
                    break;
                }
                type_symbols(v, n, &syms);
                const TreeCode& t = k == BUNDLE_BLOCK_TYPES ? t_types : t_sub;
                for (uint8_t s : syms) {
                    venc_put_symbol(w, t, s);
                    if (stats && s >= 12)
                        stats->type_runs[s - 12]++;
                }
                break;
            }
            case BUNDLE_COLORS:
                w.put_bit(f.fill);
                for (uint32_t i = 0; i < (f.fill ? 1 : n); i++)
                    put_colour(static_cast<uint32_t>(v[i]));
                break;
            case BUNDLE_PATTERNS:
                for (uint32_t i = 0; i < n; i++) {
                    venc_put_symbol(w, t_pat, static_cast<uint32_t>(v[i]) & 15);
                    venc_put_symbol(w, t_pat, (static_cast<uint32_t>(v[i]) >> 4) & 15);
                }
                break;
            case BUNDLE_X_MOTION:
            case BUNDLE_Y_MOTION: {
                const TreeCode& t = k == BUNDLE_X_MOTION ? t_mx : t_my;
                w.put_bit(f.fill);
                for (uint32_t i = 0; i < (f.fill ? 1 : n); i++) {
                    const uint32_t m = static_cast<uint32_t>(std::abs(v[i]));
                    // A fill refill sends its magnitude in 4 raw bits. A sign bit follows only a
                    // nonzero magnitude.
                    if (f.fill)
                        w.put(m, 4);
                    else
                        venc_put_symbol(w, t, m);
                    if (m)
                        w.put_bit(v[i] < 0);
                }
                break;
            }
            case BUNDLE_RUNS:
                w.put_bit(f.fill);
                if (f.fill)
                    w.put(static_cast<uint32_t>(v[0]), 4);
                else
                    for (uint32_t i = 0; i < n; i++)
                        venc_put_symbol(w, t_run, static_cast<uint32_t>(v[i]));
                break;
            // Example: for values 100, 103, 101, the 100 goes in 11 bits. The deltas 3 and -2 have
            // a largest magnitude of 3, so the length 2 goes in 4 bits, followed by 3 with sign 0
            // and then 2 with sign 1. A length of 0 sends nothing more for that group.
            default: { // intra and inter DC: a first value, then groups of up to 8 deltas
                const uint64_t before = w.bit_count();
                if (k == BUNDLE_INTRA_DC)
                    w.put(static_cast<uint32_t>(v[0]), 11);
                else {
                    w.put(static_cast<uint32_t>(std::abs(v[0])), 10);
                    if (v[0])
                        w.put_bit(v[0] < 0);
                }
                for (uint32_t g = 1; g < n; g += 8) {
                    const uint32_t m = std::min<uint32_t>(8, n - g);
                    uint32_t largest = 0;
                    for (uint32_t i = g; i < g + m; i++)
                        largest = std::max<uint32_t>(largest, static_cast<uint32_t>(std::abs(v[i] - v[i - 1])));
                    const unsigned len = venc_bit_length(largest);
                    w.put(len, 4);
                    if (stats && len == 0)
                        stats->dc_group_zero++;
                    if (len)
                        for (uint32_t i = g; i < g + m; i++) {
                            const int32_t d = v[i] - v[i - 1];
                            w.put(static_cast<uint32_t>(std::abs(d)), len);
                            if (d)
                                w.put_bit(d < 0);
                        }
                }
                // The DC bits per value feed model->dc_delta after the loop.
                dc_bits += w.bit_count() - before;
                dc_values += n;
                break;
            }
            }
        }
        // After the row's refills, each block's own bits follow in block order.
        for (const Cand* c : rows[row]) {
            if (c->remnant)
                continue;
            c->direct.append_to(w);
        }
    }
    const std::vector<uint8_t> bytes = w.finish_words();
    out->insert(out->end(), bytes.begin(), bytes.end());

    // What this plane's codes cost becomes the next frame's estimate.
    for (int s = 0; s < 16; s++) {
        // Types and sub types update only the symbols seen and keep the old estimate for the rest.
        // The other trees give every length.
        if (freq_types[s])
            model->type[s] = t_types.length[s];
        if (freq_sub[s])
            model->sub[s] = t_sub.length[s];
        model->colour_lo[s] = t_lo.length[s];
        float hi = 0;
        uint32_t total = 0;
        for (int c = 0; c < 16; c++) {
            // The colour-high cost is averaged over the 16 context trees, weighted by how often
            // each context coded this nibble.
            hi += static_cast<float>(freq_hi[c][s]) * t_hi[c].length[s];
            total += freq_hi[c][s];
        }
        if (total)
            model->colour_hi[s] = hi / static_cast<float>(total);
        model->pattern[s] = t_pat.length[s];
        // Motion takes the mean of the x and y lengths, because the model keeps one motion cost.
        model->motion[s] = 0.5f * (t_mx.length[s] + t_my.length[s]);
        model->run[s] = t_run.length[s];
    }
    if (dc_values)
        model->dc_delta = static_cast<float>(dc_bits) / static_cast<float>(dc_values);
    if (stats)
        for (const auto& row : rows)
            for (const Cand* c : row) {
                // A scaled block is counted under its sub type, and a remnant block under 0.
                const uint8_t t = c->remnant ? 0 : c->type == BLOCK_SCALED ? c->sub : c->type;
                if (t == BLOCK_INTRA || t == BLOCK_INTER)
                    stats->coef_planes[c->direct.size() ? c->direct.first_bits(4) : 0]++;
                if (t == BLOCK_RESIDUE)
                    stats->residue_levels[c->direct.bits_at(7, 3)]++;
            }
}

