#include "base/timer.h"
#include "core/stream.h"
#include "input/iothread.h"
#include "platform/clock.h"
#include "sound/dsound.h"
#include "sound/sound.h"
#include "sound/waveout.h"

#include <algorithm>
#include <vector>

void snd_play_out(VideoStream* s, uint32_t silence_ms)
{
    if (!s || s->open_track_count == 0 || s->paused || !s->sound_on)
        return;
    // Silence is fed as the ring has room, so no audio is pushed out of it.
    std::vector<uint64_t> silence(s->open_track_count);
    for (uint32_t i = 0; i < s->open_track_count; i++) {
        const SoundTrack& t = s->sound_tracks[i];
        silence[i] = static_cast<uint64_t>(t.rate) * t.channels * 2 * silence_ms / 1000 & ~3ull;
    }
    std::vector<uint64_t> pushed(s->open_track_count);
    // A device that stopped moving is not waited for long.
    const uint32_t give_up = timer_ms() + 4 * std::max<uint32_t>(silence_ms, 250) + 1000;
    for (;;) {
        bool all_heard = true;
        iot_lock(&s->sound_service);
        for (uint32_t i = 0; i < s->open_track_count; i++) {
            SoundTrack* t = &s->sound_tracks[i];
            const uint32_t room = (t->ring_size - t->buffered) & ~3u;
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(silence[i], room));
            snd_push(t, nullptr, n);
            silence[i] -= n;
            pushed[i] += n;
            // All the silence sits behind the sound: the sound has been heard
            // once no more than the silence is left ahead of the device's
            // position. A driver that cannot tell is done when it took it all.
            uint32_t queued = 0;
            if (t->driver.queued)
                t->driver.queued(t, &queued);
            else
                all_heard = all_heard && silence[i] == 0;
            const uint64_t ahead = t->buffered + (t->to_8bit ? 2ull : 1ull) * queued;
            all_heard = all_heard && ahead <= pushed[i];
        }
        iot_unlock(&s->sound_service);
        if (all_heard || static_cast<int32_t>(give_up - timer_ms()) <= 0)
            break;
        snd_service(s);
        plat_sleep(5);
    }
    // The positions are the output's intake; its own buffer plays after them.
    uint32_t latency = 0;
    for (uint32_t i = 0; i < s->open_track_count; i++)
        latency = std::max(latency, s->sound_tracks[i].latency_ms);
    if (latency)
        plat_sleep(latency);
}

uint32_t snd_play_out_ms(int header_queue)
{
    return (header_queue ? WOUT_HOLD_MS : DSND_BUFFER_MS) + 100;
}
