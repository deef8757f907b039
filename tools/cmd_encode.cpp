// kivo encode: makes a Kivo video from a Y4M stream or a built-in source.
#include "commands.h"
#include "encode_audio.h"
#include "encode_rate.h"
#include "options.h"
#include "output.h"

#include "encoder/container.h"
#include "encoder/ratecontrol.h"
#include "encoder/synthetic.h"
#include "encoder/venc.h"
#include "encoder/y4m.h"
#include "platform/file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace {

struct EncodeOptions {
    std::string input;
    std::string output;
    std::string synthetic;
    std::string size = "320x240";
    std::string rate;
    std::string alpha;
    std::string revision = "i";
    std::string recon;       // Y4M of the reconstruction, as a decoder shows it
    std::string recon_alpha; // monochrome Y4M of the reconstructed alpha
    std::string bitrate;   // bits a second of the whole file
    std::string file_size; // bytes of the whole file (two passes)
    std::string peak_rate; // most bytes in any second
    uint32_t frames = 0; // 0: all the input has (synthetic: 30)
    uint32_t keyint = 0; // 0: two seconds of frames
    double scene_cut = 4;
    // The default when no rate option is given: a picture that holds up on
    // camera content at about a quarter of a bit a pixel (1.6 Mbit/s at
    // 640x360, 30 fps), far less on calm content.
    int quality = 40;
    int quantizer = -1;
    int scale_mode = 0;
    int threads = 0; // 0: one per processor
    bool gray = false;
    bool coverage = false;
    bool quiet = false;
    bool best_effort = false; // write a file that misses its target, with a warning
    EncodeAudio audio;
};

// Reports a problem as one line; the command then ends with exit code 1.
int fail(const std::string& text)
{
    std::fprintf(stderr, "kivo encode: %s\n", text.c_str());
    return 1;
}

bool parse_pair(const std::string& s, char sep, uint32_t* a, uint32_t* b)
{
    unsigned long x = 0, y = 0;
    char tail = 0;
    const std::string fmt = std::string("%lu") + sep + "%lu%c";
    if (std::sscanf(s.c_str(), fmt.c_str(), &x, &y, &tail) != 2 || x > 0xffffffffUL || y > 0xffffffffUL)
        return false;
    *a = static_cast<uint32_t>(x);
    *b = static_cast<uint32_t>(y);
    return true;
}

// Where the pictures come from: a Y4M stream or a synthetic source.
struct Source {
    uint32_t width = 0, height = 0, rate_num = 30, rate_den = 1;
    uint32_t count = 0;                 // frames it will give, 0 when unknown
    std::function<int(Y4mFrame*)> next; // 1 frame, 0 end, -1 error (text in error)
    std::function<bool()> rewind;       // back to the first frame (a second pass); false when it cannot
    std::string error;
};

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f && f != stdin)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool open_y4m(const std::string& name, Y4mReader* reader, FilePtr* file, std::string* error)
{
    if (name == "-")
        plat_std_binary();
    std::FILE* f = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + name + ": " + plat_error_text();
        return false;
    }
    file->reset(f);
    if (!y4m_read_header(reader, f)) {
        *error = name + ": " + reader->error;
        return false;
    }
    return true;
}

// Back to the first frame of a Y4M file for a second pass (not a pipe).
bool rewind_y4m(Y4mReader* reader, std::FILE* f)
{
    if (!f || f == stdin || std::fseek(f, 0, SEEK_SET) != 0)
        return false;
    return y4m_read_header(reader, f) != 0;
}

std::string psnr_text(double sse, uint64_t samples)
{
    if (samples == 0)
        return "-";
    if (sse <= 0)
        return "inf";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", 10 * std::log10(255.0 * 255.0 * samples / sse));
    return buf;
}

