// kivo never loses or corrupts a file: outputs that are an input (or each
// other) are refused before anything is written, outputs appear only when
// complete, and a failed write or a stop request leaves nothing behind.
#include "fixtures.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Other names of a.kiv. Symbolic links need a privilege on Windows that
// tests do not have: only the hard link is made there.
#if defined(_WIN32)
const std::string kNullDevice = "NUL";
const char* const kMakeLinks = "mklink /h hard.kiv a.kiv >NUL";
const std::vector<std::string> kLinks = {"hard.kiv"};
#else
const std::string kNullDevice = "/dev/null";
const char* const kMakeLinks = "ln a.kiv hard.kiv && ln -s a.kiv soft.kiv";
const std::vector<std::string> kLinks = {"hard.kiv", "soft.kiv"};
#endif

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The names in a folder, sorted, hidden temporaries included.
std::vector<std::string> listing(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Clip {
    TempDir dir;
    std::string kiv = dir.file("a.kiv");
    std::vector<uint8_t> bytes;
    explicit Clip(const std::string& args = "--synthetic demo --size 64x48 --frames 12 --tone 440")
    {
        ToolResult r = run_tool("encode -q " + args + " -o " + kiv);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        bytes = read_file_bytes(kiv);
    }
    // Runs a script in the clip's folder.
    ToolResult shell(const std::string& script) const { return run_shell(shell_cd(dir.path()) + script); }
};

TEST(KivoFiles, SameFileIsRefusedBeforeAnythingIsWritten)
{
    Clip clip;
    ASSERT_EQ(clip.shell(std::string(kMakeLinks) + " && \"$KIVO_TOOL\" decode -q a.kiv --y4m in.y4m\n").exit_code, 0);
    const std::vector<uint8_t> y4m = read_file_bytes(clip.dir.file("in.y4m"));
    std::vector<std::string> names = {"a.kiv", "in.y4m"};
    names.insert(names.end(), kLinks.begin(), kLinks.end());
    std::sort(names.begin(), names.end());
    const struct {
        std::string script;
        const char* says;
    } cases[] = {
        {"\"$KIVO_TOOL\" decode a.kiv --y4m a.kiv", "--y4m a.kiv is the same file as the input a.kiv"},
        {"\"$KIVO_TOOL\" decode a.kiv --wav ./hard.kiv", "the same file as the input"},
#if !defined(_WIN32)
        {"\"$KIVO_TOOL\" decode soft.kiv --raw a.kiv --format rgb24", "the same file as the input"},
#endif
        {"\"$KIVO_TOOL\" decode - --y4m a.kiv < a.kiv", "the same file as the input -"},
        {"\"$KIVO_TOOL\" decode a.kiv --y4m - >> a.kiv", "the same file as the input"},
        {"\"$KIVO_TOOL\" decode a.kiv --y4m new.y4m --alpha ./new.y4m", "--y4m and --alpha name the same file"},
        {"\"$KIVO_TOOL\" decode a.kiv --y4m - --wav - > " + kNullDevice, "both write to standard output"},
        {"\"$KIVO_TOOL\" encode in.y4m -o in.y4m", "-o in.y4m is the same file as the input in.y4m"},
        {"\"$KIVO_TOOL\" encode in.y4m --recon in.y4m -o b.kiv", "--recon in.y4m is the same file"},
        {"\"$KIVO_TOOL\" encode --synthetic bars -o b.kiv --recon b.kiv", "-o and --recon name the same file"},
    };
    for (const auto& c : cases) {
        ToolResult r = clip.shell(c.script + "\n");
        EXPECT_EQ(r.exit_code, 1) << c.script;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.script << " -> " << r.err;
        EXPECT_EQ(read_file_bytes(clip.kiv), clip.bytes) << c.script;
        EXPECT_EQ(read_file_bytes(clip.dir.file("in.y4m")), y4m) << c.script;
        EXPECT_EQ(listing(clip.dir.path()), names) << c.script;
    }
}

// Writes that fail: the old file of the same name is kept, no temporary is
// left, and the reason is given once.
TEST(KivoFiles, WriteErrorsKeepTheOldFileAndSayWhyOnce)
{
    Clip clip;
    const struct {
        const char* script;
        const char* reason;
    } cases[] = {
#if !defined(_WIN32) // Windows has neither a file-size limit nor a device that is always full.
        // A file-size limit makes every write past it fail.
        {"ulimit -f 20; \"$KIVO_TOOL\" decode a.kiv --y4m old.y4m", "cannot write old.y4m: File too large"},
        {"ulimit -f 20; \"$KIVO_TOOL\" decode a.kiv --png old.y4m.d --wav old.wav", "File too large"},
        {"ulimit -f 2; \"$KIVO_TOOL\" encode --synthetic demo --size 320x240 --frames 10 -o old.y4m",
         "cannot write old.y4m: File too large"},
        {"\"$KIVO_TOOL\" decode a.kiv --y4m - --wav old.wav > /dev/full",
         "cannot write to standard output: No space left on device"},
#endif
        {"\"$KIVO_TOOL\" decode a.kiv --y4m nowhere/old.y4m", "cannot create nowhere/old.y4m: No such file or directory"},
    };
    for (const auto& c : cases) {
        write_text(clip.dir.file("old.y4m"), "old\n");
        ToolResult r = clip.shell(std::string(c.script) + "\n");
        EXPECT_EQ(r.exit_code, 1) << c.script;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.script << " -> " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.script << " -> " << r.err;
        EXPECT_EQ(read_file_bytes(clip.dir.file("old.y4m")), (std::vector<uint8_t>{'o', 'l', 'd', '\n'}));
        EXPECT_EQ(listing(clip.dir.path()), (std::vector<std::string>{"a.kiv", "old.y4m"})) << c.script;
    }
}

// Outputs replace their old files only once complete; a folder of pictures
// that exists keeps what else it holds.
TEST(KivoFiles, OutputsReplaceOldFilesWhenComplete)
{
    Clip clip;
    write_text(clip.dir.file("old.y4m"), "old\n");
    fs::create_directory(clip.dir.file("pics"));
    write_text(clip.dir.file("pics/notes.txt"), "mine\n");
    ToolResult r = clip.shell("\"$KIVO_TOOL\" decode a.kiv --y4m old.y4m --png pics --frames 2 && "
                              "\"$KIVO_TOOL\" decode a.kiv --png new/pics --frames 1\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<uint8_t> y4m = read_file_bytes(clip.dir.file("old.y4m"));
    const size_t header = std::string(y4m.begin(), y4m.end()).find('\n') + 1;
    EXPECT_EQ(y4m.size(), header + 2 * (6 + 64 * 48 * 3 / 2));
    EXPECT_EQ(listing(clip.dir.file("pics")),
              (std::vector<std::string>{"frame-000001.png", "frame-000002.png", "notes.txt"}));
    EXPECT_EQ(listing(clip.dir.file("new/pics")), std::vector<std::string>{"frame-000001.png"});
    EXPECT_EQ(listing(clip.dir.path()), (std::vector<std::string>{"a.kiv", "new", "old.y4m", "pics"}));
}

// Devices are written in place: never replaced by a file, never removed,
// not even when the decode fails.
TEST(KivoFiles, DevicesStayDevices)
{
    Clip clip;
#if defined(_WIN32)
    // No device is always full here: the decode fails on its other output.
    // (Wine's cmd runs both sides of && and ||: statuses are tested apart.)
    ToolResult r = clip.shell("\"$KIVO_TOOL\" decode a.kiv --y4m NUL --wav NUL\nif errorlevel 1 exit /b 1\n"
                              "\"$KIVO_TOOL\" decode a.kiv --y4m NUL --wav nowhere/o.wav\nif not errorlevel 1 exit /b 2\n"
                              "exit /b 0\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("cannot create nowhere/o.wav"), std::string::npos) << r.err;
#else
    ToolResult r = clip.shell("\"$KIVO_TOOL\" decode a.kiv --y4m /dev/null --wav /dev/null || exit 1\n"
                              "\"$KIVO_TOOL\" decode a.kiv --y4m /dev/null --wav /dev/full && exit 2\n"
                              "test -c /dev/null && test -c /dev/full || exit 3\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("cannot write /dev/full: No space left on device"), std::string::npos) << r.err;
#endif
    EXPECT_EQ(listing(clip.dir.path()), std::vector<std::string>{"a.kiv"});
}

// A stop request during a paced decode removes every temporary, pictures
// included, and the process ends by the signal as usual.
TEST(KivoFiles, StopRequestLeavesNothingBehind)
{
#if defined(_WIN32)
    GTEST_SKIP() << "sends POSIX signals from sh";
#endif
    Clip clip("--synthetic demo --size 64x48 --frames 60 --rate 20:1 --tone 440");
    for (const auto& [sig, status] : {std::pair{"TERM", "status 143"}, std::pair{"HUP", "status 129"}}) {
        ToolResult r = clip.shell(std::string("\"$KIVO_TOOL\" decode a.kiv --realtime --y4m o.y4m --png p --wav o.wav &\n"
                                              "pid=$!\nsleep 1\nkill -") +
                                  sig + " $pid\nwait $pid\necho \"status $?\"\n");
        EXPECT_NE(r.out.find(status), std::string::npos) << sig << ": " << r.out << r.err; // 128 + the signal
        EXPECT_EQ(listing(clip.dir.path()), std::vector<std::string>{"a.kiv"}) << sig;
    }
}

} // namespace
