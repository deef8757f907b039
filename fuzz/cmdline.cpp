// Fuzz target: the player's command line. The input is cut at zero bytes
// into the built-in area, the profile's extra switches and the process
// arguments; the whole start-up runs on them: joining, assembling,
// cancelling, every switch, the names one by one with their extensions, and
// the stretch sizes of a video.
#include "player/options.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size && pieces.size() < 64; ++i) {
        if (data[i] == 0)
            pieces.emplace_back();
        else
            pieces.back().push_back(static_cast<char>(data[i]));
    }
    std::string area = pieces[0].substr(0, CMD_BUILTIN_SIZE);
    area.resize(CMD_BUILTIN_SIZE, '~');
    const std::string quick = pieces.size() > 1 ? pieces[1] : "";
    std::vector<const char*> argv;
    for (size_t i = 2; i < pieces.size(); ++i)
        argv.push_back(pieces[i].c_str());

    char args[CMD_LINE_SIZE];
    if (!cmd_join_args(static_cast<int>(argv.size()), argv.data(), args, sizeof args))
        return 0;
    char line[CMD_LINE_SIZE];
    if (!cmd_assemble(line, area.c_str(), args))
        return 0;
    opt_cancel_negated(line);
    PlayerOptions o;
    const OptResult result = opt_parse_all(line, &o, OptEnvironment{1920, 1080, quick.c_str()});
    if (std::strlen(line) >= CMD_LINE_SIZE)
        std::abort();
    if (result != OPT_OK)
        return 0;
    uint32_t flags = o.blit_flags;
    stretch_size(o.width_num, o.width_den, 320, static_cast<uint32_t>(o.screen_width), BLIT_WIDTH_BIT, &flags);
    stretch_size(o.height_num, o.height_den, 240, static_cast<uint32_t>(o.screen_height), BLIT_HEIGHT_BIT, &flags);
    for (int n = 0; line[0] && n < static_cast<int>(CMD_LINE_SIZE); ++n) {
        const size_t before = std::strlen(line);
        char name[CMD_LINE_SIZE];
        cmd_next_name(line, name, sizeof name);
        path_has_extension(name);
        if (std::strlen(line) >= before)
            std::abort(); // every name takes something off the line
    }
    return 0;
}
