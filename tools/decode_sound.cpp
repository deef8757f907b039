// kivo decode --realtime --sound / --waveout: the audio track played through
// a real sound driver (the looping-buffer one, or the header-queue one) while
// the decode is paced, so that it can be heard before the player exists.
// Where no sound output can be opened the video plays on silently.
#include "decode.h"
#include "source.h"

#include "base/flags.h"
#include "platform/clock.h"
#include "sound/output_entry.h"
#include "sound/sound.h"

#include <cstdio>

namespace {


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

    // The track: --track when given, else the file's first one.
    int check(const DecodeContext& context) override
    {
        have_ = false;
        if (CLI::Option* track = sub_.get_option_no_throw("--track"); track && track->count() > 0) {
            id_ = track->as<uint32_t>();
            have_ = true;
        } else if (context.source && !context.source->track_ids.empty()) {
            id_ = context.source->track_ids[0];
            have_ = true;
        }
        return 0;
    }

    void before_open() override
    {
        if (!given("--realtime") || given("--wav"))
            return; // start() reports it
        snd_select_driver(snd_output_entry(waveout_), nullptr);
        OpenOverrides* ov = stream_overrides();
        ov->track_count = have_ ? 1 : 0;
        ov->track_ids[0] = id_;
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
        // The end of the audio is heard before the stream closes: a driver
        // left to run dry would cut it short.
        snd_play_out(s, snd_play_out_ms(waveout_));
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
    bool have_ = false;
    uint32_t id_ = 0;
};

} // namespace

KIVO_DECODE_OUTPUT(sound, [](CLI::App& sub) { return std::make_unique<SoundOutput>(sub); });
