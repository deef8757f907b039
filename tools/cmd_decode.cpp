// kivo decode: decodes a Kivo file frame by frame through the stream calls
// the player uses, feeding each decoded frame to the outputs asked for.
#include "commands.h"
#include "decode.h"

#include "platform/file.h"

#include <cstdio>

std::vector<DecodeOutputFactory>& decode_outputs()
{
    static std::vector<DecodeOutputFactory> outputs;
    return outputs;
}

std::FILE* decode_open_output(const std::string& path)
{
    if (path == "-")
        return stdout;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::fprintf(stderr, "kivo: cannot create %s\n", path.c_str());
    return f;
}

int decode_close_output(std::FILE* file, const std::string& path)
{
    if (!file)
        return 1;
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    if (file != stdout)
        ok = std::fclose(file) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "kivo: cannot write %s\n", path.c_str());
    return ok;
}

void decode_remove_output(const std::string& path)
{
    if (!path.empty() && path != "-")
        plat_file_remove(path.c_str());
}

bool decode_first_track_id(const std::string& path, uint32_t* id)
{
    PlatFile f = plat_file_open_read(path.c_str());
    if (f == PLAT_NO_FILE)
        return false;
    uint8_t head[44];
    bool ok = plat_file_read(f, head, sizeof head) == static_cast<int64_t>(sizeof head);
    const uint32_t count = ok ? head[40] | head[41] << 8 | head[42] << 16 | static_cast<uint32_t>(head[43]) << 24 : 0;
    ok = ok && count > 0 && count < (1u << 24);
    uint8_t word[4];
    ok = ok && plat_file_seek(f, 44 + 8ull * count) && plat_file_read(f, word, 4) == 4;
    plat_file_close(f);
    if (ok)
        *id = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
    return ok;
}

namespace {

int run_decode(const DecodeContext& options, std::vector<std::unique_ptr<DecodeOutput>>& all)
{
    std::vector<DecodeOutput*> outputs;
    uint32_t flags = 0;
    for (auto& o : all) {
        if (o->wanted()) {
            outputs.push_back(o.get());
            flags |= o->open_flags();
        }
    }
    auto abandon = [&outputs](int code) {
        for (DecodeOutput* o : outputs)
            o->abandon();
        return code;
    };
    for (DecodeOutput* o : outputs)
        o->before_open();
    VideoStream* s = stream_open(options.input.c_str(), flags);
    if (!s) {
        std::fprintf(stderr, "kivo: %s: %s\n", options.input.c_str(), stream_error_text());
        return abandon(1);
    }
    DecodeContext context = options;
    if (context.frames == 0)
        context.frames = s->frame_count;
    int code = 0;
    for (DecodeOutput* o : outputs)
        if (!code)
            code = o->start(s, context);
    for (uint32_t n = 1; n <= context.frames && !code; n++) {
        for (DecodeOutput* o : outputs)
            o->before_frame(s);
        if (stream_do_frame(s)) {
            std::fprintf(stderr, "kivo: %s: the file ends early, in frame %d\n", options.input.c_str(),
                         s->current_frame);
            code = 1;
            break;
        }
        for (DecodeOutput* o : outputs)
            if (!code)
                code = o->frame(s, n);
        if (n < context.frames)
            stream_next_frame(s);
    }
    for (DecodeOutput* o : outputs)
        if (!code)
            code = o->finish(s);
    stream_close(s);
    return code ? abandon(code) : 0;
}

} // namespace

KIVO_COMMAND(decode, "decode", "Decode a Kivo file to pictures, sound and statistics",
             [](CLI::App& sub) -> std::function<int()> {
                 auto options = std::make_shared<DecodeContext>();
                 sub.add_option("input", options->input, "Kivo file")->required();
                 sub.add_option("--frames", options->frames,
                                "Frames to decode (default: every frame once; more loops the video)");
                 auto outputs = std::make_shared<std::vector<std::unique_ptr<DecodeOutput>>>();
                 for (const DecodeOutputFactory& make : decode_outputs())
                     outputs->push_back(make(sub));
                 return [options, outputs] { return run_decode(*options, *outputs); };
             });
