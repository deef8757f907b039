#include "encoder/encode.h"

#include "core/stream.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

std::string encode_code_tracks(std::vector<EncodeTrack>* tracks, uint32_t rate_num, uint32_t rate_den,
                               ContainerInfo* info, std::vector<ContainerFrame>* frames, std::vector<uint32_t>* cut)
{
    const uint32_t count = static_cast<uint32_t>(frames->size());
    for (EncodeTrack& t : *tracks) {
        // Audio beyond the last frame would all land in the last packet.
        const uint64_t length = static_cast<uint64_t>(count) * t.settings.rate * rate_den / rate_num;
        if (t.tone_hz > 0) {
            if (length > (1u << 28))
                return "the tone would be too long";
            t.samples = audio_tone(t.settings.rate, t.settings.channels, static_cast<uint32_t>(length), t.tone_hz,
                                   8000.0);
        } else if (t.samples.size() > length * t.settings.channels) {
            if (cut)
                cut->push_back(t.id);
            t.samples.resize(length * t.settings.channels);
        }
        info->tracks.push_back({audio_track_buffer_size(t.settings, rate_num, rate_den),
                                audio_track_flags(t.settings), t.id});
        std::vector<ContainerAudio> parts = audio_encode_frames(t.settings, t.samples, count, rate_num, rate_den);
        for (uint32_t f = 0; f < count; f++)
            (*frames)[f].audio.push_back(std::move(parts[f]));
    }
    return "";
}

// Exact when the count is known, else estimated from the input's size (at
// most ten minutes' worth, a minute when nothing is known).
std::vector<uint32_t> encode_audio_shares(const std::vector<EncodeTrack>& tracks, uint32_t count,
                                          uint32_t rate_num, uint32_t rate_den, uint64_t bytes_left,
                                          uint64_t frame_bytes)
{
    if (tracks.empty())
        return {0};
    const bool known = count != 0;
    if (!count && frame_bytes)
        count = static_cast<uint32_t>(std::min<uint64_t>({bytes_left / frame_bytes, 600ull * rate_num / rate_den, 1u << 20}));
    if (!count)
        count = std::max<uint32_t>(1, static_cast<uint32_t>(60ull * rate_num / rate_den));
    std::vector<EncodeTrack> audio = tracks; // coded again, whole, at the end
    for (EncodeTrack& t : audio) {
        const uint64_t length = uint64_t{count} * t.settings.rate * rate_den / rate_num * t.settings.channels;
        if (t.samples.size() > length)
            t.samples.resize(length);
    }
    ContainerInfo info;
    std::vector<ContainerFrame> frames(count);
    if (!encode_code_tracks(&audio, rate_num, rate_den, &info, &frames, nullptr).empty())
        return {0};
    std::vector<uint32_t> shares;
    uint64_t sum = 0;
    for (const ContainerFrame& f : frames) {
        shares.push_back(static_cast<uint32_t>(container_packet(f, info.tracks.size()).size()));
        sum += shares.back();
    }
    shares.push_back(known ? shares.back() : static_cast<uint32_t>(sum / count));
    return shares;
}

uint32_t encode_file_peak(const std::vector<uint8_t>& file, uint32_t tracks, uint32_t window, uint32_t* first_frame)
{
    const uint32_t count = static_cast<uint32_t>(file[8] | file[9] << 8 | file[10] << 16 | uint32_t{file[11]} << 24);
    std::vector<uint32_t> index(count + 1);
    const size_t at = KIVO_HEADER_SIZE + 12 * size_t{tracks};
    for (uint32_t i = 0; i <= count; i++) {
        const uint8_t* p = &file[at + 4 * i];
        index[i] = p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
    }
    return stream_peak_window(index.data(), count, window, first_frame);
}

