// The real kivoplay program, headless: SDL's offscreen or dummy video driver
// and its dummy sound driver, clips made by `kivo encode`.
#include "fixtures.h"
#include "player_run.h"
#include "run_tool.h"
#include "sound_output.h"

#include "audio/wav_format.h"
#include "core/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs `kivo encode` with the given arguments into dir. A failure is only recorded, so the path is
// returned either way.
std::string encode(const TempDir& dir, const char* name, const std::string& args)
{
    const std::string path = dir.file(name);
    const ToolResult r = run_tool("encode " + args + " -o " + path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return path;
}

TEST(Kivoplay, SummaryCountsEveryFrame)
{
    TempDir dir;
    const std::string clip = encode(dir, "a.kiv", "--synthetic demo --size 64x48 --frames 8");
    const PlayerRun r = run_player("\"" + clip + "\" /s");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // rfind with position 0 matches only at the start, so this is a prefix test on the summary.
    EXPECT_EQ(r.out.rfind("Video: 64 x 48 at 30.0 frames/sec\nTotal frames: 8\n\nTotal frames played: 8\n"
                          "Frame rate played: 30.0 frames/sec\n",
                          0),
              0u)
        << r.out;
    // Only the line's presence is checked; its value isn't fixed.
    EXPECT_NE(r.out.find("\nBlitting style: "), std::string::npos);
}

TEST(Kivoplay, AsFastAsPossible)
{
    TempDir dir;
    const std::string clip = encode(dir, "fast.kiv", "--synthetic bars --size 32x32 --frames 90");
    // /S, like /s, gives the summary; /F removes the frame timing, which the summary names.
    const PlayerRun r = run_player("\"" + clip + "\" /F /S");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Total frames played: 90\nFrame rate played: As fast as possible\n"), std::string::npos)
        << r.out;
}

// The sizes of the pictures the dummy driver saved, in order, repeats
// folded: which video was on the screen when.
std::vector<std::string> shown_sizes(const std::string& dir)
{
    // Collects every .bmp the dummy driver saved in dir.
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).find(".bmp") != std::string::npos)
                files.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    // Sorting by name puts the pictures in the order their names give.
    std::sort(files.begin(), files.end());
    std::vector<std::string> sizes;
    for (const std::string& f : files) {
        const std::vector<uint8_t> bmp = read_file_bytes(f);
        // Skips files too short to hold the width and height fields.
        if (bmp.size() < 26)
            continue;
        // In a BMP header, the width sits at byte 18 and the height at byte 22.
        const std::string size = std::to_string(image_get32(bmp, 18)) + "x" + std::to_string(image_get32(bmp, 22));
        // Consecutive equal sizes fold into one; for example, 64x48, 64x48, 80x64 becomes 64x48,
        // 80x64.
        if (sizes.empty() || sizes.back() != size)
            sizes.push_back(size);
    }
    return sizes;
}

