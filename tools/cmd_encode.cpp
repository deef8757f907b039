// kivo encode: makes a Kivo video from a Y4M stream or a built-in source.
#include "commands.h"
#include "encode_audio.h"
#include "encode_rate.h"
#include "options.h"
#include "output.h"

#include "encoder/encode.h"
#include "encoder/synthetic.h"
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

// The command line as given; the text fields are checked and converted in run_encode.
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
    // Used with --scene-cut, limited to 0 through 255; 0 turns scene-cut key frames off.
    double scene_cut = 4;
    // The default when no rate option is given: a picture that holds up on
    // camera content at about a quarter of a bit a pixel (1.6 Mbit/s at
    // 640x360, 30 fps), far less on calm content.
    int quality = ENCODE_DEFAULT_QUALITY;
    // -1 while --quantizer is absent, since the option itself only accepts 0 through 15.
    int quantizer = -1;
    // An index set through add_named_option from scale_mode_names().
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
    // Returns 1 so callers can write return fail(...) and end the command with that exit code.
    std::fprintf(stderr, "kivo encode: %s\n", text.c_str());
    return 1;
}

bool parse_pair(const std::string& s, char sep, uint32_t* a, uint32_t* b)
{
    unsigned long x = 0, y = 0;
    char tail = 0;
    // The trailing %c catches extra text: "640x480" scans 2 values and passes, "640x480p" scans 3
    // and "640x" scans 1, and both fail.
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
        // Standard input is shared with the process, so it is never closed here.
        if (f && f != stdin)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool open_y4m(const std::string& name, Y4mReader* reader, FilePtr* file, std::string* error)
{
    // Standard input is switched to binary mode before reading, as Y4M is binary.
    if (name == "-")
        plat_std_binary();
    std::FILE* f = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + name + ": " + plat_error_text();
        return false;
    }
    // The file is owned by *file before the header is read, so it is closed even when the header
    // check fails.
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
    // A pipe cannot seek back, so standard input is refused outright; after the seek the header is
    // read again to reach the first frame.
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
    // 10*log10(255*255*samples/sse): 100 samples with sse 100 give 10*log10(65025) = 48.13.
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
    // The reference is the luma plane (pitch P, height H) followed by two chroma planes of pitch
    // P/2 and height H/2.
    const uint8_t* first = y + static_cast<size_t>(P) * H;
    const uint8_t* second = first + static_cast<size_t>(P / 2) * (H / 2);
    const bool cr_first = cfg.revision == 'h' || cfg.revision == 'i';
    const uint8_t* cb = cfg.gray ? nullptr : cr_first ? second : first;
    const uint8_t* cr = cfg.gray ? nullptr : cr_first ? first : second;
    if (pictures && !y4m_write_frame(pictures, cfg.width, cfg.height, y, P, cb, cr, P / 2))
        return false;
    // The alpha plane is written as monochrome with the luma pitch.
    return !alpha || y4m_write_frame(alpha, cfg.width, cfg.height, venc_reference_alpha(enc), P, nullptr, nullptr, 0);
}

