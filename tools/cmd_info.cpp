// kivo info: what a Kivo file holds, as text or JSON.
#include "commands.h"
#include "options.h"
#include "source.h"

#include "core/stream.h"
#include "internal.h"
#include "kivo/kivo.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One entry of the report; every entry keeps both renderings so the text and JSON outputs come
// from the same list, and run_info's add() fills in the key.
struct Field {
    std::string key;
    std::string text;   // for the plain listing
    std::string json;   // the JSON value (a number, a quoted string, an array)
};

// A JSON string: quotes, backslashes and control characters escaped.
std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        // The unsigned copy makes the range checks work on platforms where char is signed; bytes
        // from 0x80 up pass through unchanged, so UTF-8 text stays readable.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7f) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A rate in bits per second with a unit people read at a glance.
std::string bit_rate_text(double bits_per_second)
{
    // Decimal units: 1500000 gives "1.50 Mbit/s" and 64000 gives "64.0 kbit/s"; any rate below one
    // million, zero included, is shown in kbit/s.
    char text[32];
    if (bits_per_second >= 1e6)
        std::snprintf(text, sizeof text, "%.2f Mbit/s", bits_per_second / 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f kbit/s", bits_per_second / 1e3);
    return text;
}

std::string byte_text(uint64_t bytes)
{
    // Decimal units with the exact count after them: 1500 gives "1.5 kB (1500 bytes)" and 999
    // gives "999 bytes".
    char text[48];
    if (bytes >= 1000000)
        std::snprintf(text, sizeof text, "%.1f MB (%llu bytes)", bytes / 1e6, static_cast<unsigned long long>(bytes));
    else if (bytes >= 1000)
        std::snprintf(text, sizeof text, "%.1f kB (%llu bytes)", bytes / 1e3, static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    return text;
}

const char* revision_words(uint32_t revision)
{
    switch (revision) {
    case 'i':
        return "i (current)";
    case 'h':
        return "h (older video coding)";
    default:
        // Any revision other than 'i', 'h' or 'g' gets the 'f' wording.
        return revision == 'g' ? "g (older video coding, chroma planes swapped)"
                               : "f (older video coding, chroma planes swapped)";
    }
}

std::string flag_words(uint32_t file_flags)
{
    std::string words;
    // Joins the names with ", ", so alpha and gray together read "alpha, gray".
    auto add = [&words](const char* w) { words += words.empty() ? w : std::string(", ") + w; };
    if (file_flags & FILE_ALPHA)
        add("alpha");
    if (file_flags & FILE_GRAY)
        add("gray");
    // The scaling mode is a small number packed into the flags; zero adds nothing, and a nonzero
    // mode is shown with its name from code_name().
    uint32_t mode = (file_flags & FILE_SCALE_MODE) >> OPEN_SCALE_SHIFT;
    if (mode)
        add(("scaling mode " + std::to_string(mode) + " (" + code_name(scale_mode_names(), int(mode)) + ")").c_str());
    return words.empty() ? "none" : words;
}

const char* track_kind(uint32_t flags)
{
    // Neither bit set means unplayable; otherwise a clear 0x80000000 bit gives "dct" and a set one
    // gives "rdft".
    if (!(flags & 0x80000000u) && !(flags & 0x10000000u))
        return "unplayable";
    return !(flags & 0x80000000u) ? "dct" : "rdft";
}

// Returns 0 when the file reads fully, 1 when it cannot be read as a Kivo file, and 2 when it is
// cut short or its header is implausible, in which case what could be read is still printed.
int run_info(const std::string& path, bool json, bool quiet)
{
    KivoSource src;
    if (!source_load(path, &src))
        return 1;
    const std::string shown = path == "-" ? "standard input" : path;
    // A file that ends inside its tables has no frame to report on, so it fails here before the
    // library is asked to open it.
    if (!src.cut_in_tables.empty()) {
        std::fprintf(stderr, "kivo: %s: the file is cut short: it ends inside %s, before any frame\n", shown.c_str(),
                     src.cut_in_tables.c_str());
        return 1;
    }
    // The figures a program embedding the library sees come through the
    // public interface; the file's layout (coded size, revision, flags, bit
    // rates, buffers and the --json internals) is not part of it and is read
    // from the stream behind the video.
    KivoVideo* video = source_open_video(&src, KIVO_OPTION_NO_AUDIO | KIVO_OPTION_NO_ALPHA);
    if (!video)
        return 1;
    KivoInfo about;
    kivo_get_info(video, &about);
    const VideoStream* s = api_video_stream(video);
    // The header's own count: a file cut short opens with its complete frames only.
    const uint32_t frame_count = src.tables ? src.frame_count : about.frame_count;
    const uint32_t complete = src.tables ? src.complete_frames : about.frame_count;
    const uint32_t key_frames = about.key_frame_count;
    const uint32_t first = stream_frame_offset(s, 0);
    // Bytes from the first frame to the end of the region counted by size_field (plus 8). For
    // example, 1000000 of them at 30/1 fps over 300 frames give an average_rate of 100000 bytes
    // per second.
    const uint64_t payload = s->size_field + 8ull - first;
    const uint64_t average_rate = payload * about.rate_num / (static_cast<uint64_t>(frame_count) * about.rate_den);
    const double fps = static_cast<double>(about.rate_num) / about.rate_den;
    const double seconds = frame_count / fps;
    const double complete_seconds = complete / fps;
    const std::vector<uint64_t> track_bytes = src.tables ? src.track_bytes() : std::vector<uint64_t>();
    uint64_t audio_bytes = 0;
    for (uint64_t b : track_bytes)
        audio_bytes += b;
    // The rates below use only complete frames, so a cut file is not measured against frames it
    // lacks. For example, 2000000 bytes over 10 s with 400000 audio bytes give 1280000 bit/s of
    // video and 320000 bit/s of audio.
    const uint64_t complete_payload = complete ? src.offset(complete) - src.offset(0) : 0;
    const double video_rate =
        complete_seconds > 0 ? static_cast<double>(complete_payload - audio_bytes) * 8 / complete_seconds : 0;
    const double audio_rate = complete_seconds > 0 ? static_cast<double>(audio_bytes) * 8 / complete_seconds : 0;

    // num, real and text build a Field with an empty key; add() then sets the key and appends the
    // field, so the order of the add() calls is the order of the output.
    auto num = [](uint64_t v) { return Field{"", std::to_string(v), std::to_string(v)}; };
    auto real = [](double v, const char* format) {
        char t[48];
        std::snprintf(t, sizeof t, format, v);
        return Field{"", t, t};
    };
    std::vector<Field> fields;
    auto add = [&fields](const char* key, Field f) {
        f.key = key;
        fields.push_back(f);
    };
    auto text = [](const std::string& v) { return Field{"", v, quoted(v)}; };
    // What people look for first; the internal fields follow in --json only.
    add("file", text(path));
    // The text shows milliseconds and the JSON shows microseconds, e.g. "12.500 s" against
    // 12.500000.
    add("duration", Field{"", real(seconds, "%.3f").text + " s", real(seconds, "%.6f").json});
    char size[64];
    std::snprintf(size, sizeof size, "%ux%u", s->file_width, s->file_height);
    add("size", text(size));
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.3f fps (%u/%u)", fps, about.rate_num, about.rate_den);
    add("frame_rate", Field{"", rate, "[" + std::to_string(about.rate_num) + ", " + std::to_string(about.rate_den) + "]"});
    add("frame_count", Field{"", std::to_string(frame_count) + " (" + std::to_string(key_frames) + " key frame" +
                                     (key_frames == 1 ? "" : "s") + ")",
                             std::to_string(frame_count)});
    add("video_bit_rate", Field{"", bit_rate_text(video_rate), std::to_string(static_cast<uint64_t>(video_rate))});
    add("audio_bit_rate", Field{"", track_bytes.empty() ? "none" : bit_rate_text(audio_rate),
                                std::to_string(static_cast<uint64_t>(audio_rate))});

    std::string track_text;
    std::string track_json = "[";
    for (uint32_t t = 0; t < about.track_count; t++) {
        // Tracks past the eighth are rebuilt from the stream's id and flags word, so every listed
        // track gets a line.
        const uint32_t f = s->track_flags[t];
        // The public record holds the first 8 tracks; a file may list more.
        const KivoTrackInfo k = t < 8 ? about.tracks[t]
                                      : KivoTrackInfo{s->track_ids[t], f & 0xFFFFu, (f & 0x20000000u) ? 2u : 1u,
                                                      (f & 0x40000000u) ? 16u : 8u, 0};
        const uint32_t channels = k.channels;
        const uint32_t bits = k.bits;
        // A track with no byte total, or a file with no complete second of frames, shows a rate of
        // 0.
        const double rate_t = t < track_bytes.size() && complete_seconds > 0 ? track_bytes[t] * 8 / complete_seconds : 0;
        char line[200];
        std::snprintf(line, sizeof line, "\n  track id %u: %u Hz, %s, %u-bit, %s, %s, buffer %u bytes", k.id,
                      k.rate, channels == 2 ? "stereo" : "mono", bits, track_kind(f), bit_rate_text(rate_t).c_str(),
                      s->track_sizes[t]);
        track_text += line;
        std::snprintf(line, sizeof line,
                      "%s{\"id\": %u, \"rate\": %u, \"channels\": %u, \"bits\": %u, \"kind\": \"%s\", "
                      "\"bit_rate\": %llu, \"buffer_size\": %u}",
                      t ? ", " : "", k.id, k.rate, channels, bits, track_kind(f),
                      static_cast<unsigned long long>(rate_t), s->track_sizes[t]);
        track_json += line;
    }
    track_json += "]";
    add("tracks", Field{"", track_text.empty() ? "none" : std::to_string(about.track_count) + track_text, track_json});
    add("file_size", Field{"", byte_text(src.file_size), std::to_string(src.file_size)});
    add("revision", Field{"", revision_words(s->revision), quoted(std::string(1, static_cast<char>(s->revision)))});
    add("flags", Field{"", flag_words(s->file_flags), quoted(flag_words(s->file_flags))});
    // Only a truncated file gets this field; the frame after the last complete one is the frame
    // the file ends in.
    if (src.truncated())
        add("complete_frames", Field{"", std::to_string(complete) + " (the file ends in frame " +
                                             std::to_string(complete + 1) + ")",
                                     std::to_string(complete)});
    if (!src.implausible.empty())
        add("implausible", text(src.implausible));
    // Fields added before this point make up the plain listing; everything after it appears only
    // in --json.
    const size_t plain_fields = fields.size();
    add("width", num(s->file_width));
    add("height", num(s->file_height));
    add("display_width", num(about.width));
    add("display_height", num(about.height));
    add("file_flags", num(s->file_flags));
    add("key_frames", num(key_frames));
    add("largest_frame", num(s->largest_frame_size));
    add("size_field", num(s->size_field));
    add("luma_pitch", num(s->luma_pitch));
    add("luma_height", num(s->luma_height));
    add("chroma_pitch", num(s->chroma_pitch));
    add("chroma_height", num(s->chroma_height));
    add("blocks_across", num(s->blocks_across));
    add("block_count", num(s->block_count));
    // Every second of the file, the last one included (the player's own
    // statistic leaves that one out).
    uint32_t peak_frame = 0;
    // Gives the byte total of the busiest window of frames and, through peak_frame, the index of
    // its first frame counted from zero; the line below adds one to report it from one.
    const uint32_t peak_bytes = stream_peak_window(s->frame_index, s->frame_count, s->window_frames, &peak_frame);
    add("peak_second_bytes", num(peak_bytes));
    add("peak_second_frame", num(peak_frame + 1));
    add("average_rate", num(average_rate));
    // Every value needed from the video and its stream is copied out above; s must not be used
    // after this call.
    kivo_close(video);

    // Quiet still runs the checks below, so the stderr messages and the exit code still report a
    // cut or implausible file.
    if (quiet) {
        // Nothing but the verdict.
    } else if (json) {
        std::printf("{\n");
        for (size_t i = 0; i < fields.size(); i++)
            std::printf("  \"%s\": %s%s\n", fields[i].key.c_str(), fields[i].json.c_str(),
                        i + 1 < fields.size() ? "," : "");
        std::printf("}\n");
    } else {
        // Underscores become spaces and the label is padded to 16 characters with its colon, so
        // "frame_rate" prints as "frame rate:" with the values lined up in one column.
        for (size_t i = 0; i < plain_fields; i++) {
            std::string label = fields[i].key;
            for (char& c : label)
                c = c == '_' ? ' ' : c;
            std::printf("%-16s %s\n", (label + ":").c_str(), fields[i].text.c_str());
        }
    }
    // A write error is only certain once the buffer is flushed; reporting it here keeps a failed
    // write from returning 0.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "kivo: cannot write to standard output\n");
        return 1;
    }
    // The output above is printed first, so a cut file still shows what could be read before the
    // command returns 2.
    if (src.truncated()) {
        std::fprintf(stderr, "kivo: %s: the file is cut short: %u of its %u frames are complete; it ends in frame %u\n",
                     shown.c_str(), complete, frame_count, complete + 1);
        return 2;
    }
    if (!src.implausible.empty()) {
        std::fprintf(stderr, "kivo: %s: implausible header: %s\n", shown.c_str(), src.implausible.c_str());
        return 2;
    }
    return 0;
}

} // namespace

KIVO_COMMAND(info, "info", "Show the header, geometry, rates, key frames and audio tracks of a Kivo file",
             [](CLI::App& sub) -> std::function<int()> {
                 // The options write into these shared strings and flags while the command line is
                 // parsed; the returned closure shares them, so they stay valid when it runs after
                 // this lambda has returned.
                 auto path = std::make_shared<std::string>();
                 auto json = std::make_shared<bool>(false);
                 auto quiet = std::make_shared<bool>(false);
                 sub.add_option("file", *path, "Kivo file (- for standard input)")->required();
                 sub.add_flag("--json", *json, "Print JSON for scripts, with the internal fields");
                 sub.add_flag("-q,--quiet", *quiet, "Print nothing but errors (the exit code tells)");
                 sub.footer("Exit codes: 0 done, 1 not a readable Kivo file, 2 the file is cut short or its header "
                            "is implausible (what could be read is shown).");
                 return [path, json, quiet] { return run_info(*path, *json, *quiet); };
             });
