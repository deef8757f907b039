#include "display/rowdriver.h"

#include "base/cpu.h"
#include "base/mem.h"
#include "core/stream.h"
#include "display/copy_flags.h"
#include "display/yuv_tables.h"
#include "platform/tsc.h"

#include <cstring>

RowCursor conv_cursor;

namespace {

uint8_t* g_scratch;
size_t g_scratch_size;

// Vote words: bit 0 decided, bit 1 the choice (or, undecided, what the next
// timed run measures), a counter above it, the last time from bit 8.
constexpr uint32_t VOTE_DECIDED = 1;
constexpr uint32_t VOTE_CHOICE = 2;
constexpr uint32_t HEAD_TIMING = 4;
constexpr uint32_t VOTE_REVISIT = 0x2000;
constexpr uint32_t TIME_MAX = 0xFFFFFF;

// A run of columns [x, x + w) of driver rows; marks: null, or a bit per
// block from x, a block's first column (only marked blocks are converted).
struct Span {
    int x, w;
    const uint64_t* marks;
};

bool marked(const uint64_t* marks, int block)
{
    return (marks[block >> 6] >> (block & 63)) & 1;
}

// Source planes after the mode has been applied (mode 6 reads every other row).
struct Planes {
    const uint8_t* y;
    const uint8_t* c1; // first chroma plane after Y
    const uint8_t* c2;
    const uint8_t* alpha;
    ptrdiff_t y_stride;
    ptrdiff_t c_stride;
    bool swap;
};

struct Call {
    FormatDescriptor* desc;
    ConvBlockFn even, odd;
    ConvPixelFn one, two;
    int group;
    int out_bpp;       // destination bytes per source pixel
    ptrdiff_t line;    // destination bytes from one source row to the next
    bool double_lines; // modes 1 and 4: blocks go through a line-doubling method
    bool marks_ok;     // the block routines honour dirty marks (and lines are not doubled)
    bool x2;
    uint32_t* dvote;
    uint32_t* hvote;
    int method;        // decided line-doubling method for this call
    bool dtiming;      // the line-doubling vote times this call's runs
    bool tsc;
    size_t scratch_row;
    uint8_t* dst0;     // destination of the rectangle's first pixel
    int x0, y0;        // the rectangle's origin, in driver rows
};

uint32_t clamp_time(uint64_t t)
{
    return t > TIME_MAX ? TIME_MAX : uint32_t(t);
}

bool ensure_scratch(size_t row_bytes)
{
    size_t need = 2 * ((row_bytes + 31) & ~size_t(31));
    if (need <= g_scratch_size)
        return true;
    uint8_t* block = static_cast<uint8_t*>(mem_alloc(need));
    if (!block)
        return false;
    mem_free(g_scratch);
    if (!g_scratch)
        stream_set_scratch_release(conv_free_scratch_rows);
    g_scratch = block;
    g_scratch_size = need;
    return true;
}

void double_vote_report(Call& c, uint64_t cycles)
{
    uint32_t w = *c.dvote;
    uint32_t t = clamp_time(cycles);
    if (w & VOTE_CHOICE) {
        // Timed convert-twice: keep its time, convert-and-copy goes next.
        *c.dvote = (w & 0xFC) | t << 8;
        return;
    }
    uint32_t counter = (w >> 2) & 63;
    if (t < (w >> 8)) {
        if (counter == 0) {
            *c.dvote = VOTE_DECIDED | VOTE_CHOICE;
            return;
        }
        counter--;
    } else {
        if (counter == 63) {
            *c.dvote = VOTE_DECIDED;
            return;
        }
        counter++;
    }
    *c.dvote = (w & ~0xFCu) | counter << 2 | VOTE_CHOICE;
}

void run_block(Call& c, ConvBlockFn fn, int count)
{
    RowCursor& cur = conv_cursor;
    if (!c.double_lines) {
        fn(&cur, count);
        return;
    }
    int method = c.method;
    bool timed = c.dtiming;
    if (timed)
        method = (*c.dvote & VOTE_CHOICE) ? CONV_DOUBLE_TWICE : CONV_DOUBLE_COPY;
    uint64_t start = timed ? tsc_read() : 0;
    ptrdiff_t pitch = cur.pitch;
    if (method == CONV_DOUBLE_COPY && g_scratch) {
        uint8_t* a = cur.dst_a;
        uint8_t* b = cur.dst_b;
        size_t bytes = size_t(count) * size_t(c.out_bpp);
        cur.dst_a = g_scratch;
        cur.dst_b = g_scratch + c.scratch_row;
        fn(&cur, count);
        std::memcpy(a, g_scratch, bytes);
        std::memcpy(a + pitch, g_scratch, bytes);
        std::memcpy(b, g_scratch + c.scratch_row, bytes);
        std::memcpy(b + pitch, g_scratch + c.scratch_row, bytes);
        cur.dst_a = a + bytes;
        cur.dst_b = b + bytes;
    } else {
        RowCursor saved = cur;
        fn(&cur, count);
        RowCursor after = cur;
        cur = saved;
        cur.dst_a += pitch;
        cur.dst_b += pitch;
        fn(&cur, count);
        cur = after;
    }
    if (timed)
        double_vote_report(c, tsc_read() - start);
}

void head_vote_report(Call& c, uint64_t cycles)
{
    uint32_t w = *c.hvote & ~HEAD_TIMING;
    uint32_t t = clamp_time(cycles);
    if (!(w & VOTE_CHOICE)) {
        *c.hvote = (w & 0xF8) | VOTE_CHOICE | t << 8;
        return;
    }
    uint32_t counter = (w >> 3) & 31;
    if (t < (w >> 8)) {
        if (counter == 0) {
            *c.hvote = VOTE_DECIDED | VOTE_CHOICE;
            return;
        }
        counter--;
    } else {
        if (counter == 31) {
            *c.hvote = VOTE_DECIDED;
            return;
        }
        counter++;
    }
    *c.hvote = (w & ~0xFAu) | counter << 3;
}

// Pixels before the destination reaches the alignment the block routines
// like best (0 when no run of up to three pixels gets there).
int destination_head(const uint8_t* dst, int out_bpp)
{
    uintptr_t align = out_bpp % 4 == 0 ? 16 : out_bpp % 2 == 0 ? 8 : 4;
    uintptr_t addr = reinterpret_cast<uintptr_t>(dst);
    for (int p = 0; p < 4; p++)
        if ((addr + uintptr_t(p) * uintptr_t(out_bpp)) % align == 0)
            return p;
    return 0;
}

// One row pair: head through the two-row handler, the body through the block
// routine, the tail through the handler again.
void convert_pair(Call& c, int x, int w)
{
    RowCursor& cur = conv_cursor;
    if (cur.marks) {
        // A marked span starts at a block: no head, so that the block
        // routine's steps meet the blocks. The tail lies in the last block,
        // which is marked.
        int body = w & ~(c.group - 1);
        if (body)
            run_block(c, (x & 1) ? c.odd : c.even, body);
        if (w - body)
            c.two(&cur, x + body, w - body);
        return;
    }
    int dhead = destination_head(cur.dst_a, c.out_bpp);
    int shead = x & 1;
    if (c.desc->pairs_only) {
        dhead &= ~1;
        shead = 0;
    }
    if (dhead > w)
        dhead = w;
    if (shead > w)
        shead = w;
    int head = dhead;
    bool timing = false;
    if (dhead != shead && c.tsc) {
        uint32_t hw = *c.hvote;
        if (c.dtiming || (hw & VOTE_DECIDED)) {
            head = (hw & VOTE_CHOICE) ? shead : dhead;
        } else {
            head = (hw & VOTE_CHOICE) ? shead : dhead;
            *c.hvote = hw | HEAD_TIMING;
            timing = true;
        }
    }
    uint64_t start = timing ? tsc_read() : 0;
    if (head)
        c.two(&cur, x, head);
    int rest = w - head;
    int body = rest & ~(c.group - 1);
    if (body)
        run_block(c, ((x + head) & 1) ? c.odd : c.even, body);
    if (rest - body)
        c.two(&cur, x + head + body, rest - body);
    if (timing)
        head_vote_report(c, tsc_read() - start);
}

void select(Call& c, FormatDescriptor* d, uint32_t flags, ptrdiff_t pitch, int width, int rows)
{
    int mode = int((flags & COPY_MODE_MASK) >> COPY_MODE_SHIFT);
    bool gray = (flags & COPY_GRAY) != 0;
    int simd = cpu_use_simd() ? 1 : 0;
    if (simd)
        conv_dispatch_simd(d);
    int base = simd ? CONV_BLOCK_SIMD : 0;
    c.desc = d;
    c.x2 = mode == 3 || mode == 4 || mode == 5;
    c.double_lines = mode == 1 || mode == 4;
    const ConvBlockSlot* even = &d->blocks[base + (c.x2 ? CONV_BLOCK_X2_EVEN : CONV_BLOCK_EVEN)];
    const ConvBlockSlot* odd = &d->blocks[base + (c.x2 ? CONV_BLOCK_X2_ODD : CONV_BLOCK_ODD)];
    if (gray)
        even = odd = &d->blocks[base + (c.x2 ? CONV_BLOCK_X2_GRAY : CONV_BLOCK_GRAY)];
    c.even = even->fn;
    c.odd = odd->fn;
    c.marks_ok = even->marks && odd->marks && !c.double_lines;
    int k = even->shift > odd->shift ? even->shift : odd->shift;
    c.group = 1 << k;
    int pix = c.x2 ? CONV_PIX_X2 : CONV_PIX_COLOUR;
    if (c.double_lines)
        pix += CONV_PIX_LD;
    if (gray)
        pix += CONV_PIX_GRAY;
    c.one = d->handlers[pix];
    c.two = d->handlers[pix + 1];
    c.out_bpp = d->bytes_per_pixel * (c.x2 ? 2 : 1);
    bool spread = mode == 1 || mode == 2 || mode == 4 || mode == 5 || mode == 6;
    c.line = spread ? 2 * pitch : pitch;
    c.tsc = cpu_probe_rdtsc() == 1;
    c.dvote = &d->votes[simd * 4 + gray * 2 + (mode == 4)];
    c.hvote = &d->votes[8 + simd * 4 + gray * 2 + (c.x2 ? 1 : 0)];
    c.dtiming = false;
    c.method = CONV_DOUBLE_TWICE;
    if (c.double_lines) {
        uint32_t& w = *c.dvote;
        c.method = CONV_DOUBLE_COPY;
        if (!c.tsc) {
            // Without a counter there is nothing to vote with.
        } else if ((w & VOTE_DECIDED) && w <= VOTE_REVISIT) {
            w += 4u * uint32_t(rows);
            c.method = (w & VOTE_CHOICE) ? CONV_DOUBLE_COPY : CONV_DOUBLE_TWICE;
        } else {
            if (w == 0 || (w & VOTE_DECIDED))
                w = 0x82;
            c.dtiming = true;
        }
        c.scratch_row = (size_t(width) * size_t(c.out_bpp) + 31) & ~size_t(31);
        if (!ensure_scratch(size_t(width) * size_t(c.out_bpp))) {
            c.method = CONV_DOUBLE_TWICE;
            c.dtiming = false;
        }
    }
    uint32_t& h = *c.hvote;
    h &= ~HEAD_TIMING;
    if (h & VOTE_DECIDED) {
        h += 4u * uint32_t(rows);
        if (h > VOTE_REVISIT)
            h = 0x80;
    } else if (h == 0) {
        h = 0x80;
    }
    conv_cursor.pitch = pitch;
}

// Converts rows [y, y + h) of each span; their destinations are found from
// the call's origin. Row pair by row pair across all spans, so that memory
// is walked the way the rows lie.
void convert_spans(Call& c, const Planes& p, const Span* spans, int count, int y, int h)
{
    RowCursor& cur = conv_cursor;
    // The cursor is written whole, so that the routines' wide loads of its
    // fields are forwarded from one store each instead of stalling.
    auto set_rows = [&](const Span& s, int row, bool pair) {
        RowCursor n = cur;
        uint8_t* dst = c.dst0 + (row - c.y0) * c.line + ptrdiff_t(s.x - c.x0) * c.out_bpp;
        const uint8_t* yrow = p.y + row * p.y_stride + s.x;
        const uint8_t* arow = p.alpha + row * p.y_stride + s.x;
        const uint8_t* c1 = p.c1 + (row >> 1) * p.c_stride + (s.x >> 1);
        const uint8_t* c2 = p.c2 + (row >> 1) * p.c_stride + (s.x >> 1);
        n.dst_a = dst;
        n.dst_b = pair ? dst + c.line : dst;
        n.y_a = yrow;
        n.y_b = pair ? yrow + p.y_stride : yrow;
        n.alpha_a = arow;
        n.alpha_b = pair ? arow + p.y_stride : arow;
        n.cr = p.swap ? c2 : c1;
        n.cb = p.swap ? c1 : c2;
        n.marks = s.marks;
        cur = n;
    };
    // A single row: the handlers know no marks, so a marked span goes
    // through them run of marked blocks by run.
    auto one_row = [&](const Span& s, int row) {
        if (!s.marks) {
            set_rows(s, row, false);
            c.one(&cur, s.x, s.w);
            return;
        }
        for (int b = 0; b * 16 < s.w;) {
            if (!marked(s.marks, b)) {
                b++;
                continue;
            }
            int e = b + 1;
            while (e * 16 < s.w && marked(s.marks, e))
                e++;
            const Span part{s.x + b * 16, (e * 16 < s.w ? e * 16 : s.w) - b * 16, nullptr};
            set_rows(part, row, false);
            c.one(&cur, part.x, part.w);
            b = e;
        }
    };
    int end = y + h;
    if (y & 1) {
        for (int i = 0; i < count; i++)
            one_row(spans[i], y);
        y++;
    }
    for (; y + 1 < end; y += 2) {
        for (int i = 0; i < count; i++) {
            set_rows(spans[i], y, true);
            convert_pair(c, spans[i].x, spans[i].w);
        }
    }
    if (y < end) {
        for (int i = 0; i < count; i++)
            one_row(spans[i], y);
    }
    cur.marks = nullptr;
}

// Shared set-up of both drivers; returns false when there is nothing to do.
bool prepare(Call& c, Planes& p, FormatDescriptor* d, uint8_t* dst, int dx, int dy, ptrdiff_t pitch,
             const uint8_t* frame, int& sy, int& h, int sx, int w, int plane_width, int plane_height,
             const uint8_t* alpha, uint32_t flags)
{
    if (!d || !dst || !frame || w <= 0 || h <= 0 || plane_width <= 0 || plane_height <= 0)
        return false;
    yuv_tables_init(-1);
    yuv_tables_exchange(flags & COPY_SWAP_CHROMA);
    int mode = int((flags & COPY_MODE_MASK) >> COPY_MODE_SHIFT);
    ptrdiff_t y_stride = plane_width;
    ptrdiff_t c_stride = plane_width / 2;
    const uint8_t* c1 = frame + ptrdiff_t(plane_width) * plane_height;
    const uint8_t* c2 = c1 + c_stride * (plane_height / 2);
    if (mode == 6) {
        // Every other source row to every other line: the row strides double
        // and the rows and rectangle halve; the planes stay where they are.
        sy /= 2;
        h /= 2;
        y_stride *= 2;
        c_stride *= 2;
        if (h <= 0)
            return false;
    }
    p.y = frame;
    p.c1 = c1;
    p.c2 = c2;
    p.alpha = alpha ? alpha : frame;
    p.y_stride = y_stride;
    p.c_stride = c_stride;
    p.swap = (flags & COPY_SWAP_CHROMA) != 0;
    if (alpha && (flags & COPY_SHOW_ALPHA)) {
        p.alpha = frame;
        p.y = alpha;
    }
    select(c, d, flags, pitch, w, h);
    c.dst0 = dst + ptrdiff_t(dy) * pitch + ptrdiff_t(dx) * d->bytes_per_pixel;
    c.x0 = sx;
    c.y0 = sy;
    conv_cursor.base = dst;
    return true;
}

} // namespace

