// kivo selfplay: one file that plays a video when run. A copy of the player
// with the video appended, and the player's built-in line set to
// ":OFFSET SWITCHES", so that the copy opens its own file at the video. The
// output appears whole or not at all.
#include "commands.h"

#include "core/stream.h"
#include "platform/desktop.h"
#include "platform/file.h"
#include "player/options.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Offsets travel as 32-bit file positions on some systems the player runs on.
constexpr uint64_t kLargest = 0xFFFFFFFFull;

int fail(const std::string& text)
{
    std::fprintf(stderr, "kivo selfplay: %s\n", text.c_str());
    return 1;
}

bool read_whole(const std::string& path, std::vector<uint8_t>* out)
{
    PlatFile f = plat_file_open_read(path.c_str());
    if (f == PLAT_NO_FILE)
        return false;
    const int64_t size = plat_file_size(f);
    bool ok = size >= 0;
    if (ok) {
        out->resize(static_cast<size_t>(size));
        ok = plat_file_read(f, out->data(), out->size()) == size;
    }
    plat_file_close(f);
    return ok;
}

// The one place in the image where the tag is followed by a whole area (no
// zero byte in it); SIZE_MAX when there is none or more than one.
size_t find_area(const std::vector<uint8_t>& image)
{
    size_t found = SIZE_MAX;
    const size_t span = CMD_BUILTIN_TAG_SIZE + CMD_BUILTIN_SIZE;
    for (size_t at = 0; at + span <= image.size(); ++at) {
        if (image[at] != CMD_BUILTIN_TAG[0] || std::memcmp(&image[at], CMD_BUILTIN_TAG, CMD_BUILTIN_TAG_SIZE) != 0)
            continue;
        const uint8_t* area = &image[at + CMD_BUILTIN_TAG_SIZE];
        if (std::memchr(area, 0, CMD_BUILTIN_SIZE))
            continue;
        if (found != SIZE_MAX)
            return SIZE_MAX;
        found = at + CMD_BUILTIN_TAG_SIZE;
    }
    return found;
}

// The player next to this program (an installed pair), else the one built
// with it (a build tree keeps the two in different folders).
std::string default_player()
{
    char self[4096];
    const size_t n = plat_module_path(self, sizeof self);
    std::string path(self, n);
    const size_t slash = path.find_last_of("/\\");
    const std::string beside = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "kivoplay";
#ifdef KIVO_BUILT_PLAYER
    if (!plat_file_exists(beside.c_str()) && plat_file_exists(KIVO_BUILT_PLAYER))
        return KIVO_BUILT_PLAYER;
#endif
    return beside;
}

int run_selfplay(const std::string& video, const std::string& output, const std::string& switches,
                 std::string player)
{
    if (player.empty())
        player = default_player();
    std::vector<uint8_t> image;
    if (!read_whole(player, &image))
        return fail("cannot read the player " + player + " (give its path with --player)");
    const size_t area = find_area(image);
    if (area == SIZE_MAX)
        return fail(player + " has no built-in line area: not a Kivo player");

    VideoStream* s = stream_open(video.c_str(), OPEN_NO_THREAD | OPEN_NO_FILL);
    if (!s)
        return fail(video + ": " + stream_error_text());
    stream_close(s);
    PlatFile in = plat_file_open_read(video.c_str());
    const int64_t video_size = in == PLAT_NO_FILE ? -1 : plat_file_size(in);
    if (video_size <= 0) {
        if (in != PLAT_NO_FILE)
            plat_file_close(in);
        return fail("cannot read " + video);
    }
    if (image.size() + static_cast<uint64_t>(video_size) > kLargest) {
        plat_file_close(in);
        return fail(video + " is too large: a self-playing file holds at most 4 GiB");
    }

    const std::string line = ":" + std::to_string(image.size()) + (switches.empty() ? "" : " " + switches);
    if (line.size() > CMD_BUILTIN_SIZE - 1 || line.find_first_of(std::string("~\0", 2)) != std::string::npos) {
        plat_file_close(in);
        return fail("the switches do not fit the built-in line (at most " +
                    std::to_string(CMD_BUILTIN_SIZE - 1 - line.size() + switches.size()) +
                    " characters, no \"~\")");
    }
    std::memcpy(&image[area], line.data(), line.size());
    std::memset(&image[area + line.size()], '~', CMD_BUILTIN_SIZE - line.size());

    const std::string temp = output + ".part";
    PlatFile out = plat_file_create(temp.c_str());
    if (out == PLAT_NO_FILE) {
        plat_file_close(in);
        return fail("cannot write " + output);
    }
    bool ok = plat_file_write(out, image.data(), image.size()) == 1;
    std::vector<uint8_t> chunk(1 << 20);
    int64_t left = video_size;
    while (ok && left > 0) {
        const int64_t n = plat_file_read(in, chunk.data(), chunk.size());
        ok = n > 0 && plat_file_write(out, chunk.data(), static_cast<size_t>(n)) == 1;
        left -= n;
    }
    plat_file_close(in);
    plat_file_close(out);
    ok = ok && plat_file_make_executable(temp.c_str()) && plat_file_rename(temp.c_str(), output.c_str());
    if (!ok) {
        plat_file_remove(temp.c_str());
        return fail("cannot write " + output);
    }
    return 0;
}

} // namespace

KIVO_COMMAND(selfplay, "selfplay", "Make a program that plays a video: the player with the video appended",
             [](CLI::App& sub) -> std::function<int()> {
                 auto video = std::make_shared<std::string>();
                 auto output = std::make_shared<std::string>();
                 auto switches = std::make_shared<std::string>();
                 auto player = std::make_shared<std::string>();
                 sub.add_option("file", *video, "Kivo file to append")->required();
                 sub.add_option("-o,--output", *output, "The self-playing program to write")->required();
                 sub.add_option("--switches", *switches, "Player switches built in, e.g. \"/L /C\"");
                 sub.add_option("--player", *player, "The player to copy (default: kivoplay beside kivo)");
                 return [=] { return run_selfplay(*video, *output, *switches, *player); };
             });
