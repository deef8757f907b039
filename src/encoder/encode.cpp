#include "encoder/encode.h"

#include "core/stream.h"

#include <algorithm>
#include <cmath>
#include <memory>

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
    return stream_peak_second(index.data(), count, window, first_frame, nullptr);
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
    rate.window = static_cast<uint32_t>(std::clamp<uint64_t>((uint64_t{s.rate_num} + s.rate_den / 2) / s.rate_den, 1, 100000));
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
    if (s.file_size > 0) {
        // The first pass finds how the cost spreads over the frames; the
        // second spends the size where the first found the cost. Its record
        // stays in memory.
        RateConfig first = rate;
        first.bitrate = s.file_size * 8 / (src.count ? src.count / rate.fps : 60.0);
        if (const int code = run_pass(first, false, "pass 1/2: "))
            return code;
        RatePass record = rc_pass(rc.get());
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
    } else if (const int code = run_pass(rate, true, "")) {
        return code;
    }
    if (std::string e = encode_code_tracks(&tracks, s.rate_num, s.rate_den, &info, &frames, &result->cut_tracks);
        !e.empty())
        return result->error = e, 1;
    result->file = container_build(info, frames, &result->error);
    if (result->file.empty())
        return 1;
    result->frames = static_cast<uint32_t>(frames.size());
    result->window = rate.window;
    result->peak_bytes =
        encode_file_peak(result->file, static_cast<uint32_t>(info.tracks.size()), rate.window, &result->peak_frame);
    result->peak_broken = s.peak > 0 && result->peak_bytes > s.peak;
    result->rate = rc_summary(rc.get());
    venc_error(enc.get(), result->sse, result->samples);
    result->mismatches = venc_mismatches(enc.get());
    return 0;
}