// Writes the encoder's reference as a decoder shows it: revisions h and i
// show the first coded chroma plane as Cr, f and g as Cb; gray files have
// no chroma.
bool write_recon(const VideoEncoder* enc, const VencConfig& cfg, std::FILE* pictures, std::FILE* alpha)
{
    const uint32_t P = venc_luma_pitch(enc), H = venc_luma_height(enc);
    const uint8_t* y = venc_reference(enc);
    const uint8_t* first = y + static_cast<size_t>(P) * H;
    const uint8_t* second = first + static_cast<size_t>(P / 2) * (H / 2);
    const bool cr_first = cfg.revision == 'h' || cfg.revision == 'i';
    const uint8_t* cb = cfg.gray ? nullptr : cr_first ? second : first;
    const uint8_t* cr = cfg.gray ? nullptr : cr_first ? first : second;
    if (pictures && !y4m_write_frame(pictures, cfg.width, cfg.height, y, P, cb, cr, P / 2))
        return false;
    return !alpha || y4m_write_frame(alpha, cfg.width, cfg.height, venc_reference_alpha(enc), P, nullptr, nullptr, 0);
}

int run_encode(EncodeOptions& o)
{
    if (o.revision.size() != 1 || o.revision[0] < 'f' || o.revision[0] > 'i')
        return fail("revision must be f, g, h or i");
    if (o.input.empty() == o.synthetic.empty())
        return fail("give either an input Y4M file (or -) or --synthetic NAME");

    // Targets.
    double bitrate = 0, size = 0, peak = 0;
    if (!o.bitrate.empty() && !encode_parse_amount(o.bitrate, &bitrate))
        return fail("--bitrate must look like 2M or 800k (bits a second)");
    if (!o.file_size.empty() && !encode_parse_amount(o.file_size, &size))
        return fail("--file-size must look like 40MB or 700k (bytes)");
    if (!o.peak_rate.empty() && !encode_parse_amount(o.peak_rate, &peak))
        return fail("--peak-rate must look like 300k or 150000 (bytes a second)");
    if (size > 0 && (o.input == "-" || o.alpha == "-"))
        return fail("--file-size codes the pictures twice: give a file or a built-in source, not standard input");

    // The source.
    Source src;
    Y4mReader reader;
    FilePtr in_file;
    if (!o.synthetic.empty()) {
        const int kind = synth_find(o.synthetic.c_str());
        if (kind < 0)
            return fail("unknown synthetic source '" + o.synthetic + "' (known: " + synth_names() + ")");
        if (!parse_pair(o.size, 'x', &src.width, &src.height))
            return fail("size must look like 640x480");
        const uint32_t total = o.frames ? o.frames : 30;
        auto index = std::make_shared<uint32_t>(0);
        const uint32_t w = src.width, h = src.height;
        src.next = [kind, total, index, w, h](Y4mFrame* f) {
            if (*index >= total)
                return 0;
            synth_frame(kind, w, h, (*index)++, f);
            return 1;
        };
        src.count = total;
        src.rewind = [index] { return *index = 0, true; };
    } else {
        if (!open_y4m(o.input, &reader, &in_file, &src.error))
            return fail(src.error);
        src.width = reader.width;
        src.height = reader.height;
        if (reader.rate_num) {
            src.rate_num = reader.rate_num;
            src.rate_den = reader.rate_den;
        }
        if (reader.mono && !o.gray)
            return fail(o.input + " is monochrome (Cmono): encode it with --gray, or use it as an --alpha source");
        if (reader.interlace != 'p' && !o.quiet)
            std::fprintf(stderr, "kivo encode: warning: %s is interlaced (I%c); each frame is coded as one "
                         "progressive picture, fields and all\n", o.input.c_str(), reader.interlace);
        src.count = o.frames;
        src.rewind = [&reader, &in_file] { return rewind_y4m(&reader, in_file.get()); };
        src.next = [&reader, &src](Y4mFrame* f) {
            const int r = y4m_read_frame(&reader, f);
            if (r < 0)
                src.error = reader.error;
            if (r > 0 && reader.mono) {
                // --gray codes no chroma: neutral planes stand in for it.
                const size_t chroma = static_cast<size_t>((src.width + 1) / 2) * ((src.height + 1) / 2);
                f->cb.assign(chroma, 128);
                f->cr.assign(chroma, 128);
            }
            return r;
        };
    }
    if (src.width == 0 || src.height == 0 || src.width > Y4M_MAX_SIDE || src.height > Y4M_MAX_SIDE)
        return fail("picture size " + std::to_string(src.width) + "x" + std::to_string(src.height) +
                    " is out of range (1 to " + std::to_string(Y4M_MAX_SIDE) + ")");
    if (!o.rate.empty() && !parse_pair(o.rate, ':', &src.rate_num, &src.rate_den))
        return fail("rate must look like 30000:1001");
    if (src.rate_num == 0 || src.rate_den == 0)
        return fail("frame rate must not be 0");

    // The alpha source.
    Y4mReader alpha_reader;
    FilePtr alpha_file;
    if (!o.alpha.empty()) {
        std::string error;
        if (!open_y4m(o.alpha, &alpha_reader, &alpha_file, &error))
            return fail(error);
        if (alpha_reader.width != src.width || alpha_reader.height != src.height)
            return fail("alpha size " + std::to_string(alpha_reader.width) + "x" +
                        std::to_string(alpha_reader.height) + " differs from the video's " +
                        std::to_string(src.width) + "x" + std::to_string(src.height));
    }

    VencConfig cfg;
    cfg.width = src.width;
    cfg.height = src.height;
    cfg.revision = o.revision[0];
    cfg.quality = o.quality;
    cfg.quantizer = o.quantizer;
    cfg.alpha = !o.alpha.empty();
    cfg.gray = o.gray;
    cfg.coverage = o.coverage;
    cfg.threads = o.threads;
    // Reconstruction outputs (for checking decoders against the encoder).
    std::FILE* recon = nullptr;
    std::FILE* recon_alpha = nullptr;
    for (auto [name, file, mono] :
         {std::tuple{&o.recon, &recon, cfg.gray}, std::tuple{&o.recon_alpha, &recon_alpha, true}}) {
        if (name->empty())
            continue;
        std::FILE* f = output_open(*name);
        if (!f)
            return 1;
        *file = f;
        if (!y4m_write_header(f, src.width, src.height, src.rate_num, src.rate_den, mono))
            return output_failed(f), 1;
    }
    // Where the frames start, for a pass that writes them again (-1: a pipe).
    const long recon_start = recon ? std::ftell(recon) : -1;
    const long recon_alpha_start = recon_alpha ? std::ftell(recon_alpha) : -1;

    ContainerInfo info;
    info.revision = cfg.revision;
    info.width = src.width;
    info.height = src.height;
    info.rate_num = src.rate_num;
    info.rate_den = src.rate_den;
    info.file_flags = venc_file_flags(cfg, o.scale_mode);

    RateConfig rate;
    rate.width = src.width;
    rate.height = src.height;
    rate.fps = static_cast<double>(src.rate_num) / src.rate_den;
    // The player's peak window: the frame rate rounded to whole frames.
    rate.window = static_cast<uint32_t>(std::clamp<uint64_t>((uint64_t{src.rate_num} + src.rate_den / 2) / src.rate_den, 1, 100000));
    rate.position = venc_config_position(cfg);
    rate.bitrate = size > 0 ? 0 : bitrate;
    rate.peak = static_cast<uint64_t>(peak);
    // Two seconds by default: seeking decodes from the key frame before, up
    // to 2 s of frames (about 150 ms at 1280x720), for 1-2 % more bytes at
    // low rates than one key frame in 10 s.
    rate.keyint = o.keyint ? o.keyint : std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(2 * rate.fps)));
    rate.cut_threshold = o.scene_cut;
    rate.frame_count = src.count;
    rate.fixed_bytes = container_first_packet(static_cast<uint32_t>(o.audio.tracks.size()), 0) - 4;
    std::vector<uint32_t> audio =
        encode_audio_shares(o.audio, src.count, src.width, src.height, src.rate_num, src.rate_den, in_file.get());

    // One pass over the pictures; frames that break the peak are taken back
    // and coded again more coarsely.
    std::vector<ContainerFrame> frames;
    std::unique_ptr<VideoEncoder, void (*)(VideoEncoder*)> enc(nullptr, venc_free);
    std::unique_ptr<RateControl, void (*)(RateControl*)> rc(nullptr, rc_free);
    EncodeProgress progress;
    auto run_pass = [&](const RateConfig& rcfg, bool last, const std::string& label) -> int {
        enc.reset(venc_create(cfg));
        if (!enc)
            return fail("cannot create the encoder");
        rc.reset(rc_create(rcfg));
        frames.clear();
        progress.begin(!o.quiet && plat_stderr_is_terminal(), rate.fps, rcfg.frame_count, label);
        Y4mFrame pic, alpha_pic;
        const uint32_t limit = rcfg.first ? rcfg.frame_count : o.frames;
        for (uint32_t n = 0; !limit || n < limit; n++) {
            const int got = src.next(&pic);
            if (got < 0)
                return fail((o.input.empty() ? std::string("source") : o.input) + ": " + src.error);
            if (got == 0)
                break;
            if (cfg.alpha) {
                const int a = y4m_read_frame(&alpha_reader, &alpha_pic);
                if (a <= 0)
                    return fail(o.alpha + ": " + (a < 0 ? alpha_reader.error : "fewer frames than the video"));
            }
            rc_source(rc.get(), pic.y.data(), src.width);
            ContainerFrame frame;
            const uint32_t cw = (src.width + 1) / 2;
            const VencPicture vp{pic.y.data(), pic.cb.data(), pic.cr.data(), cfg.alpha ? alpha_pic.y.data() : nullptr,
                                 src.width,    cw,            src.width};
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
            if (last && !write_recon(enc.get(), cfg, recon, recon_alpha))
                return output_failed(recon), output_failed(recon_alpha), 1;
            frames.push_back(std::move(frame));
            progress.frame(n + 1, rc_summary(rc.get()).bytes);
        }
        progress.finish();
        if (frames.empty())
            return fail("the input has no frames");
        return 0;
    };
    // Running a pass again reads the input again (not a pipe); one that
    // writes the reconstruction again writes it over the last.
    auto rewind_all = [&](bool recon_too) {
        for (auto [f, at] : {std::pair{recon, recon_start}, std::pair{recon_alpha, recon_alpha_start}})
            if (recon_too && f && (at < 0 || std::fseek(f, at, SEEK_SET) != 0))
                return false;
        return src.rewind() && (!cfg.alpha || rewind_y4m(&alpha_reader, alpha_file.get()));
    };
    if (size > 0) {
        // The first pass finds how the cost spreads over the frames; the
        // second spends the size where the first found the cost. Its record
        // stays in memory.
        RateConfig first = rate;
        first.bitrate = size * 8 / (src.count ? src.count / rate.fps : 60.0);
        if (const int code = run_pass(first, false, "pass 1/2: "))
            return code;
        RatePass record = rc_pass(rc.get());
        const uint32_t count = static_cast<uint32_t>(frames.size());
        if (!src.rewind() || (cfg.alpha && !rewind_y4m(&alpha_reader, alpha_file.get())))
            return fail("cannot read the input again for the second pass");
        src.count = count;
        audio = encode_audio_shares(o.audio, count, src.width, src.height, src.rate_num, src.rate_den, nullptr);
        for (uint32_t i = 0; i < count; i++)
            record.other[i] = audio[std::min<size_t>(i, audio.size() - 1)];
        rate.first = &record;
        rate.size = static_cast<uint64_t>(size);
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
            if (std::abs(got / size - 1) <= 0.015 || !rewind_all(true))
                break;
            rate.size = static_cast<uint64_t>(static_cast<double>(rate.size) * size / got);
            if (const int code = run_pass(rate, true, "pass 2/2 again: "))
                return code;
        }
    } else if (const int code = run_pass(rate, true, "")) {
        return code;
    }
    // The file of the last pass: its frames with the audio coded for them.
    const ContainerInfo bare = info;
    std::string error;
    auto build = [&](std::vector<uint8_t>* out) -> int {
        info = bare;
        if (const std::string e = o.audio.code(src.rate_num, src.rate_den, &info, &frames); !e.empty())
            return fail(e);
        *out = container_build(info, frames, &error);
        return out->empty() ? fail(error) : 0;
    };
    // Every frame at the coarsest position: the smallest file and peak.
    RateConfig coarsest = rate;
    coarsest.bitrate = 0;
    coarsest.first = nullptr;
    coarsest.size = 0;
    coarsest.peak = 0;
    coarsest.position = VENC_POSITION_MAX;
    coarsest.frame_count = static_cast<uint32_t>(frames.size());
    std::vector<uint8_t> file;
    if (const int code = build(&file))
        return code;
    uint32_t peak_frame = 0;
    uint32_t peak_bytes = encode_file_peak(file, static_cast<uint32_t>(info.tracks.size()), rate.window, &peak_frame);
    // One pass cannot see a costly frame coming: when the frames before it
    // have spent its second, even its coarsest coding may not fit. The pass
    // then runs again with a tighter plan, so that every frame leaves more
    // room, until the peak holds; when tightening stops helping, a last run
    // codes every frame at the coarsest position, which settles whether the
    // peak can be kept at all.
    bool coarsest_everywhere = false, stalled = false;
    RateConfig tight = rate;
    while (peak > 0 && peak_bytes > peak && !coarsest_everywhere && rewind_all(true)) {
        const uint32_t before = peak_bytes;
        tight.peak = static_cast<uint64_t>(tight.peak * std::min(0.8, peak / peak_bytes));
        coarsest_everywhere = stalled || tight.peak < peak / 16;
        if (const int code = run_pass(coarsest_everywhere ? coarsest : tight, true, "tighter peak: "))
            return code;
        if (const int code = build(&file))
            return code;
        peak_bytes = encode_file_peak(file, static_cast<uint32_t>(info.tracks.size()), rate.window, &peak_frame);
        stalled = peak_bytes + peak / 100 > before;
    }
    if (peak > 0 && peak_bytes > peak) {
        const RateSummary rs = rc_summary(rc.get());
        std::string why = coarsest_everywhere
                              ? " even with every frame at the coarsest quantiser"
                              : rs.peak_overruns ? " with frame " + std::to_string(rs.first_overrun + 1) +
                                                       " at the coarsest quantiser (the frames before it cannot be "
                                                       "coded again more coarsely: the input or the reconstruction "
                                                       "is a pipe)"
                                                 : "";
        const std::string text = "the peak rate cannot be kept: the second from frame " +
                                 std::to_string(peak_frame + 1) + " holds " + std::to_string(peak_bytes) + " bytes" +
                                 why + " (limit " + std::to_string(static_cast<uint64_t>(peak)) +
                                 "); allow a higher --peak-rate, or use a smaller picture or less audio";
        if (!o.best_effort)
            return fail(text);
        std::fprintf(stderr, "kivo encode: warning: %s\n", text.c_str());
    }

    // A size or rate out of reach: measured, by a run with every frame at
    // the coarsest position when the input can be read again, else
    // estimated by the size model.
    const double seconds = static_cast<double>(frames.size()) * src.rate_den / src.rate_num;
    const double target = size > 0 ? size : bitrate / 8 * seconds;
    const double tolerance = size > 0 ? 0.02 : 0.03;
    if (target > 0 && file.size() > target * (1 + tolerance)) {
        const RateSummary rs = rc_summary(rc.get());
        uint64_t least = file.size() - rs.bytes + rs.least_bytes;
        bool measured = false;
        if (rewind_all(false)) {
            auto kept_enc = std::move(enc);
            auto kept_rc = std::move(rc);
            std::vector<ContainerFrame> kept_frames = std::move(frames);
            const ContainerInfo kept_info = info;
            std::vector<uint8_t> smallest;
            if (const int code = run_pass(coarsest, false, "smallest: "))
                return code;
            if (const int code = build(&smallest))
                return code;
            least = smallest.size();
            measured = true;
            enc = std::move(kept_enc);
            rc = std::move(kept_rc);
            frames = std::move(kept_frames);
            info = kept_info;
        }
        const char* what = size > 0 ? "file size" : "bit rate";
        const auto shown = [&](double bytes) {
            return size > 0 ? std::to_string(static_cast<uint64_t>(std::llround(bytes))) + " bytes"
                            : std::to_string(static_cast<uint64_t>(std::llround(bytes * 8 / seconds))) + " bits/s";
        };
        const std::string about = measured ? "" : "about ";
        std::string text;
        if (least > target * (1 + tolerance))
            text = std::string("the ") + what + " cannot be reached: with every frame at the coarsest quantiser the file "
                   "needs " + about + shown(static_cast<double>(least)) + " (target " + shown(target) +
                   "); allow more, or use a smaller picture, fewer frames or less audio";
        else if (size > 0 || seconds >= 5)
            text = std::string("the ") + what + " was missed: " + shown(static_cast<double>(file.size())) + " against " +
                   shown(target) + " (the smallest reachable is " + about + shown(static_cast<double>(least)) + ")";
        if (!text.empty()) {
            if (!o.best_effort)
                return fail(text);
            std::fprintf(stderr, "kivo encode: warning: %s\n", text.c_str());
        }
    }

    std::FILE* out = output_open(o.output);
    if (!out)
        return 1;
    if (std::fwrite(file.data(), 1, file.size(), out) != file.size())
        return output_failed(out), 1;
    if (venc_mismatches(enc.get()))
        return fail("internal error: reconstruction differs from the decode in " +
                    std::to_string(venc_mismatches(enc.get())) + " frames");
    if (!outputs_commit())
        return 1;

    double sse[4];
    uint64_t samples[4];
    venc_error(enc.get(), sse, samples);
    if (o.quiet)
        return 0;
    // The summary goes where no data goes.
    std::FILE* report = o.output == "-" || o.recon == "-" || o.recon_alpha == "-" ? stderr : stdout;
    std::fprintf(report, "%zu frames, %zu bytes, %.0f bits/s, PSNR Y %s Cb %s Cr %s", frames.size(), file.size(),
                file.size() * 8.0 / seconds, psnr_text(sse[0], samples[0]).c_str(),
                psnr_text(sse[1], samples[1]).c_str(), psnr_text(sse[2], samples[2]).c_str());
    if (cfg.alpha)
        std::fprintf(report, " alpha %s", psnr_text(sse[3], samples[3]).c_str());
    const RateSummary rs = rc_summary(rc.get());
    std::fprintf(report, ", %u key frame%s (%u at scene cuts), peak %u bytes/s\n", rs.key_frames,
                 rs.key_frames == 1 ? "" : "s", rs.cut_key_frames, peak_bytes);
    return 0;
}

