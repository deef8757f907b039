// kivo info: what a Kivo file holds, as text or JSON.
#include "commands.h"

#include "core/stream.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Field {
    std::string key;
    std::string text;   // for the plain listing
    std::string json;   // the JSON value (a number, a quoted string, an array)
};

std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string flag_words(uint32_t file_flags)
{
    std::string words;
    auto add = [&words](const char* w) { words += words.empty() ? w : std::string(", ") + w; };
    if (file_flags & FILE_ALPHA)
        add("alpha");
    if (file_flags & FILE_GRAY)
        add("gray");
    uint32_t mode = (file_flags & FILE_SCALE_MODE) >> OPEN_SCALE_SHIFT;
    if (mode)
        add(("scaling mode " + std::to_string(mode)).c_str());
    return words.empty() ? "none" : words;
}

const char* track_kind(uint32_t flags)
{
    if (!(flags & 0x80000000u) && !(flags & 0x10000000u))
        return "unplayable";
    return !(flags & 0x80000000u) ? "dct" : "rdft";
}

int run_info(const std::string& path, bool json)
{
    VideoStream* s = stream_open(path.c_str(), OPEN_NO_THREAD | OPEN_NO_FILL);
    if (!s) {
        std::fprintf(stderr, "kivo: %s: %s\n", path.c_str(), stream_error_text());
        return 1;
    }
    uint32_t key_frames = 0;
    for (uint32_t i = 0; i < s->frame_count; i++)
        key_frames += s->frame_index[i] & 1u;
    const uint32_t first = stream_frame_offset(s, 0);
    const uint64_t payload = s->size_field + 8ull - first;
    const uint64_t average_rate = payload * s->file_rate_num / (static_cast<uint64_t>(s->frame_count) * s->file_rate_den);
    const double fps = static_cast<double>(s->file_rate_num) / s->file_rate_den;

    auto num = [](uint64_t v) { return Field{"", std::to_string(v), std::to_string(v)}; };
    std::vector<Field> fields;
    auto add = [&fields](const char* key, Field f) {
        f.key = key;
        fields.push_back(f);
    };
    auto text = [](const std::string& v) { return Field{"", v, quoted(v)}; };
    add("file", text(path));
    add("revision", text(std::string(1, static_cast<char>(s->revision))));
    add("width", num(s->file_width));
    add("height", num(s->file_height));
    add("display_width", num(s->width));
    add("display_height", num(s->height));
    add("flags", Field{"", flag_words(s->file_flags), quoted(flag_words(s->file_flags))});
    add("file_flags", num(s->file_flags));
    char rate[64];
    std::snprintf(rate, sizeof rate, "%u/%u (%.3f fps)", s->file_rate_num, s->file_rate_den, fps);
    add("frame_rate", Field{"", rate, "[" + std::to_string(s->file_rate_num) + ", " + std::to_string(s->file_rate_den) + "]"});
    add("frame_count", num(s->frame_count));
    add("key_frames", num(key_frames));
    add("largest_frame", num(s->largest_frame_size));
    add("size_field", num(s->size_field));
    add("luma_pitch", num(s->luma_pitch));
    add("luma_height", num(s->luma_height));
    add("chroma_pitch", num(s->chroma_pitch));
    add("chroma_height", num(s->chroma_height));
    add("blocks_across", num(s->blocks_across));
    add("block_count", num(s->block_count));
    add("peak_second_bytes", num(s->peak_second_bytes));
    add("peak_second_frame", num(s->peak_second_frame + 1));
    add("average_rate", num(average_rate));

    std::string track_text;
    std::string track_json = "[";
    for (uint32_t t = 0; t < s->track_count; t++) {
        const uint32_t f = s->track_flags[t];
        const uint32_t channels = (f & 0x20000000u) ? 2 : 1;
        const uint32_t bits = (f & 0x40000000u) ? 16 : 8;
        char line[160];
        std::snprintf(line, sizeof line, "\n  track id %u: %u Hz, %u channel%s, %u-bit, %s, buffer %u bytes",
                      s->track_ids[t], f & 0xFFFFu, channels, channels == 2 ? "s" : "", bits, track_kind(f),
                      s->track_sizes[t]);
        track_text += line;
        std::snprintf(line, sizeof line,
                      "%s{\"id\": %u, \"rate\": %u, \"channels\": %u, \"bits\": %u, \"kind\": \"%s\", \"buffer_size\": %u}",
                      t ? ", " : "", s->track_ids[t], f & 0xFFFFu, channels, bits, track_kind(f), s->track_sizes[t]);
        track_json += line;
    }
    track_json += "]";
    add("tracks", Field{"", track_text.empty() ? "none" : std::to_string(s->track_count) + track_text, track_json});
    stream_close(s);

    if (json) {
        std::printf("{\n");
        for (size_t i = 0; i < fields.size(); i++)
            std::printf("  \"%s\": %s%s\n", fields[i].key.c_str(), fields[i].json.c_str(),
                        i + 1 < fields.size() ? "," : "");
        std::printf("}\n");
    } else {
        for (const Field& f : fields)
            std::printf("%-18s %s\n", (f.key + ":").c_str(), f.text.c_str());
    }
    return 0;
}

} // namespace

KIVO_COMMAND(info, "info", "Show the header, geometry, rates, key frames and audio tracks of a Kivo file",
             [](CLI::App& sub) -> std::function<int()> {
                 auto path = std::make_shared<std::string>();
                 auto json = std::make_shared<bool>(false);
                 sub.add_option("file", *path, "Kivo file")->required();
                 sub.add_flag("--json", *json, "Print JSON for scripts");
                 return [path, json] { return run_info(*path, *json); };
             });