TEST(Kivoplay, ListLoopsPlayEachFileOncePerPassThenTheLogo)
{
    TempDir dir;
    encode(dir, "a.kiv", "--synthetic demo --size 64x48 --frames 3");
    encode(dir, "b.kiv", "--synthetic bars --size 80x64 --frames 4");
    // Names without an extension get ".kiv"; the dummy driver saves every
    // picture shown in the folder the player runs in.
    const PlayerRun r = run_player("a b /L2", "SDL_VIDEODRIVER=dummy SDL_VIDEO_DUMMY_SAVE_FRAMES=1", dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> sizes = shown_sizes(dir.path());
    // /L2 gives a, b, a, b, then the logo: five runs of equal sizes.
    ASSERT_EQ(sizes.size(), 5u);
    EXPECT_EQ(sizes[0], "64x48");
    EXPECT_EQ(sizes[1], "80x64");
    EXPECT_EQ(sizes[2], "64x48");
    EXPECT_EQ(sizes[3], "80x64");
    // The logo's own size isn't fixed; it need only differ from b's so that it shows as a fifth
    // entry.
    EXPECT_NE(sizes[4], "80x64") << "the logo comes last";
}

// A file dropped on the window while a long one plays joins the list and
// plays at once: the long file's pictures stop after about a second, the
// dropped file's follow, whole, and the summary is the dropped file's.
TEST(Kivoplay, DroppedFilePlaysAtOnce)
{
    TempDir dir;
    // 100 frames at 10 per second run about ten seconds, long enough for the drop to land
    // mid-play.
    encode(dir, "long.kiv", "--synthetic demo --size 64x48 --rate 10:1 --frames 100");
    const std::string dropped = encode(dir, "dropped.kiv", "--synthetic bars --size 80x64 --rate 10:1 --frames 6");
    // The drop helper build, which pushes a drop of the KIVO_TEST_DROP file once the window is up.
    const PlayerRun r = run_program(KIVOPLAY_DROP_PATH, "long /s",
                                    "KIVO_TEST_DROP=" + dropped +
                                        " SDL_VIDEODRIVER=dummy SDL_VIDEO_DUMMY_SAVE_FRAMES=1",
                                    dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> sizes = shown_sizes(dir.path());
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], "64x48");
    EXPECT_EQ(sizes[1], "80x64") << "the dropped file follows";
    // Unlike shown_sizes, this counts every saved picture 64 pixels wide, without folding.
    size_t long_pictures = 0;
    if (DIR* d = opendir(dir.path().c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).find(".bmp") != std::string::npos) {
                const std::vector<uint8_t> bmp = read_file_bytes(dir.path() + "/" + e->d_name);
                long_pictures += bmp.size() >= 26 && image_get32(bmp, 18) == 64;
            }
        closedir(d);
    }
    // Fewer than half of the long file's 100 frames shows it was left early.
    EXPECT_LT(long_pictures, 50u) << "the long file was left at the drop";
    EXPECT_EQ(r.out.rfind("Video: 80 x 64 at 10.0 frames/sec\nTotal frames: 6\n\nTotal frames played: 6\n", 0), 0u)
        << r.out;
}

TEST(Kivoplay, BadInputGivesItsTextAndExitCode1)
{
    TempDir dir;
    const std::string good = encode(dir, "good.kiv", "--synthetic bars --size 32x32 --frames 2");
    std::vector<uint8_t> junk(200, 'x');
    const std::string bad = dir.file("bad.kiv");
    {
        // The junk file is made as a TempFile and copied into dir. The copy outlives the block, in
        // which the TempFile itself ends.
        TempFile made(junk, "bad.kiv");
        ASSERT_EQ(std::system(("cp " + made.path() + " " + bad).c_str()), 0);
    }
    // Opening the junk directly gives the exact error text the player must print first.
    VideoStream* s = stream_open(bad.c_str(), 0);
    ASSERT_EQ(s, nullptr);
    const std::string bad_text = stream_error_text();

    // Bad files expect their error text, then "File: " and the name. Bad or missing switches
    // expect the usage banner. The missing file and the offset past the end expect an empty
    // prefix, so any non-empty text passes.
    const struct {
        std::string args;
        std::string err_start;
    } cases[] = {
        {"\"" + bad + "\"", bad_text + "\nFile: " + bad + "\n"},
        {"\"" + bad + "\" \"" + bad + "\" /s", bad_text + "\nFile: " + bad + "\n"}, // nothing in the list plays
        {"\"" + good + "\" /V", "KivoPlay  V 1.5x - "},
        {"\"" + good + "\" /s /s", "KivoPlay  V 1.5x - "},
        {"\"" + good + "\" /T", "KivoPlay  V 1.5x - "},
        {"\"" + good + "\" /D14", "KivoPlay  V 1.5x - "},
        {"", "KivoPlay  V 1.5x - "},
        {"\"" + dir.file("absent.kiv") + "\"", ""},
        {"\"" + good + "|99999\"", ""},
    };
    // Every case must exit 1 with nothing on stdout.
    for (const auto& c : cases) {
        const PlayerRun r = run_player(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_FALSE(r.err.empty()) << c.args;
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << c.args << "\n" << r.err;
    }
}

// In a list, a name that cannot be opened is reported with its name and the
// list goes on; the summary describes what played, the exit code says that
// something failed.
TEST(Kivoplay, BadEntryInAListIsReportedAndSkipped)
{
    TempDir dir;
    const std::string a = encode(dir, "a.kiv", "--synthetic bars --size 32x32 --frames 2");
    const std::string b = encode(dir, "b.kiv", "--synthetic demo --size 48x32 --frames 3");
    const std::string junk = dir.file("junk.kiv"), empty = dir.file("empty.kiv"), folder = dir.file("folder.kiv");
    // Three more bad names: 5000 random bytes, an empty file and a folder named like a video.
    ASSERT_EQ(std::system(("head -c 5000 /dev/urandom >" + junk + " && : >" + empty + " && mkdir " + folder).c_str()),
              0);
    // Each bad name sits between a and b, so b must still play after it.
    for (const std::string& bad : {dir.file("missing.kiv"), junk, empty, folder}) {
        SCOPED_TRACE(bad);
        const PlayerRun r = run_player("\"" + a + "\" \"" + bad + "\" \"" + b + "\" /s");
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find("\nFile: " + bad + "\n"), std::string::npos) << r.err;
        // The summary is b's, the last one that played.
        EXPECT_EQ(r.out.rfind("Video: 48 x 32 at 30.0 frames/sec\nTotal frames: 3\n\nTotal frames played: 3\n", 0), 0u)
            << "b played after the bad name\n"
            << r.out;
    }
    // The bad name last: the summary is a's.
    const PlayerRun r = run_player("\"" + a + "\" \"" + junk + "\" /s");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out.rfind("Video: 32 x 32 at 30.0 frames/sec\n", 0), 0u) << r.out;
}