int encode_run(const EncodeSettings& s, std::vector<EncodeTrack> tracks, EncodeSource& src, const EncodeHooks& hooks,
               EncodeResult* result)
{
    const VencConfig& cfg = s.video;
    ContainerInfo info;
    info.revision = cfg.revision;
    info.width = cfg.width;
    info.height = cfg.height;
    info.rate_num = s.rate_num;
    info.rate_den = s.rate_den;
    info.file_flags = venc_file_flags(cfg, s.scale_mode);

    RateConfig rate;
    rate.width = cfg.width;
    rate.height = cfg.height;
    rate.fps = static_cast<double>(s.rate_num) / s.rate_den;
    // The player's peak window: the frame rate rounded to whole frames.
    rate.window = stream_window_frames(s.rate_num, s.rate_den);
    rate.position = venc_config_position(cfg);
    rate.bitrate = s.file_size > 0 ? 0 : s.bitrate;
    rate.peak = static_cast<uint64_t>(s.peak);
    // Two seconds by default: seeking decodes from the key frame before, up
    // to 2 s of frames (about 150 ms at 1280x720), for 1-2 % more bytes at
    // low rates than one key frame in 10 s.
    rate.keyint = s.keyint ? s.keyint : std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(2 * rate.fps)));
    rate.cut_threshold = s.scene_cut;
    rate.frame_count = src.count;
    rate.fixed_bytes = container_first_packet(static_cast<uint32_t>(tracks.size()), 0) - 4;
    std::vector<uint32_t> audio =
        encode_audio_shares(tracks, src.count, s.rate_num, s.rate_den, src.bytes_left, src.frame_bytes);

    // One pass over the pictures; frames that break the peak are taken back
    // and coded again more coarsely.
    std::vector<ContainerFrame> frames;
    std::unique_ptr<VideoEncoder, void (*)(VideoEncoder*)> enc(nullptr, venc_free);
    std::unique_ptr<RateControl, void (*)(RateControl*)> rc(nullptr, rc_free);
    auto run_pass = [&](const RateConfig& rcfg, bool last, const std::string& label) -> int {
        enc.reset(venc_create(cfg));
        if (!enc)
            return result->error = "cannot create the encoder", 1;
        rc.reset(rc_create(rcfg));
        frames.clear();
        if (hooks.pass_begin)
            hooks.pass_begin(rcfg.frame_count, label);
        Y4mFrame pic, alpha_pic;
        const uint32_t limit = rcfg.first ? rcfg.frame_count : s.frames;
        for (uint32_t n = 0; !limit || n < limit; n++) {
            const int got = src.next(&pic, &alpha_pic, &result->error);
            if (got < 0)
                return 1;
            if (got == 0)
                break;
            rc_source(rc.get(), pic.y.data(), cfg.width);
            ContainerFrame frame;
            const uint32_t cw = (cfg.width + 1) / 2;
            const VencPicture vp{pic.y.data(), pic.cb.data(), pic.cr.data(), cfg.alpha ? alpha_pic.y.data() : nullptr,
                                 cfg.width,    cw,            cfg.width};
            RateFrame decision = rc_next(rc.get(), audio[std::min<size_t>(n, audio.size() - 1)]);
            for (;;) {
                venc_set_position(enc.get(), decision.position);
                venc_encode_frame(enc.get(), vp, decision.key, &frame.video);
                if (rc_frame_done(rc.get(), static_cast<uint32_t>(frame.video.size()), &decision))
                    break;
                venc_undo_frame(enc.get());
                frame.video.clear();
            }
            frame.key = decision.key;
            if (last && hooks.reconstructed && !hooks.reconstructed(enc.get()))
                return 2;
            frames.push_back(std::move(frame));
            if (hooks.frame_done)
                hooks.frame_done(n + 1, rc_summary(rc.get()).bytes);
        }
        if (hooks.pass_end)
            hooks.pass_end();
        if (frames.empty())
            return result->error = "the input has no frames", 1;
        return 0;
    };
    // Running a pass again reads the source again; one that shows its
    // reconstruction again first takes back what it showed.
    auto rewind = [&](bool reconstruction_too) {
        if (reconstruction_too && hooks.restart_reconstruction && !hooks.restart_reconstruction())
            return false;
        return src.rewind && src.rewind();
    };
    RatePass record; // the first pass's, which every later pass reads
    if (s.file_size > 0) {
        // The first pass finds how the cost spreads over the frames; the
        // second spends the size where the first found the cost. Its record
        // stays in memory.
        RateConfig first = rate;
        first.bitrate = s.file_size * 8 / (src.count ? src.count / rate.fps : 60.0);
        if (const int code = run_pass(first, false, "pass 1/2: "))
            return code;
        record = rc_pass(rc.get());
        const uint32_t count = static_cast<uint32_t>(frames.size());
        if (!src.rewind || !src.rewind())
            return result->error = "cannot read the input again for the second pass", 1;
        src.count = count;
        audio = encode_audio_shares(tracks, count, s.rate_num, s.rate_den, 0, 0);
        for (uint32_t i = 0; i < count; i++)
            record.other[i] = audio[std::min<size_t>(i, audio.size() - 1)];
        rate.first = &record;
        rate.size = static_cast<uint64_t>(s.file_size);
        rate.frame_count = count;
        if (const int code = run_pass(rate, true, "pass 2/2: "))
            return code;
        // The size model reads some content otherwise than it is (flat
        // cartoon shrinks unlike camera noise), and a key frame that comes
        // out too large cannot be made up by the cheap frames after it. A
        // second pass that lands more than 1.5 % off runs again, aiming off
        // by as much the other way (its byte count is the file's: the audio
        // shares are exact for a known frame count).
        for (int again = 0; again < 2; again++) {
            const double got = static_cast<double>(rc_summary(rc.get()).bytes);
            if (std::abs(got / s.file_size - 1) <= 0.015 || !rewind(true))
                break;
            rate.size = static_cast<uint64_t>(static_cast<double>(rate.size) * s.file_size / got);
            if (const int code = run_pass(rate, true, "pass 2/2 again: "))
                return code;
        }
    } else if (const int code = run_pass(rate, true, "")) {
        return code;
    }

    // The file of the last pass: its frames with the audio coded for them.
    const ContainerInfo bare = info;
    auto build = [&](std::vector<uint8_t>* out) -> int {
        info = bare;
        if (std::string e = encode_code_tracks(&tracks, s.rate_num, s.rate_den, &info, &frames, &result->cut_tracks);
            !e.empty())
            return result->error = e, 1;
        *out = container_build(info, frames, &result->error);
        return out->empty() ? 1 : 0;
    };
    // Every frame at the coarsest position: the smallest file and peak.
    RateConfig coarsest = rate;
    coarsest.bitrate = 0;
    coarsest.first = nullptr;
    coarsest.size = 0;
    coarsest.peak = 0;
    coarsest.position = VENC_POSITION_MAX;
    coarsest.frame_count = static_cast<uint32_t>(frames.size());
    std::vector<uint8_t>& file = result->file;
    if (const int code = build(&file))
        return code;
    const uint32_t track_count = static_cast<uint32_t>(info.tracks.size());
    const double peak = s.peak;
    uint32_t peak_frame = 0;
    uint32_t peak_bytes = encode_file_peak(file, track_count, rate.window, &peak_frame);
    // One pass cannot see a costly frame coming: when the frames before it
    // have spent its second, even its coarsest coding may not fit. The pass
    // then runs again with a tighter plan, so that every frame leaves more
    // room, until the peak holds; when tightening stops helping, a last run
    // codes every frame at the coarsest position, which settles whether the
    // peak can be kept at all.
    bool coarsest_everywhere = false, stalled = false;
    RateConfig tight = rate;
    while (peak > 0 && peak_bytes > peak && !coarsest_everywhere && rewind(true)) {
        const uint32_t before = peak_bytes;
        tight.peak = static_cast<uint64_t>(tight.peak * std::min(0.8, peak / peak_bytes));
        coarsest_everywhere = stalled || tight.peak < peak / 16;
        if (const int code = run_pass(coarsest_everywhere ? coarsest : tight, true, "tighter peak: "))
            return code;
        if (const int code = build(&file))
            return code;
        peak_bytes = encode_file_peak(file, track_count, rate.window, &peak_frame);
        stalled = peak_bytes + peak / 100 > before;
    }
    result->frames = static_cast<uint32_t>(frames.size());
    result->window = rate.window;
    result->peak_bytes = peak_bytes;
    result->peak_frame = peak_frame;
    result->peak_broken = peak > 0 && peak_bytes > peak;
    result->rate = rc_summary(rc.get());
    venc_error(enc.get(), result->sse, result->samples);
    result->mismatches = venc_mismatches(enc.get());
    // A promise the file does not keep: the end of the encode, or with best
    // effort a warning.
    auto broken = [&](const std::string& text) {
        if (!s.best_effort)
            return result->file.clear(), result->error = text, 3;
        result->warnings.push_back(text);
        return 0;
    };
    if (result->peak_broken) {
        const RateSummary& rs = result->rate;
        const std::string why =
            coarsest_everywhere ? " even with every frame at the coarsest quantiser"
            : rs.peak_overruns  ? " with frame " + std::to_string(rs.first_overrun + 1) +
                                     " at the coarsest quantiser (the frames before it cannot be coded again more "
                                     "coarsely: the input or the reconstruction is a pipe)"
                                : "";
        if (const int code = broken("the peak rate cannot be kept: the second from frame " +
                                    std::to_string(peak_frame + 1) + " holds " + std::to_string(peak_bytes) +
                                    " bytes" + why + " (limit " + std::to_string(static_cast<uint64_t>(peak)) +
                                    "); allow a higher " + s.peak_option +
                                    ", or use a smaller picture or less audio"))
            return code;
    }

    // A size or rate out of reach: measured, by a run with every frame at
    // the coarsest position when the source can be read again, else
    // estimated by the size model.
    const double seconds = static_cast<double>(frames.size()) * s.rate_den / s.rate_num;
    const double target = s.file_size > 0 ? s.file_size : s.bitrate / 8 * seconds;
    const double tolerance = s.file_size > 0 ? 0.02 : 0.03;
    if (target > 0 && file.size() > target * (1 + tolerance)) {
        uint64_t least = file.size() - result->rate.bytes + result->rate.least_bytes;
        bool measured = false;
        if (rewind(false)) {
            // The kept file's coder and frames are done with: the run may
            // take them.
            std::vector<uint8_t> smallest;
            if (const int code = run_pass(coarsest, false, "smallest: "))
                return code;
            if (const int code = build(&smallest))
                return code;
            least = smallest.size();
            measured = true;
        }
        const bool size = s.file_size > 0;
        const char* what = size ? "file size" : "bit rate";
        const auto shown = [&](double bytes) {
            return size ? std::to_string(static_cast<uint64_t>(std::llround(bytes))) + " bytes"
                        : std::to_string(static_cast<uint64_t>(std::llround(bytes * 8 / seconds))) + " bits/s";
        };
        const std::string about = measured ? "" : "about ";
        std::string text;
        if (least > target * (1 + tolerance))
            text = std::string("the ") + what + " cannot be reached: with every frame at the coarsest quantiser the file "
                   "needs " + about + shown(static_cast<double>(least)) + " (target " + shown(target) +
                   "); allow more, or use a smaller picture, fewer frames or less audio";
        else if (size || seconds >= 5)
            text = std::string("the ") + what + " was missed: " + shown(static_cast<double>(file.size())) +
                   " against " + shown(target) + " (the smallest reachable is " + about +
                   shown(static_cast<double>(least)) + ")";
        if (!text.empty())
            if (const int code = broken(text))
                return code;
    }
    return 0;
}