// The files the command reads and writes, for the same-file check.
bool check_paths(const EncodeOptions& o)
{
    std::vector<NamedPath> inputs = {{"input", o.input}, {"--alpha", o.alpha}};
    for (const EncodeAudio::Track& t : o.audio.tracks)
        if (!t.path.empty())
            inputs.push_back({"--audio", t.path});
    return outputs_check(inputs, {{"-o", o.output}, {"--recon", o.recon}, {"--recon-alpha", o.recon_alpha}});
}

std::function<int()> setup_encode(CLI::App& sub)
{
    auto o = std::make_shared<EncodeOptions>();
    sub.add_option("input", o->input, "Y4M input file, - for standard input");
    sub.add_option("-o,--output", o->output, "Kivo file to write (- for standard output)")->required();
    sub.add_option("--synthetic", o->synthetic, std::string("built-in source: ") + synth_names());
    sub.add_option("--size", o->size, "synthetic picture size WxH")->capture_default_str();
    sub.add_option("--rate", o->rate, "frame rate N:D (default: the Y4M's, else 30:1)");
    add_count_option(sub, "--frames", &o->frames, "frames to encode (default: all; synthetic: 30)");
    sub.add_option("--revision", o->revision,
                   "stream revision: i (current), h (older video coding), f or g (older video coding with the "
                   "two chroma planes stored the other way round); players of every revision read i")
        ->capture_default_str();
    auto* alpha = sub.add_option("--alpha", o->alpha, "Y4M whose Y plane is the alpha plane (mono or 4:2:0)");
    sub.add_flag("--gray", o->gray, "luma only (grayscale file); takes a monochrome (Cmono) Y4M");
    add_named_option(sub, "--scale-mode", scale_mode_names(), &o->scale_mode,
                     "display scaling stored in the header (default: file, i.e. none)");
    add_number_option(sub, "--keyint", 1, 1 << 30, &o->keyint,
                      "longest distance between key frames (default: two seconds of frames, 60 at 30 fps); "
                      "seeking decodes from the key frame before");
    sub.add_option("--scene-cut", o->scene_cut,
                   "key frame where the picture changes by this much (mean luma levels of 8x8 block averages "
                   "after the best shift); 0: key frames only every --keyint")
        ->check(CLI::Range(0.0, 255.0))
        ->capture_default_str();
    auto* q = add_number_option(sub, "--quality", 1, 100, &o->quality, "constant quality: 1 (smallest) to 100 (best); without any rate option the file is "
                                  "coded at this default (about 1.6 Mbit/s and PSNR 34.5 dB on camera-like content "
                                  "at 640x360, 30 fps; see README)")
                  ->capture_default_str();
    auto* qz = add_number_option(sub, "--quantizer", 0, 15, &o->quantizer,
                                 "constant quality: fixed central quantiser 0-15 instead of --quality")
                   ->excludes(q);
    auto* br = sub.add_option("--bitrate", o->bitrate,
                              "average bits a second of the whole file, audio and headers included, e.g. 2M or "
                              "800k (one pass; within 3 % over 5 s or more)")
                   ->excludes(q, qz);
    sub.add_option("--file-size", o->file_size,
                   "bytes of the whole file, audio and headers included, e.g. 40MB (1 MB = 1000000 bytes, 1 MiB = "
                   "1048576) or 700k; two passes over the input, so not from standard input")
        ->excludes(q, qz, br);
    sub.add_option("--peak-rate", o->peak_rate,
                   "most bytes in any second of the file, audio included, as kivo info's peak second measures "
                   "it, e.g. 300k; frames that would exceed it are coded more coarsely");
    sub.add_flag("--best-effort", o->best_effort,
                 "when --file-size, --bitrate or --peak-rate cannot be met, write the file anyway and warn "
                 "(without it the command fails, writes nothing and says the smallest reachable)");
    add_number_option(sub, "--threads", 0, 64, &o->threads,
                      "threads coding each frame, by bands of block rows, then by planes (0: one per processor); the output is the same")
        ->capture_default_str();
    sub.add_option("--recon", o->recon, "also write the reconstruction as Y4M (what a decoder shows)");
    sub.add_option("--recon-alpha", o->recon_alpha, "also write the reconstructed alpha as a monochrome Y4M")
        ->needs(alpha);
    sub.add_flag("--coverage", o->coverage, "test stream that uses every coding path of the decoder");
    sub.add_flag("-q,--quiet", o->quiet, "print nothing but errors");
    o->audio.add_options(sub);
    sub.footer("Exit codes: 0 done, 1 failed (nothing written; also when a --file-size, --bitrate or --peak-rate "
               "cannot be met, unless --best-effort).");
    return [o] {
        int code = 0;
        if (const std::string e = o->audio.load(); !e.empty())
            code = fail(e);
        else if (!check_paths(*o))
            code = 1;
        else
            code = run_encode(*o);
        if (code)
            outputs_discard();
        return code;
    };
}

} // namespace

KIVO_COMMAND(encode, "encode", "make a Kivo video from Y4M or a built-in source", setup_encode);