int run_encode(EncodeOptions& o)
{
    // One letter from f to i.
    if (o.revision.size() != 1 || o.revision[0] < 'f' || o.revision[0] > 'i')
        return fail("revision must be f, g, h or i");
    // Equal emptiness means both or neither were given; exactly one is required.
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
    // A file size needs a second pass, and rewind_y4m cannot rewind standard input.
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
        // The counter is shared by next and rewind, so a rewind starts next again at frame 0.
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
        // A header with no rate keeps the default 30:1.
        if (reader.rate_num) {
            src.rate_num = reader.rate_num;
            src.rate_den = reader.rate_den;
        }
        if (reader.mono && !o.gray)
            return fail(o.input + " is monochrome (Cmono): encode it with --gray, or use it as an --alpha source");
        if (reader.interlace != 'p' && !o.quiet)
            std::fprintf(stderr, "kivo encode: warning: %s is interlaced (I%c); each frame is coded as one "
                         "progressive picture, fields and all\n", o.input.c_str(), reader.interlace);
        // 0 leaves the count unknown, and the frames are read until the stream ends.
        src.count = o.frames;
        // Both closures hold references to locals of this function, which stays fine because they
        // run only inside encode_run, called below.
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
    // --rate overrides both the default and the Y4M's own rate.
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
        // The alpha file must match the picture size exactly; its frame count is checked only as
        // frames are read.
        if (alpha_reader.width != src.width || alpha_reader.height != src.height)
            return fail("alpha size " + std::to_string(alpha_reader.width) + "x" +
                        std::to_string(alpha_reader.height) + " differs from the video's " +
                        std::to_string(src.width) + "x" + std::to_string(src.height));
    }

    EncodeSettings settings;
    VencConfig& cfg = settings.video;
    cfg.width = src.width;
    cfg.height = src.height;
    cfg.revision = o.revision[0];
    cfg.quality = o.quality;
    cfg.quantizer = o.quantizer;
    cfg.alpha = !o.alpha.empty();
    cfg.gray = o.gray;
    cfg.coverage = o.coverage;
    cfg.threads = o.threads;
    settings.rate_num = src.rate_num;
    settings.rate_den = src.rate_den;
    settings.scale_mode = static_cast<unsigned>(o.scale_mode);
    settings.bitrate = bitrate;
    settings.file_size = size;
    settings.peak = peak;
    settings.keyint = o.keyint;
    settings.scene_cut = o.scene_cut;
    settings.frames = o.frames;
    settings.best_effort = o.best_effort;
    settings.peak_option = "--peak-rate";
    // Reconstruction outputs (for checking decoders against the encoder).
    std::FILE* recon = nullptr;
    std::FILE* recon_alpha = nullptr;
    // Each entry is the option's name, where the opened file goes, and whether it is monochrome:
    // the reconstruction follows --gray, the alpha one is always monochrome.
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

    EncodeSource source;
    source.count = src.count;
    // Only when the frame count is unknown and the input is a seekable file: the bytes left are
    // measured and the position restored.
    if (!src.count && in_file && in_file.get() != stdin) {
        // The audio's share of each packet is estimated from the frames the
        // input has left.
        std::FILE* f = in_file.get();
        const long at = std::ftell(f);
        if (at >= 0 && std::fseek(f, 0, SEEK_END) == 0) {
            const long end = std::ftell(f);
            source.bytes_left = end > at ? static_cast<uint64_t>(end - at) : 0;
            // A 4:2:0 frame with its 6-byte FRAME line: 640x360 gives 6 + 345600 = 345606 bytes.
            source.frame_bytes = 6 + uint64_t{src.width} * src.height * 3 / 2;
            std::fseek(f, at, SEEK_SET);
        }
    }
    source.next = [&](Y4mFrame* pic, Y4mFrame* alpha_pic, std::string* error) {
        const int got = src.next(pic);
        if (got < 0)
            *error = (o.input.empty() ? std::string("source") : o.input) + ": " + src.error;
        // An alpha frame is read only after a video frame; extra alpha frames are never read, but
        // too few is an error.
        if (got <= 0 || !cfg.alpha)
            return got;
        const int a = y4m_read_frame(&alpha_reader, alpha_pic);
        if (a <= 0) {
            *error = o.alpha + ": " + (a < 0 ? alpha_reader.error : "fewer frames than the video");
            return -1;
        }
        return 1;
    };
    // The alpha file must rewind too, or the second pass would pair the wrong planes.
    source.rewind = [&] { return src.rewind() && (!cfg.alpha || rewind_y4m(&alpha_reader, alpha_file.get())); };

    EncodeProgress progress;
    const double fps = static_cast<double>(src.rate_num) / src.rate_den;
    EncodeHooks hooks;
    hooks.pass_begin = [&](uint32_t total, const std::string& label) {
        progress.begin(!o.quiet && plat_stderr_is_terminal(), fps, total, label);
    };
    hooks.frame_done = [&](uint32_t done, uint64_t bytes) { progress.frame(done, bytes); };
    hooks.pass_end = [&] { progress.finish(); };
    hooks.reconstructed = [&](const VideoEncoder* enc) { return write_recon(enc, cfg, recon, recon_alpha); };
    // A pipe has no start offset (-1), so a pass that must rewrite the reconstruction fails there.
    hooks.restart_reconstruction = [&] {
        for (auto [f, at] : {std::pair{recon, recon_start}, std::pair{recon_alpha, recon_alpha_start}})
            if (f && (at < 0 || std::fseek(f, at, SEEK_SET) != 0))
                return false;
        return true;
    };

    EncodeResult result;
    const int run = encode_run(settings, o.audio.tracks, source, hooks, &result);
    for (uint32_t id : result.cut_tracks)
        std::fprintf(stderr, "kivo encode: audio track %u is cut to the video's length\n", id);
    // A result of 2 marks both reconstruction outputs failed and ends with 1.
    if (run == 2)
        return output_failed(recon), output_failed(recon_alpha), 1;
    if (run != 0)
        return fail(result.error);
    for (const std::string& text : result.warnings)
        std::fprintf(stderr, "kivo encode: warning: %s\n", text.c_str());
    const std::vector<uint8_t>& file = result.file;

    // The output is opened only after encoding succeeded, with the whole file held in result.file.
    std::FILE* out = output_open(o.output);
    if (!out)
        return 1;
    if (std::fwrite(file.data(), 1, file.size(), out) != file.size())
        return output_failed(out), 1;
    // A mismatch returns 1 before outputs_commit, and the closure in setup_encode then discards
    // every output.
    if (result.mismatches)
        return fail("internal error: reconstruction differs from the decode in " + std::to_string(result.mismatches) +
                    " frames");
    if (!outputs_commit())
        return 1;

    const double* sse = result.sse;
    const uint64_t* samples = result.samples;
    if (o.quiet)
        return 0;
    // The summary goes where no data goes.
    std::FILE* report = o.output == "-" || o.recon == "-" || o.recon_alpha == "-" ? stderr : stdout;
    // Seconds from the frame count: 300 frames at 30000:1001 give 300*1001/30000 = 10.01 s.
    const double seconds = static_cast<double>(result.frames) * src.rate_den / src.rate_num;
    std::fprintf(report, "%u frames, %zu bytes, %.0f bits/s, PSNR Y %s Cb %s Cr %s", result.frames, file.size(),
                file.size() * 8.0 / seconds, psnr_text(sse[0], samples[0]).c_str(),
                psnr_text(sse[1], samples[1]).c_str(), psnr_text(sse[2], samples[2]).c_str());
    if (cfg.alpha)
        std::fprintf(report, " alpha %s", psnr_text(sse[3], samples[3]).c_str());
    const RateSummary& rs = result.rate;
    std::fprintf(report, ", %u key frame%s (%u at scene cuts), peak %u bytes/s\n", rs.key_frames,
                 rs.key_frames == 1 ? "" : "s", rs.cut_key_frames, result.peak_bytes);
    return 0;
}

