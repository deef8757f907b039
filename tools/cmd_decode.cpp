// kivo decode: decodes a Kivo file frame by frame through the stream calls
// the player uses, feeding each decoded frame to the outputs asked for.
#include "commands.h"
#include "decode.h"
#include "options.h"
#include "source.h"

#include "platform/file.h"

#include <chrono>
#include <cstdio>

// Built on the first call and the same vector on every call after; the decode command's setup
// turns each factory in it into one output.
std::vector<DecodeOutputFactory>& decode_outputs()
{
    static std::vector<DecodeOutputFactory> outputs;
    return outputs;
}

namespace {

const char* shown_name(const std::string& input)
{
    // The pointer comes from the caller's string, so it lasts only as long as that string does.
    return input == "-" ? "standard input" : input.c_str();
}

// What the file can give before the first frame: 0 to go on, else the exit
// code (the reason printed).
int refuse_unreadable(const KivoSource& src, const DecodeContext& context)
{
    // The checks run in this order: a file that ends inside its tables, then tables with no
    // complete frame, then an implausible header, which --force lets through.
    const char* name = shown_name(src.name);
    if (!src.cut_in_tables.empty()) {
        std::fprintf(stderr, "kivo: %s: the file is cut short: it ends inside %s, before any frame\n", name,
                     src.cut_in_tables.c_str());
        return 1;
    }
    if (src.tables && src.complete_frames == 0) {
        std::fprintf(stderr, "kivo: %s: the file is cut short: it ends in frame 1 of %u, so no frame is complete\n",
                     name, src.frame_count);
        return 1;
    }
    if (!src.implausible.empty() && !context.force) {
        std::fprintf(stderr, "kivo: %s: implausible header: %s; nothing was decoded (--force decodes it anyway)\n",
                     name, src.implausible.c_str());
        return 1;
    }
    return 0;
}

// "12.5" or "1:05" or "1:02:03.5" as milliseconds; -1 when it is none.
int64_t parse_time_ms(const std::string& text)
{
    // Example: "1:02:03.5" gives ms 60 at the first ':', (60+2)*60 = 3720 at the second, part 3,
    // fraction 500, so the result is 3723*1000+500 = 3723500.
    int64_t ms = 0, part = 0, fraction = 0, scale = 1000;
    bool digits = false, in_fraction = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits = true;
            if (in_fraction) {
                // Only three fraction digits count: once scale reaches 1, further digits are read
                // but add nothing.
                if (scale > 1) {
                    scale /= 10;
                    fraction += (c - '0') * scale;
                }
            } else if ((part = part * 10 + (c - '0')) > 100000000) {
                // A field above 100000000 is refused, which keeps the later multiplications well
                // inside int64_t.
                return -1;
            }
        } else if (c == ':' && digits && !in_fraction) {
            ms = (ms + part) * 60;
            part = 0;
            digits = false;
        } else if (c == '.' && !in_fraction) {
            in_fraction = true;
        } else {
            return -1;
        }
    }
    // A lone "." passes this test and gives 0, and "5." gives 5000.
    if (!digits && !in_fraction)
        return -1;
    return (ms + part) * 1000 + fraction;
}

