// kivo decode --realtime --sound / --waveout: the audio track played through
// a real sound driver (the looping-buffer one, or the header-queue one) while
// the decode is paced, so that it can be heard before the player exists.
// Where no sound output can be opened the video plays on silently.
#include "decode.h"

#include "base/flags.h"
#include "base/timer.h"
#include "input/iothread.h"
#include "platform/clock.h"
#include "sound/dsound.h"
#include "sound/sound.h"
#include "sound/waveout.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// More than a driver holds: the looping buffer 0.6 s, the header queue at
// most 16 headers of 1/16 s.
constexpr uint32_t kPlayOutMs = 1100;
constexpr uint32_t kDevicePeriodMs = 100;

class SoundOutput : public DecodeOutput {
public:
    explicit SoundOutput(CLI::App& sub) : sub_(sub)
    {
        sub.add_flag("--sound", sound_, "With --realtime: play the audio track through the default sound driver");
        sub.add_flag("--waveout", waveout_,
                     "With --realtime: play the audio track through the header-queue sound driver");
    }

    bool wanted() const override { return sound_ || waveout_; }
    uint32_t open_flags() const override { return OPEN_TRACKS; }

    void before_open() override
    {
        if (!given("--realtime") || given("--wav"))
            return; // start() reports it
        snd_select_driver(waveout_ ? wout_driver_entry : dsnd_driver_entry, nullptr);
        uint32_t id = 0;
        bool have = false;
        if (CLI::Option* track = sub_.get_option_no_throw("--track"); track && track->count() > 0) {
            id = track->as<uint32_t>();
            have = true;
        } else {
            have = decode_first_track_id(sub_.get_option("input")->as<std::string>(), &id);
        }
        OpenOverrides* ov = stream_overrides();
        ov->track_count = have ? 1 : 0;
        ov->track_ids[0] = id;
    }

    int start(VideoStream* s, const DecodeContext& context) override
    {
        if (!given("--realtime")) {
            std::fprintf(stderr, "kivo: --sound and --waveout play in real time: add --realtime\n");
            return 1;
        }
        if (given("--wav")) {
            std::fprintf(stderr, "kivo: --wav cannot be combined with --sound or --waveout\n");
            return 1;
        }
        if (s->open_track_count == 0)
            std::fprintf(stderr, "kivo: %s: no sound output; playing without sound\n", context.input.c_str());
        return 0;
    }

    int finish(VideoStream* s) override
    {
        // The last audio plays out. More silence than a driver holds goes in
        // behind it (a driver that runs dry would cut the end short, and a
        // driver that has taken all of it has played the audio), fed as the
        // ring has room so that no audio is pushed out.
        std::vector<uint64_t> silence(s->open_track_count);
        for (uint32_t i = 0; i < s->open_track_count; i++) {
            const SoundTrack& t = s->sound_tracks[i];
            silence[i] = static_cast<uint64_t>(t.rate) * t.channels * 2 * kPlayOutMs / 1000 & ~3ull;
        }
        const uint32_t give_up = timer_ms() + 4 * kPlayOutMs;
        for (;;) {
            bool empty = true;
            iot_lock(&s->sound_service);
            for (uint32_t i = 0; i < s->open_track_count; i++) {
                SoundTrack* t = &s->sound_tracks[i];
                const uint32_t room = t->ring_size - t->buffered;
                const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(silence[i], room & ~3u));
                snd_push(t, nullptr, n);
                silence[i] -= n;
                empty = empty && silence[i] == 0 && t->buffered == 0;
            }
            iot_unlock(&s->sound_service);
            if (empty || static_cast<int32_t>(give_up - timer_ms()) <= 0)
                break;
            snd_service(s);
            plat_sleep(10);
        }
        plat_sleep(kDevicePeriodMs); // the device's own last period
        return 0;
    }

private:
    bool given(const char* name) const
    {
        const CLI::Option* o = sub_.get_option_no_throw(name);
        return o && o->count() > 0;
    }

    CLI::App& sub_;
    bool sound_ = false;
    bool waveout_ = false;
};

} // namespace

KIVO_DECODE_OUTPUT(sound, [](CLI::App& sub) { return std::make_unique<SoundOutput>(sub); });
