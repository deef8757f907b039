// kivo decode --wav: the chosen audio track as a PCM WAV file, exactly the
// bytes a sound device would receive. The track plays through the capture
// sound driver, so the stream's own track opening, frame-step decoding, ring
// and sound service produce it.
#include "decode.h"
#include "source.h"

#include "audio/wav_format.h"
#include "base/flags.h"
#include "input/iothread.h"
#include "platform/clock.h"
#include "sound/capture.h"
#include "sound/sound.h"

#include <algorithm>
#include <cstdio>

namespace {

class WavOutput : public DecodeOutput {
public:
    explicit WavOutput(CLI::App& sub)
    {
        sub.add_option("--wav", path_, "Write the audio track as a PCM WAV file ('-' for standard output)");
        track_option_ = sub.add_option("--track", track_id_, "Audio track id for --wav (default: the first track)");
    }

    bool wanted() const override { return !path_.empty(); }
    uint32_t open_flags() const override { return OPEN_TRACKS; }
    void output_paths(std::vector<NamedPath>* paths) const override { paths->push_back({"--wav", path_}); }

    // The track is chosen from the file's table before the open, so a file
    // without it is refused before anything is written.
    int check(const DecodeContext& context) override
    {
        const KivoSource& src = *context.source;
        if (!src.tables)
            return 0; // the open says what is wrong
        if (track_option_->count() == 0) {
            if (src.track_ids.empty()) {
                std::fprintf(stderr, "kivo: %s has no audio track, so --wav has nothing to write\n",
                             context.input.c_str());
                return 1;
            }
            track_id_ = src.track_ids[0];
        } else if (std::find(src.track_ids.begin(), src.track_ids.end(), track_id_) == src.track_ids.end()) {
            std::fprintf(stderr, "kivo: %s: no playable audio track with id %u\n", context.input.c_str(), track_id_);
            return 1;
        }
        return 0;
    }

    void before_open() override
    {
        capture_.memory = &pcm_;
        snd_select_driver(capture_driver_entry, &capture_);
        OpenOverrides* ov = stream_overrides();
        ov->track_count = 1;
        ov->track_ids[0] = track_id_;
    }

    int start(VideoStream* s, const DecodeContext& context) override
    {
        frames_ = context.frames;
        // Without --frames the file plays whole, as the player lets the last
        // of its sound play out; --frames (or a file cut short) ends the
        // sound with the last decoded frame.
        cut_at_frames_ = context.frames_given || (context.source && context.source->truncated());
        rate_num_ = s->file_rate_num;
        rate_den_ = s->file_rate_den;
        if (s->open_track_count == 0) {
            std::fprintf(stderr, "kivo: %s: no playable audio track with id %u\n", context.input.c_str(), track_id_);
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

private:
    bool write_file(VideoStream*)
    {
        if (pcm_.size() < WAV_HEADER_SIZE)
            return false;
        // Audio is coded in blocks, so the packets run a little ahead of the
        // pictures; cut, the sound ends where the last decoded frame ends.
        const uint64_t sample_frames = static_cast<uint64_t>(frames_) * capture_.rate * rate_den_ / rate_num_;
        const uint64_t bytes = sample_frames * capture_.channels * (capture_.bits / 8);
        if (cut_at_frames_ && pcm_.size() - WAV_HEADER_SIZE > bytes)
            pcm_.resize(WAV_HEADER_SIZE + bytes);
        // The capture wrote a "length unknown" header; the length is known now.
        wav_header(pcm_.data(), capture_.rate, capture_.channels, capture_.bits,
                   static_cast<uint32_t>(pcm_.size() - WAV_HEADER_SIZE));
        std::FILE* f = output_open(path_);
        if (!f)
            return false;
        if (std::fwrite(pcm_.data(), 1, pcm_.size(), f) != pcm_.size())
            return output_failed(f);
        return true;
    }

    std::string path_;
    uint32_t track_id_ = 0;
    CLI::Option* track_option_ = nullptr;
    uint32_t frames_ = 0, rate_num_ = 1, rate_den_ = 1;
    bool cut_at_frames_ = true;
    SoundCapture capture_;
    std::vector<uint8_t> pcm_;
};

} // namespace

KIVO_DECODE_OUTPUT(wav, [](CLI::App& sub) { return std::make_unique<WavOutput>(sub); });