// A file cut short plays its complete frames, then says that it ends early,
// and the summary counts what played; the exit code says it was not whole.
TEST(Kivoplay, FileCutShortPlaysItsCompleteFrames)
{
    TempDir dir;
    const std::string whole = encode(dir, "whole.kiv", "--synthetic demo --size 64x48 --frames 40 --tone 440");
    std::vector<uint8_t> bytes = read_file_bytes(whole);
    // Keeps the first 60% of the bytes.
    bytes.resize(bytes.size() * 6 / 10);
    TempFile cut(bytes, "cut.kiv");
    // `kivo info` reports "cut short: " followed by the number of complete frames on stderr.
    const ToolResult info = run_tool("info " + cut.path());
    const size_t at = info.err.find("cut short: ");
    ASSERT_NE(at, std::string::npos) << info.err;
    // 11 is the length of "cut short: ", so the number starts there.
    const unsigned complete = unsigned(std::stoul(info.err.substr(at + 11)));
    ASSERT_GT(complete, 5u);
    ASSERT_LT(complete, 40u);

    const PlayerRun r = run_player("\"" + cut.path() + "\" /s");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // For example, with 23 complete frames the player must say it is cut short in frame 24 of 40
    // and played the 23 complete frames.
    EXPECT_NE(r.err.find("The file is cut short in frame " + std::to_string(complete + 1) + " of 40; played the " +
                         std::to_string(complete) + " complete frames"),
              std::string::npos)
        << r.err;
    // Total frames still shows the file's 40, while frames played shows only the complete ones.
    EXPECT_EQ(r.out.rfind("Video: 64 x 48 at 30.0 frames/sec\nTotal frames: 40\n\nTotal frames played: " +
                              std::to_string(complete) + "\n",
                          0),
              0u)
        << r.out;
}

