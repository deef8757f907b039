/*
 * Implements a driver whose slots take nothing, so decoded PCM stays in each track's ring.
 * snd_pull then copies out the oldest bytes, wrapping at ring_end, and lowers the buffered count
 * that snd_push raises.
 */
#include "sound/pull.h"

#include "base/atomic.h"

#include <algorithm>
#include <cstring>

namespace {

int32_t pull_ready(SoundTrack*)
{
    return 0;
}

int32_t pull_lock(SoundTrack*, uint8_t**, uint32_t*)
{
    return 0;
}

int32_t pull_value(SoundTrack*, uint32_t)
{
    return 1;
}

int32_t pull_switch(SoundTrack*, int32_t on)
{
    return on;
}

int32_t pull_close(SoundTrack*)
{
    return 1;
}

} // namespace

int32_t pull_open(SoundTrack* t, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t, VideoStream*)
{
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    // Because ready always answers 0, snd_service never drains this ring. The value slots succeed,
    // pause and set_on echo the state asked for, and queued stays unset.
    t->driver = SoundDriver{pull_ready, pull_lock, pull_value, pull_value, pull_value,
                            pull_switch, pull_switch, pull_close, nullptr, nullptr};
    t->rate = rate;
    t->bits = bits;
    t->channels = channels;
    t->own_pump = 1;
    t->device_on = 1;
    return 1;
}

uint32_t snd_pull(SoundTrack* t, uint8_t* dst, uint32_t bytes)
{
    // Never more than is buffered, so an empty ring returns 0 and leaves dst untouched.
    const uint32_t n = std::min(bytes, atomic_load_u32(&t->buffered));
    uint32_t left = n;
    while (left > 0) {
        const uint32_t piece = std::min<uint32_t>(left, static_cast<uint32_t>(t->ring_end - t->read_pos));
        std::memcpy(dst, t->read_pos, piece);
        dst += piece;
        left -= piece;
        t->read_pos += piece;
        // Reaching ring_end sends the read back to the start, so a copy that wraps takes two
        // pieces.
        if (t->read_pos == t->ring_end)
            t->read_pos = t->ring_start;
    }
    atomic_sub_u32(&t->buffered, n);
    return n;
}
