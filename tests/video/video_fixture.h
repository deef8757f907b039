// Buffers with guard zones for the decoder tests: every plane, map and
// bundle buffer sits between bytes of a known value that must survive.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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
