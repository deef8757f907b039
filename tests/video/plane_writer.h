// Hand assembly of plane bitstreams for the decoder tests. All trees are
// written as table 0 with the identity map, so every coded symbol is four
// plain bits and a test reads like the bitstream it describes.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "encoder/bitwriter.h"
#include "video/bundles.h"

class PlaneWriter {
public:
    // w: the plane width rounded up to 8 (it sets the count widths).
    explicit PlaneWriter(uint32_t w) : w_(w)
    {
        for (int i = 0; i < 2 + 16 + 1 + 4; i++)
            bw.put(0, 4); // table 0: identity map, nothing more read
    }

    void count(unsigned kind, unsigned n) { bw.put(n, vdec_count_width(kind, w_)); }

    // Block types or sub-block types, one symbol each (values >= 12 are run codes).
    void types(unsigned kind, const std::vector<int>& v)
    {
        if (start(kind, v.size()))
            for (int x : v)
                bw.put(x, 4);
    }
    void fill(unsigned kind, unsigned n, int v) // types, runs: raw 4-bit fill value
    {
        count(kind, n);
        bw.put_bit(1);
        bw.put(v, 4);
    }
    void colors(const std::vector<int>& v)
    {
        if (start(BUNDLE_COLORS, v.size()))
            for (int c : v)
                color(c);
    }
    void color_fill(unsigned n, int c)
    {
        count(BUNDLE_COLORS, n);
        bw.put_bit(1);
        color(c);
    }
    void patterns(const std::vector<int>& v)
    {
        count(BUNDLE_PATTERNS, v.size());
        for (int p : v) {
            bw.put(p & 15, 4);
            bw.put(p >> 4 & 15, 4);
        }
    }
    void motion(unsigned kind, const std::vector<int>& v)
    {
        if (!start(kind, v.size()))
            return;
        for (int m : v) {
            bw.put(std::abs(m), 4);
            if (m)
                bw.put_bit(m < 0);
        }
    }
    void runs(const std::vector<int>& v) { types(BUNDLE_RUNS, v); }
    // DC values: the first raw, the rest as deltas in groups of 8.
    void dc(unsigned kind, const std::vector<int>& v)
    {
        count(kind, v.size());
        if (v.empty())
            return;
        if (kind == BUNDLE_INTER_DC) {
            bw.put(std::abs(v[0]), 10);
            if (v[0])
                bw.put_bit(v[0] < 0);
        } else {
            bw.put(v[0], 11);
        }
        for (size_t i = 1; i < v.size(); i += 8) {
            size_t n = v.size() - i < 8 ? v.size() - i : 8;
            unsigned len = 0;
            for (size_t k = 0; k < n; k++)
                while (std::abs(v[i + k] - v[i + k - 1]) >> len)
                    len++;
            bw.put(len, 4);
            for (size_t k = 0; len && k < n; k++) {
                int d = v[i + k] - v[i + k - 1];
                bw.put(std::abs(d), len);
                if (d)
                    bw.put_bit(d < 0);
            }
        }
    }

    // A refill of every kind in bundle order; an empty list finishes the kind.
    struct Refill {
        std::vector<int> types{}, sub_types{}, colors{}, patterns{}, x_motion{}, y_motion{},
            intra_dc{}, inter_dc{}, runs{};
    };
    void refill(const Refill& f)
    {
        types(BUNDLE_BLOCK_TYPES, f.types);
        types(BUNDLE_SUB_TYPES, f.sub_types);
        colors(f.colors);
        patterns(f.patterns);
        motion(BUNDLE_X_MOTION, f.x_motion);
        motion(BUNDLE_Y_MOTION, f.y_motion);
        dc(BUNDLE_INTRA_DC, f.intra_dc);
        dc(BUNDLE_INTER_DC, f.inter_dc);
        runs(f.runs);
    }

    std::vector<uint8_t> finish() { return bw.finish_words(); }

    BitWriter bw;

private:
    bool start(unsigned kind, size_t n)
    {
        count(kind, static_cast<unsigned>(n));
        if (n)
            bw.put_bit(0);
        return n != 0;
    }
    void color(int c)
    {
        bw.put(c >> 4 & 15, 4);
        bw.put(c & 15, 4);
    }

    uint32_t w_;
};
