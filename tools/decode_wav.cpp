// kivo decode --wav: the chosen audio track as a PCM WAV file, exactly the
// bytes a sound device would receive. The track plays through the capture
// sound driver, so the stream's own track opening, frame-step decoding, ring
// and sound service produce it.
#include "decode.h"

#include "audio/wav_format.h"
#include "base/flags.h"
#include "input/iothread.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "sound/capture.h"
#include "sound/sound.h"

#include <cstdio>

namespace {

class WavOutput : public DecodeOutput {
public:
    explicit WavOutput(CLI::App& sub)
    {
        sub.add_option("--wav", path_, "Write the audio track as a PCM WAV file ('-' for standard output)");
        track_option_ = sub.add_option("--track", track_id_, "Audio track id for --wav (default: the first track)");
        input_option_ = sub.get_option("input");
    }

    bool wanted() const override { return !path_.empty(); }
    uint32_t open_flags() const override { return OPEN_TRACKS; }

    void before_open() override
    {
        capture_.memory = &pcm_;
        snd_select_driver(capture_driver_entry, &capture_);
        have_track_ = track_option_->count() > 0 || decode_first_track_id(input_option_->as<std::string>(), &track_id_);
        OpenOverrides* ov = stream_overrides();
        ov->track_count = have_track_ ? 1 : 0;
        ov->track_ids[0] = track_id_;
    }

    int start(VideoStream* s, const DecodeContext& context) override
    {
        if (s->open_track_count == 0) {
            if (have_track_)
                std::fprintf(stderr, "kivo: %s: no playable audio track with id %u\n", context.input.c_str(),
                             track_id_);
            else
                std::fprintf(stderr, "kivo: %s: the file has no audio track\n", context.input.c_str());
            return 1;
        }
        return 0;
    }

    int finish(VideoStream* s) override
    {
        // Whatever the last service pass left behind (the worker may hold the
        // lock right now) goes out before the file is written.
        const SoundTrack& t = s->sound_tracks[0];
        while (t.buffered > 0) {
            snd_service(s);
            if (t.buffered > 0)
                plat_sleep(1);
        }
        iot_lock(&s->sound_service);
        const bool ok = write_file(s);
        iot_unlock(&s->sound_service);
        return ok ? 0 : 1;
    }

    void abandon() override { decode_remove_output(path_); }

private:
    bool write_file(VideoStream*)
    {
        if (pcm_.size() < WAV_HEADER_SIZE)
            return false;
        // The capture wrote a "length unknown" header; the length is known now.
        wav_header(pcm_.data(), capture_.rate, capture_.channels, capture_.bits,
                   static_cast<uint32_t>(pcm_.size() - WAV_HEADER_SIZE));
        std::FILE* f = decode_open_output(path_);
        if (!f)
            return false;
        std::fwrite(pcm_.data(), 1, pcm_.size(), f);
        return decode_close_output(f, path_) != 0;
    }

    std::string path_;
    uint32_t track_id_ = 0;
    bool have_track_ = false;
    CLI::Option* track_option_ = nullptr;
    CLI::Option* input_option_ = nullptr;
    SoundCapture capture_;
    std::vector<uint8_t> pcm_;
};

} // namespace

KIVO_DECODE_OUTPUT(wav, [](CLI::App& sub) { return std::make_unique<WavOutput>(sub); });
