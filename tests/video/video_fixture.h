// Buffers with guard zones for the decoder tests: every plane, map and
// bundle buffer sits between bytes of a known value that must survive.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "video/vdec.h"

class Guarded {
public:
    static constexpr size_t GUARD = 256;
    static constexpr uint8_t MARK = 0xe7;

    explicit Guarded(size_t size, uint8_t fill = 0) : mem_(size + 2 * GUARD, MARK), size_(size)
    {
        std::memset(data(), fill, size);
    }
    uint8_t* data() { return mem_.data() + GUARD; }
    const uint8_t* data() const { return mem_.data() + GUARD; }
    size_t size() const { return size_; }
    uint8_t& operator[](size_t i) { return data()[i]; }
    bool intact() const
    {
        for (size_t i = 0; i < GUARD; i++)
            if (mem_[i] != MARK || mem_[GUARD + size_ + i] != MARK)
                return false;
        return true;
    }

private:
    std::vector<uint8_t> mem_;
    size_t size_;
};

// The nine bundle buffers for a luma pitch, each guarded.
struct BundleStore {
    std::vector<std::unique_ptr<Guarded>> buffers;
    BundleBuffers bundles{};

    explicit BundleStore(uint32_t luma_pitch)
    {
        uint32_t sizes[BUNDLE_KINDS];
        vdec_bundle_sizes(luma_pitch, sizes);
        for (unsigned i = 0; i < BUNDLE_KINDS; i++) {
            buffers.push_back(std::make_unique<Guarded>(sizes[i]));
            bundles.buffer[i] = buffers.back()->data();
        }
    }
    bool intact() const
    {
        for (const auto& b : buffers)
            if (!b->intact())
                return false;
        return true;
    }
};

// The buffers of one stream of width x height: two frame blocks (current
// prefilled with 0x99, previous with 0x42), two alpha planes, the dirty map
// and the bundles, all guarded.
struct Frame {
    uint32_t width, height, pitch, rows;
    uint32_t w8, h8, cw8, ch8;
    Guarded current, previous, alpha, previous_alpha, map;
    BundleStore store;

    Frame(uint32_t w, uint32_t h)
        : width(w), height(h), pitch(2 * ((((w + 1) / 2) + 7) & ~7u)),
          rows(2 * ((((h + 1) / 2) + 7) & ~7u)), w8((w + 7) & ~7u), h8((h + 7) & ~7u),
          cw8(((w + 1) / 2 + 7) & ~7u), ch8(((h + 1) / 2 + 7) & ~7u), current(pitch * rows * 3 / 2, 0x99),
          previous(pitch * rows * 3 / 2, 0x42), alpha(pitch * rows, 0x99), previous_alpha(pitch * rows, 0x42),
          map(pitch / 16 * (rows / 16)), store(pitch)
    {
    }
    void decode(const std::vector<uint8_t>& packet, uint32_t stream_flags, uint32_t file_flags)
    {
        std::vector<uint8_t> exact(packet); // an exactly sized copy shows over-reads under ASan
        vdec_decode_frame(pitch, width, height, current.data(), previous.data(), alpha.data(),
                          previous_alpha.data(), map.data(), rows, exact.data(), exact.size(), 0,
                          &store.bundles, stream_flags, file_flags);
    }
    uint8_t* chroma(int which) { return current.data() + pitch * rows + which * (pitch / 2) * (rows / 2); }
    // Every byte of a plane: value inside the decoded area, untouched outside.
    void expect_plane(const uint8_t* plane, uint32_t plane_pitch, uint32_t plane_rows, uint32_t dw,
                      uint32_t dh, int inside, int outside, const char* what)
    {
        for (uint32_t y = 0; y < plane_rows; y++)
            for (uint32_t x = 0; x < plane_pitch; x++)
                ASSERT_EQ(plane[y * plane_pitch + x], x < dw && y < dh ? inside : outside)
                    << what << " at " << x << "," << y;
    }
    bool intact() const
    {
        return current.intact() && previous.intact() && alpha.intact() && previous_alpha.intact() &&
               map.intact() && store.intact();
    }
};