// /T with a track the file does not carry plays without sound and says so.
TEST(Kivoplay, MissingTrackIsNamed)
{
    TempDir dir;
    const std::string clip = encode(dir, "tone.kiv", "--synthetic bars --size 32x32 --frames 3 --tone 440");
    const PlayerRun r = run_player("\"" + clip + "\" /T2 /S");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("Sound track 2 does not exist"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Total frames played: 3\n"), std::string::npos) << r.out;
    // Without /T, nothing at all may reach stderr.
    EXPECT_EQ(run_player("\"" + clip + "\" /S").err, "") << "the file's own track needs no word";
}

TEST(Kivoplay, VideoInsideAnotherFile)
{
    TempDir dir;
    const std::string clip = encode(dir, "a.kiv", "--synthetic demo --size 48x32 --frames 3");
    // 4096 filler bytes come ahead of the video, so it starts at offset 4096 in movie.dat.
    std::vector<uint8_t> bytes(4096, 0xEE);
    const std::vector<uint8_t> video = read_file_bytes(clip);
    bytes.insert(bytes.end(), video.begin(), video.end());
    TempFile movie(bytes, "movie.dat");
    // The "|4096" after the name tells the player where the video begins in the file.
    const PlayerRun r = run_player("\"" + movie.path() + "|4096\" /s");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Video: 48 x 32 at 30.0 frames/sec\nTotal frames: 3\n\nTotal frames played: 3\n", 0), 0u)
        << r.out;
}

TEST(Kivoplay, SelfPlayingFile)
{
    TempDir dir;
    const std::string clip = encode(dir, "a.kiv", "--synthetic demo --size 48x32 --frames 4");
    const std::string program = dir.file("clip-player");
    // selfplay joins the clip, the given player and the built-in switches /s /l2 into one program.
    ToolResult made = run_tool("selfplay " + clip + " -o " + program + " --player " + kivoplay_path() +
                               " --switches \"/s /l2\"");
    ASSERT_EQ(made.exit_code, 0) << made.err;

    PlayerRun r = run_program(program, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Four frames played twice gives 8 frames played.
    EXPECT_EQ(r.out.rfind("Video: 48 x 32 at 30.0 frames/sec\nTotal frames: 4\n\nTotal frames played: 8\n", 0), 0u)
        << "the built-in /s /l2 play it twice\n"
        << r.out;
    r = run_program(program, "/-s");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "") << "the argument cancels the built-in /s";
    // The built-in /s plus this one make two, which the player rejects, as with "/s /s" above.
    r = run_program(program, "/s");
    EXPECT_EQ(r.exit_code, 1) << "a second /s is one too many";
}

TEST(Kivoplay, SelfPlayFailuresLeaveNoOutput)
{
    TempDir dir;
    const std::string clip = encode(dir, "a.kiv", "--synthetic bars --size 32x32 --frames 2");
    const std::string out = dir.file("out");
    const std::string tool = kivo_tool_path();
    const struct {
        std::string args;
        const char* why;
    } cases[] = {
        {clip + " -o " + out + " --player " + tool, "a program without the area"},
        {clip + " -o " + out + " --player " + kivoplay_path() + " --switches \"" + std::string(600, 'x') + "\"",
         "switches too long"},
        {clip + " -o " + out + " --player " + kivoplay_path() + " --switches \"/s ~\"", "filler in the switches"},
        {dir.file("absent.kiv") + " -o " + out + " --player " + kivoplay_path(), "no video"},
        {clip + " -o " + dir.file("no/such/dir/out") + " --player " + kivoplay_path(), "output not writable"},
    };
    for (const auto& c : cases) {
        const ToolResult r = run_tool("selfplay " + c.args);
        EXPECT_EQ(r.exit_code, 1) << c.why;
        EXPECT_NE(r.err.find("kivo selfplay: "), std::string::npos) << c.why;
        // A failed selfplay must leave no bytes at the output path.
        EXPECT_TRUE(read_file_bytes(out).empty()) << c.why;
    }
}

TEST(Kivoplay, HelpOnRequest)
{
    for (const char* ask : {"/?", "-h", "--help", "-?"}) {
        // Quoted so that "/?" and "-?" reach the player unchanged.
        const PlayerRun r = run_player(std::string("\"") + ask + "\"");
        EXPECT_EQ(r.exit_code, 1) << ask;
        EXPECT_EQ(r.err.rfind("KivoPlay  V 1.5x - ", 0), 0u) << ask << "\n" << r.err;
        EXPECT_NE(r.err.find("    /B##"), std::string::npos) << ask;
        EXPECT_NE(r.err.find("Left/Right 5 s"), std::string::npos) << "the keys are listed";
    }
}

// Ctrl-C and a termination request end the player as they end other
// programs: killed by the signal, so the shell reports 128 + its number.
TEST(Kivoplay, StopRequestEndsWithTheSignalsStatus)
{
    TempDir dir;
    // 300 frames at the default 30 per second run about ten seconds, so the player is still
    // playing when the signal comes.
    const std::string clip = encode(dir, "long.kiv", "--synthetic bars --size 32x32 --frames 300");
    for (const int sig : {SIGTERM, SIGINT}) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Points the XDG config location at the temporary folder, away from the user's own.
            setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            const std::string player = kivoplay_path();
            execl(player.c_str(), player.c_str(), clip.c_str(), static_cast<char*>(nullptr));
            // Reached only if exec fails; _exit ends the child without running the test process's
            // exit handlers.
            _exit(127);
        }
        usleep(1500 * 1000);
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // WIFSIGNALED holds only if the signal killed the process, not if the player caught it and
        // exited with a code.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
            << "signal " << sig << ", status " << std::hex << status;
    }
}

