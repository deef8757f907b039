// kivo decode --realtime and --summary: the decode paced by the stream clock
// the way the player paces it, and the playback summary of the run.
#include "decode.h"

#include "platform/clock.h"

#include <cinttypes>
#include <cstdio>

namespace {

// The player polls the clock between window messages and never sleeps
// longer than this at a time, so a due frame is noticed within it.
constexpr uint32_t kMaxSleepMs = 10;

// Writes no file. With --realtime it holds each decode back until the stream clock makes the frame
// due, and with --summary it prints the stream's playback summary after the last frame; wanted()
// switches it on when either flag is set.
class PacingOutput : public DecodeOutput {
public:
    explicit PacingOutput(CLI::App& sub)
    {
        sub.add_flag("--realtime", realtime_, "Decode at the video's frame rate, as the player would show it");
        sub.add_flag("--summary", summary_, "Print the playback summary of the run, one 'name: value' per line");
    }

    bool wanted() const override { return realtime_ || summary_; }

    int start(VideoStream*, const DecodeContext& context) override
    {
        // finish() gets no context, so the report stream is kept here. It is standard error when a
        // data output writes to standard output, which keeps the summary lines out of that data.
        report_ = context.report;
        return 0;
    }

    void before_frame(VideoStream* s) override
    {
        if (!realtime_)
            return;
        // Loops while stream_wait returns nonzero and sleeps at most kMaxSleepMs each time, so a
        // frame that falls due is decoded at most about 10 ms late. Without --realtime the loop is
        // skipped and frames decode as fast as they can.
        while (stream_wait(s) != 0)
            plat_sleep(kMaxSleepMs);
    }

    int finish(VideoStream* s) override
    {
        if (!summary_)
            return 0;
        PlaybackSummary sum{};
        stream_summary(s, &sum);
        const struct {
            const char* name;
            uint32_t value;
        } fields[] = {
            {"width", sum.width},
            {"height", sum.height},
            {"total_ms", sum.total_ms},
            {"file_rate_num", sum.file_rate_num},
            {"file_rate_den", sum.file_rate_den},
            {"rate_num", sum.rate_num},
            {"rate_den", sum.rate_den},
            {"open_ms", sum.open_ms},
            {"frame_count", sum.frame_count},
            {"frames_played", sum.frames_played},
            {"skipped_frames", sum.skipped_frames},
            {"skipped_blits", sum.skipped_blits},
            {"sound_skips", sum.sound_skips},
            {"blit_ms", sum.blit_ms},
            {"read_ms", sum.read_ms},
            {"video_ms", sum.video_ms},
            {"audio_ms", sum.audio_ms},
            {"idle_read_ms", sum.idle_read_ms},
            {"background_read_ms", sum.background_read_ms},
            {"device_rate", sum.device_rate},
            {"slowest_ms", sum.slowest_ms},
            {"second_slowest_ms", sum.second_slowest_ms},
            {"slowest_frame", sum.slowest_frame},
            {"second_slowest_frame", sum.second_slowest_frame},
            {"average_rate", sum.average_rate},
            {"average_frame_size", sum.average_frame_size},
            {"total_memory", sum.total_memory},
            {"input_buffer_size", sum.input_buffer_size},
            {"input_peak", sum.input_peak},
            {"peak_second_bytes", sum.peak_second_bytes},
            {"peak_second_frame", sum.peak_second_frame},
        };
        // Counts the table's rows against the number of uint32_t-sized slots in PlaybackSummary,
        // so adding a summary field without a row here stops the build.
        static_assert(sizeof fields / sizeof fields[0] == sizeof(PlaybackSummary) / sizeof(uint32_t),
                      "every summary field is printed");
        // Each row prints as one line, such as "width: 640".
        for (const auto& f : fields)
            std::fprintf(report_, "%s: %" PRIu32 "\n", f.name, f.value);
        // A failed flush, such as one on a closed pipe, becomes exit code 1.
        return std::fflush(report_) == 0 ? 0 : 1;
    }

private:
    bool realtime_ = false;
    bool summary_ = false;
    std::FILE* report_ = stdout; // standard error when a data output goes to standard output
};

} // namespace

KIVO_DECODE_OUTPUT(pacing, [](CLI::App& sub) { return std::make_unique<PacingOutput>(sub); });
