// A stream record built by hand around random planes, for the tests that
// call copy_to_buffer without decoding anything.
#pragma once
#include "reference.h"

#include "base/mem.h"
#include "base/timer.h"
#include "core/stream.h"

#include <cstring>

// A zeroed stream with planes from mem_alloc: file size fw x fh in planes of
// 16-multiples, display size scaled by the mode as the open does.
struct TestStream {
    VideoStream s{};
    SoundTrack track{};
    ref::Frame frame;
    uint8_t* block = nullptr;
    uint8_t* alpha = nullptr;
    uint8_t* map = nullptr;

    TestStream(int fw, int fh, uint32_t mode, bool with_alpha, uint32_t seed = 1)
    {
        int pw = (fw + 15) & ~15, ph = (fh + 15) & ~15;
        frame = ref::random_frame(pw, ph, seed, with_alpha);
        block = static_cast<uint8_t*>(mem_alloc(frame.block.size()));
        std::memcpy(block, frame.block.data(), frame.block.size());
        s.planes[0] = s.planes[1] = block;
        if (with_alpha) {
            alpha = static_cast<uint8_t*>(mem_alloc(frame.alpha.size()));
            std::memcpy(alpha, frame.alpha.data(), frame.alpha.size());
            s.alpha_planes[0] = s.alpha_planes[1] = alpha;
        }
        s.file_width = uint32_t(fw);
        s.file_height = uint32_t(fh);
        s.width = uint32_t(fw) * (mode >= 3 && mode <= 5 ? 2 : 1);
        s.height = uint32_t(fh) * (mode == 1 || mode == 2 || mode == 4 || mode == 5 ? 2 : 1);
        s.flags = mode << 28;
        s.luma_pitch = uint32_t(pw);
        s.luma_height = uint32_t(ph);
        s.blocks_across = uint32_t(pw / 16);
        s.block_count = uint32_t(pw / 16 * (ph / 16));
        map = static_cast<uint8_t*>(mem_alloc(s.block_count + 1));
        std::memset(map, 1, s.block_count);
        map[s.block_count] = 0;
        s.dirty_map = map;
        track.rate_scale = 0x10000;
        s.sound_tracks = &track;
        s.late_limit_ms = 50;
    }
    ~TestStream()
    {
        mem_free(block);
        mem_free(alpha);
        mem_free(map);
    }
    // Makes the copy late: audio playing, a second behind the clock.
    void make_late()
    {
        s.open_track_count = 1;
        s.rate_num = 30;
        s.rate_den = 1;
        s.clock_start = timer_ms() - 1000u;
        if (s.clock_start == 0)
            s.clock_start = 1;
    }
};