int run_decode(const DecodeContext& options, std::vector<std::unique_ptr<DecodeOutput>>& all)
{
    // Only the outputs that report themselves wanted take part; their open flags are ORed into the
    // flags the stream is opened with.
    std::vector<DecodeOutput*> outputs;
    std::vector<NamedPath> paths;
    uint32_t flags = 0;
    for (auto& o : all) {
        if (o->wanted()) {
            outputs.push_back(o.get());
            flags |= o->open_flags();
            o->output_paths(&paths);
        }
    }
    DecodeContext context = options;
    // Any output written to "-" holds standard output, so reports move to stderr.
    for (const NamedPath& p : paths)
        if (p.path == "-")
            context.report = stderr;
    if (!outputs_check({{"input", options.input}}, paths))
        return 1;
    KivoSource src;
    if (!source_load(options.input, &src))
        return 1;
    context.source = &src;
    // This runs before any output's own check, so a file that cannot give a frame fails the same
    // way whatever outputs were asked for.
    if (int code = refuse_unreadable(src, context))
        return code;
    for (DecodeOutput* o : outputs)
        if (int code = o->check(context))
            return code;

    // Every failure after this point goes through here, so each output abandons what it began and
    // nothing partial is committed.
    auto abandon = [&outputs](int code) {
        for (DecodeOutput* o : outputs)
            o->abandon();
        outputs_discard();
        return code;
    };
    for (DecodeOutput* o : outputs)
        o->before_open();
    VideoStream* s = source_open(&src, flags);
    if (!s)
        return abandon(1);
    // This is recorded before context.frames is overwritten below, so outputs can still tell
    // whether --frames was given.
    context.frames_given = context.frames != 0;
    // --start: the frame at that time of the file, decoded exactly (forward
    // from its key frame) before the loop; the count runs from there.
    uint32_t first = 1;
    if (!context.start.empty()) {
        const int64_t ms = parse_time_ms(context.start);
        if (ms < 0) {
            std::fprintf(stderr, "kivo: --start %s: not a time (seconds, or minutes:seconds)\n",
                         context.start.c_str());
            stream_close(s);
            return abandon(1);
        }
        const uint64_t frame = stream_frame_at_ms(s, static_cast<uint64_t>(ms));
        // A truncated file's last usable frame is its last complete one, at least 1; with
        // complete_frames 0 this still allows frame 1.
        const uint32_t last = src.truncated() ? std::max(src.complete_frames, 1u) : s->frame_count;
        if (frame > last) {
            std::fprintf(stderr, "kivo: %s: --start %s is past the last frame (%u)\n", shown_name(options.input),
                         context.start.c_str(), last);
            stream_close(s);
            return abandon(1);
        }
        first = static_cast<uint32_t>(frame);
        if (stream_seek(s, first, 0) != 0) {
            std::fprintf(stderr, "kivo: %s: cannot read frame %u\n", shown_name(options.input), first);
            stream_close(s);
            return abandon(1);
        }
    }
    const uint32_t total = src.tables ? src.frame_count : s->frame_count;
    // Without --frames, the frames from first to the end: total 100 and first 31 give 70.
    const uint32_t wanted = context.frames ? context.frames : total - (first - 1);
    // A file cut short gives its complete frames once: looping would show
    // frame 1 again where the lost frames belong.
    const uint32_t complete_left = src.complete_frames >= first ? src.complete_frames - (first - 1) : 0;
    // Only a truncated file that is asked for more than its complete frames is partial; then the
    // count is cut to those frames, and the command ends with code 2.
    const bool partial = src.truncated() && wanted > complete_left;
    context.frames = partial ? complete_left : wanted;

    const bool progress = !context.quiet && plat_stderr_is_terminal();
    const auto start = std::chrono::steady_clock::now();
    auto shown = start;
    int code = 0;
    uint32_t decoded = 0;
    uint32_t damaged = 0, first_damaged = 0;
    // A start that fails stops the later starts, and the nonzero code keeps the frame loop from
    // running.
    for (DecodeOutput* o : outputs)
        if (!code)
            code = o->start(s, context);
    for (uint32_t n = 1; n <= context.frames && !code; n++) {
        for (DecodeOutput* o : outputs)
            o->before_frame(s);
        if (stream_do_frame(s)) {
            std::fprintf(stderr, "kivo: %s: cannot read frame %u\n", shown_name(options.input), n);
            code = 1;
            break;
        }
        // damaged counts every damaged frame, but first_damaged is set only on the first; it is
        // the file's frame number, so first 31 and n 3 give 33.
        if (s->frame_damage && damaged++ == 0)
            first_damaged = first - 1 + n;
        for (DecodeOutput* o : outputs)
            if (!code)
                code = o->frame(s, n);
        // decoded moves only when every output took the frame, so the count in the cut-short
        // message is frames actually delivered.
        if (!code)
            decoded = n;
        // The stream is advanced only between frames, never after the last one asked for.
        if (n < context.frames)
            stream_next_frame(s);
        if (progress) {
            const auto now = std::chrono::steady_clock::now();
            // The line is redrawn at most every 200 ms, and always on the last frame so it ends on
            // the final count.
            if (now - shown > std::chrono::milliseconds(200) || n == context.frames) {
                shown = now;
                std::fprintf(stderr, "\rdecoding frame %u of %u", n, context.frames);
            }
        }
    }
    // The progress line ends with '\r' rewrites, so a newline is needed before anything else is
    // printed.
    if (progress)
        std::fputc('\n', stderr);
    for (DecodeOutput* o : outputs)
        if (!code)
            code = o->finish(s);
    stream_close(s);
    // Outputs are committed only when every frame and finish succeeded; a failed commit alone
    // still gives exit code 1.
    if (code || !outputs_commit())
        return abandon(code ? code : 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Damaged packets still decode (to something): the outputs are kept, but
    // the pictures are not what the file's maker encoded.
    if (damaged)
        std::fprintf(stderr, "kivo: %s: warning: %u damaged frame%s (the first is frame %u); their pictures are not "
                     "what was encoded\n", shown_name(options.input), damaged, damaged == 1 ? "" : "s", first_damaged);
    // The outputs are already committed here: a cut-short file keeps what was decoded but exits
    // with 2.
    if (partial) {
        std::fprintf(stderr,
                     "kivo: %s: the file is cut short in frame %u of %u; decoded the %u complete frame%s before it\n",
                     shown_name(options.input), src.complete_frames + 1, src.frame_count, decoded,
                     decoded == 1 ? "" : "s");
        return 2;
    }
    // With no outputs the command is a speed test, so the timing is printed.
    if (outputs.empty() && !context.quiet)
        std::fprintf(context.report, "decoded %u frames in %.3f s (%.1f frames per second)\n", decoded, seconds,
                     seconds > 0 ? decoded / seconds : 0.0);
    // Damage gives exit 3 unless --ignore-damage; the warning above was printed either way.
    return damaged && !context.ignore_damage ? 3 : 0;
}

} // namespace