void conv_rect(FormatDescriptor* desc, uint8_t* dst, int dx, int dy, ptrdiff_t pitch, const uint8_t* frame, int sx,
               int sy, int w, int h, int plane_width, int plane_height, const uint8_t* alpha, uint32_t flags)
{
    Call c;
    Planes p;
    if (!prepare(c, p, desc, dst, dx, dy, pitch, frame, sy, h, sx, w, plane_width, plane_height, alpha, flags))
        return;
    Span whole = {sx, w, nullptr};
    convert_spans(c, p, &whole, 1, sy, h);
}

void conv_rect_dirty(FormatDescriptor* desc, uint8_t* dst, int dx, int dy, ptrdiff_t pitch, const uint8_t* map,
                     int map_pitch, const uint8_t* frame, int sx, int sy, int w, int h, int plane_width,
                     int plane_height, const uint8_t* alpha, uint32_t flags)
{
    if (!map) {
        conv_rect(desc, dst, dx, dy, pitch, frame, sx, sy, w, h, plane_width, plane_height, alpha, flags);
        return;
    }
    Call c;
    Planes p;
    if (!prepare(c, p, desc, dst, dx, dy, pitch, frame, sy, h, sx, w, plane_width, plane_height, alpha, flags))
        return;
    // A map row covers 16 plane rows: 8 driver rows when mode 6 reads every
    // other row.
    int mode = int((flags & COPY_MODE_MASK) >> COPY_MODE_SHIFT);
    int block_rows = mode == 6 ? 8 : 16;
    int end_y = sy + h;
    int end_x = sx + w;
    // The marked runs of one map row, converted together (in batches when a
    // row has very many).
    Span spans[64];
    int count = 0;
    // Where the block routines take marks, a map row is one span from its
    // first marked block to its last: one call per row pair however the
    // marks are scattered, so a dirty frame never costs more per converted
    // pixel than a whole one.
    constexpr int kMarkWords = 16;
    uint64_t bits[kMarkWords];
    const bool marked_rows = c.marks_ok && sx % 16 == 0 && (end_x - sx + 15) / 16 <= kMarkWords * 64;
    for (int br = sy / block_rows; br * block_rows < end_y; br++) {
        const uint8_t* row = map + ptrdiff_t(br) * map_pitch;
        int y0 = br * block_rows > sy ? br * block_rows : sy;
        int y1 = (br + 1) * block_rows < end_y ? (br + 1) * block_rows : end_y;
        int bc = sx / 16;
        int last = (end_x - 1) / 16;
        count = 0;
        if (marked_rows) {
            while (bc <= last && !row[bc])
                bc++;
            int lm = last;
            while (lm >= bc && !row[lm])
                lm--;
            if (bc > lm)
                continue;
            const int x1 = (lm + 1) * 16 < end_x ? (lm + 1) * 16 : end_x;
            std::memset(bits, 0, sizeof bits);
            for (int b = bc; b <= lm; b++)
                bits[(b - bc) >> 6] |= uint64_t(row[b] != 0) << ((b - bc) & 63);
            const Span span{bc * 16, x1 - bc * 16, bits};
            convert_spans(c, p, &span, 1, y0, y1 - y0);
            continue;
        }
        while (bc <= last) {
            if (!row[bc]) {
                bc++;
                continue;
            }
            int run = bc;
            while (run + 1 <= last && row[run + 1])
                run++;
            int x0 = bc * 16 > sx ? bc * 16 : sx;
            int x1 = (run + 1) * 16 < end_x ? (run + 1) * 16 : end_x;
            spans[count++] = {x0, x1 - x0, nullptr};
            if (count == 64) {
                convert_spans(c, p, spans, count, y0, y1 - y0);
                count = 0;
            }
            bc = run + 1;
        }
        if (count)
            convert_spans(c, p, spans, count, y0, y1 - y0);
    }
}

void conv_dispatch_simd(FormatDescriptor* d)
{
    int level = cpu_simd_level();
    if (d->simd_filled == level)
        return;
    for (int i = 0; i < 6; i++)
        d->blocks[CONV_BLOCK_SIMD + i] = d->blocks[i];
    for (int l = CPU_SIMD_SSE2; l <= level; l++)
        for (int i = 0; i < 6; i++)
            if (d->simd_levels[l][i].fn)
                d->blocks[CONV_BLOCK_SIMD + i] = d->simd_levels[l][i];
    d->simd_filled = level;
}

void conv_free_scratch_rows()
{
    mem_free(g_scratch);
    g_scratch = nullptr;
    g_scratch_size = 0;
}

size_t conv_scratch_size()
{
    return g_scratch_size;
}