// The files the command reads and writes, for the same-file check.
bool check_paths(const EncodeOptions& o)
{
    // Every input, audio files included, is checked against every output path.
    std::vector<NamedPath> inputs = {{"input", o.input}, {"--alpha", o.alpha}};
    for (const std::string& path : o.audio.paths)
        inputs.push_back({"--audio", path});
    return outputs_check(inputs, {{"-o", o.output}, {"--recon", o.recon}, {"--recon-alpha", o.recon_alpha}});
}

std::function<int()> setup_encode(CLI::App& sub)
{
    // Shared so the options live on in the returned function after setup ends.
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
    // The rate options exclude one another in turn: --quantizer excludes --quality, --bitrate
    // both, and --file-size all three; --peak-rate combines with any of them.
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
    // Needs --alpha, as there is no alpha to write without it.
    sub.add_option("--recon-alpha", o->recon_alpha, "also write the reconstructed alpha as a monochrome Y4M")
        ->needs(alpha);
    sub.add_flag("--coverage", o->coverage, "test stream that uses every coding path of the decoder");
    sub.add_flag("-q,--quiet", o->quiet, "print nothing but errors");
    o->audio.add_options(sub);
    sub.footer("Exit codes: 0 done, 1 failed (nothing written; also when a --file-size, --bitrate or --peak-rate "
               "cannot be met, unless --best-effort).");
    return [o] {
        int code = 0;
        // Audio loads first, then the path check; a failure anywhere, run_encode included,
        // discards every output begun.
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