KIVO_COMMAND(decode, "decode", "Decode a Kivo file to pictures, sound and statistics",
             [](CLI::App& sub) -> std::function<int()> {
                 // Shared so the options outlive this setup function: the parser fills them, and
                 // the returned function reads them later.
                 auto options = std::make_shared<DecodeContext>();
                 sub.add_option("input", options->input, "Kivo file (- for standard input)")->required();
                 add_count_option(sub, "--frames", &options->frames,
                                  "Frames to decode (default: every frame once; more loops the video)");
                 sub.add_option("--start", options->start,
                                "Start at this time of the file: seconds (12.5) or minutes:seconds (1:05); the "
                                "frame there is decoded exactly");
                 sub.add_flag("-q,--quiet", options->quiet, "Print nothing but errors");
                 sub.add_flag("--force", options->force, "Decode even a header whose picture size looks implausible");
                 sub.add_flag("--ignore-damage", options->ignore_damage,
                              "Exit 0 even when frames were damaged (the warning is still printed)");
                 auto outputs = std::make_shared<std::vector<std::unique_ptr<DecodeOutput>>>();
                 for (const DecodeOutputFactory& make : decode_outputs())
                     outputs->push_back(make(sub));
                 sub.footer("Exit codes: 0 done, 1 failed (nothing written), 2 the file is cut short: every complete "
                            "frame was decoded into valid outputs, 3 some frames were damaged: every frame was "
                            "decoded, but the damaged ones (and those that follow from them up to a key frame) "
                            "are not the pictures encoded (--ignore-damage: 0).");
                 // The returned function runs only after parsing, when options and outputs hold
                 // the values given.
                 return [options, outputs] { return run_decode(*options, *outputs); };
             });