// From a build tree the tool finds the player built with it.
TEST(Kivoplay, SelfPlayFindsThePlayerOfItsBuild)
{
    TempDir dir;
    const std::string clip = encode(dir, "a.kiv", "--synthetic demo --size 48x32 --frames 2");
    const std::string program = dir.file("clip-player");
    // No --player is given, so the tool must find the player itself.
    const ToolResult made = run_tool("selfplay " + clip + " -o " + program + " --switches /s");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const PlayerRun r = run_program(program, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Video: 48 x 32 at 30.0 frames/sec\n", 0), 0u) << r.out;
}

} // namespace

namespace {

// The device gets the whole track, unchanged, starting with the picture: the
// packets carry their sound ahead of the frames, so the drivers have their
// start-up amount at once and nothing is cut off when the file ends.
TEST(Kivoplay, SoundReachesTheDeviceWholeThroughEitherDriver)
{
    TempDir dir;
    const std::string clip = encode(dir, "tone.kiv", "--synthetic bars --size 32x32 --frames 30 --tone 440");
    const std::string wav_path = dir.file("tone.wav");
    const ToolResult decoded = run_tool("decode " + clip + " --wav " + wav_path);
    ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
    const std::vector<uint8_t> wav = read_file_bytes(wav_path);
    WavInfo info;
    // wav_parse gives nullptr on success.
    ASSERT_EQ(wav_parse(wav.data(), wav.size(), &info), nullptr);
    const std::vector<uint8_t> pcm(wav.begin() + info.data_offset, wav.begin() + info.data_offset + info.data_bytes);
    // 16-bit samples; for example, 44100 Hz stereo is 176400 bytes per second, and a quarter of
    // that is 44100.
    const size_t bytes_per_second = size_t{info.rate} * info.channels * 2;
    // An empty string keeps the default looping-buffer driver; /Z picks the queue driver.
    for (const char* driver : {"", "/Z"}) {
        SCOPED_TRACE(driver[0] ? "queue driver" : "looping-buffer driver");
        const std::string sound = dir.file(driver[0] ? "queue.raw" : "looping.raw");
        const PlayerRun r = run_player("\"" + clip + "\" /s " + driver,
                                       "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + sound);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("Sound skips: 0\n"), std::string::npos) << r.out;
        const OutputMatch m = match_output(read_file_bytes(sound), pcm);
        // The recording must contain the track, with only silence before it, and all of it
        // present. The silence before it must be shorter than a quarter second.
        EXPECT_TRUE(m.found && m.leading_silent && m.whole) << describe(m);
        EXPECT_LT(m.lead, bytes_per_second / 4) << describe(m);
    }
}

} // namespace
