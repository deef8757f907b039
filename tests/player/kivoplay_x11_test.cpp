// kivoplay in a real window: a private Xvfb with openbox, keys and focus
// changes sent with xdotool, and screenshots compared with the clip's frames
// as the 32-bit converter makes them (`kivo decode --raw --format 3`). Set
// KIVO_SCREENSHOT_DIR to keep the screens as PNG files.
#include "fixtures.h"
#include "player_run.h"
#include "run_tool.h"
#include "x_server.h"

#include "audio/wav_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kScreenW = 800, kScreenH = 600;
constexpr int kClipW = 64, kClipH = 48;

// A clip at 10 frames per second whose every frame differs, and its frames as
// 32-bit pixels (bytes B, G, R, 0).
struct Clip {
    std::string path;
    std::vector<std::vector<uint8_t>> frames;
};

Clip make_clip(const TempDir& dir, const char* name, int frames, const char* source = "demo", const char* extra = "")
{
    Clip c;
    c.path = dir.file(name);
    ToolResult r = run_tool(std::string("encode --synthetic ") + source + " --size " + std::to_string(kClipW) + "x" +
                            std::to_string(kClipH) + " --rate 10:1 --frames " + std::to_string(frames) + " " + extra +
                            " -o " + c.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string raw = c.path + ".raw";
    r = run_tool("decode " + c.path + " --raw " + raw + " --format 3");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<uint8_t> bytes = read_file_bytes(raw);
    const size_t frame_bytes = size_t(kClipW) * kClipH * 4;
    for (size_t at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes)
        c.frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + frame_bytes));
    return c;
}

// The frame (0-based) whose pixels the screen shows exactly at (x, y), or -1
// (rows: how many of the picture's top rows to compare).
int frame_shown(const std::vector<uint8_t>& shot, const Clip& clip, int x, int y, int rows = kClipH)
{
    if (shot.size() != size_t(kScreenW) * kScreenH * 3)
        return -1;
    for (size_t f = 0; f < clip.frames.size(); f++) {
        bool same = true;
        for (int r = 0; r < rows && same; r++)
            for (int c = 0; c < kClipW && same; c++) {
                const uint8_t* want = &clip.frames[f][(size_t(r) * kClipW + c) * 4];
                const uint8_t* got = &shot[(size_t(y + r) * kScreenW + x + c) * 3];
                same = got[0] == want[2] && got[1] == want[1] && got[2] == want[0];
            }
        if (same)
            return int(f);
    }
    return -1;
}

// kivoplay running on the server, with its output in files.
class Player {
public:
    // sound_file: the disk sound driver writes what the device gets there
    // ("" = the dummy driver).
    Player(const XServer& x, const std::string& args, const std::string& sound_file = "") : display_(x.display())
    {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            setenv("DISPLAY", display_.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", sound_file.empty() ? "dummy" : "disk", 1);
            if (!sound_file.empty())
                setenv("SDL_DISKAUDIOFILE", sound_file.c_str(), 1);
            setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
            int out = open(dir_.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(dir_.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            // exec: signals and the exit status are the player's own.
            const std::string command = "exec " + kivoplay_path() + " " + args;
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Player()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit code, or -1 when it did not end within the time (then killed).
    int wait(int seconds)
    {
        for (int i = 0; i < seconds * 20; i++) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(50000);
        }
        return -1;
    }
    // Sends a signal to the player's process group, as a terminal's Ctrl-C
    // or `timeout` does (a message box runs in a child process of its own),
    // or to the player alone, as `kill PID` does; then the raw wait status
    // once it ended within the time, else -1.
    int stop(int sig, int seconds, bool group = true)
    {
        kill(group ? -pid_ : pid_, sig);
        for (int i = 0; i < seconds * 20; i++) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            usleep(50000);
        }
        return -1;
    }
    std::string profile() const
    {
        const std::vector<uint8_t> b = read_file_bytes(dir_.file("kivo/profile.ini"));
        return std::string(b.begin(), b.end());
    }
    std::string err() const
    {
        const std::vector<uint8_t> b = read_file_bytes(dir_.file("err"));
        return std::string(b.begin(), b.end());
    }

private:
    std::string display_;
    TempDir dir_;
    pid_t pid_ = -1;
};

std::string xdotool(const XServer& x, const std::string& args, int timeout_s = 10)
{
    const std::string command =
        "DISPLAY=" + x.display() + " timeout " + std::to_string(timeout_s) + " xdotool " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
};

// The player's window once it shows, and where its client area is.
std::string player_window(const XServer& x)
{
    // A loaded machine can take more than ten seconds to start the player
    // and map its first window (seen with the load average at 8 on 2 cores).
    std::string id = xdotool(x, "search --sync --onlyvisible --name \"Kivo Video Player\"", 30);
    return id.substr(0, id.find('\n'));
}

Geometry geometry(const XServer& x, const std::string& window)
{
    std::map<std::string, int> v;
    std::istringstream in(xdotool(x, "getwindowgeometry --shell " + window));
    std::string line;
    while (std::getline(in, line))
        if (line.find('=') != std::string::npos)
            v[line.substr(0, line.find('='))] = std::atoi(line.substr(line.find('=') + 1).c_str());
    return Geometry{v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]};
}

void pause_ms(int ms)
{
    usleep(useconds_t(ms) * 1000);
}

// The player's window, given the focus ("" when none showed).
std::string focus_player(const XServer& x)
{
    const std::string window = player_window(x);
    if (!window.empty()) {
        xdotool(x, "windowfocus " + window);
        pause_ms(500);
    }
    return window;
}

// A key pressed in the window, then time for the player to show its effect.
void press(const XServer& x, const std::string& window, const char* key, int ms)
{
    xdotool(x, "key --window " + window + " " + key);
    pause_ms(ms);
}

// Plays a 100-frame clip with the switches and waits until its window shows.
class Running {
public:
    Running(const XServer& x, const TempDir& dir, const std::string& switches)
        : clip(make_clip(dir, "a.kiv", 100)), player(x, "\"" + clip.path + "\" " + switches)
    {
        const std::string window = player_window(x);
        pause_ms(700);
        if (!window.empty())
            where = geometry(x, window);
    }
    Clip clip;
    Player player;
    Geometry where; // width 0 when no window showed
};

// Each test has its own server with a window manager, and a folder for clips.
class KivoplayX11 : public testing::Test {
protected:
    void SetUp() override
    {
        server_ = std::make_unique<XServer>(24, kScreenW, kScreenH, true);
        if (server_->display().empty())
            GTEST_SKIP() << "no Xvfb or openbox";
    }
    const XServer& x() const { return *server_; }
    std::unique_ptr<XServer> server_;
    TempDir dir_;
};

TEST_F(KivoplayX11, KeysPauseStepSkipAndQuit)
{
    const XServer& x = this->x();
    const TempDir& dir = dir_;
    const Clip a = make_clip(dir, "a.kiv", 200);
    const Clip b = make_clip(dir, "b.kiv", 200, "zoneplate");
    Player player(x, "\"" + a.path + "\" \"" + b.path + "\" /X0 /Y0 /I2");
    const std::string window = player_window(x);
    ASSERT_FALSE(window.empty()) << player.err();
    xdotool(x, "windowfocus " + window);
    pause_ms(500);

    const Geometry g = geometry(x, window);
    xdotool(x, "key --window " + window + " space");
    pause_ms(300);
    // The position line covers the bottom of the picture for a moment, and
    // neighbouring frames may share their top half: the frame on show is
    // told from the whole picture once the line has gone.
    const int paused_top = frame_shown(x.screenshot("keys-paused"), a, g.x, g.y, kClipH / 2);
    ASSERT_GE(paused_top, 0) << "the window shows a frame of the clip, pixel for pixel";
    pause_ms(1500);
    const std::vector<uint8_t> still = x.screenshot("keys-still-paused");
    EXPECT_EQ(frame_shown(still, a, g.x, g.y, kClipH / 2), paused_top) << "the picture stays while paused";
    const int paused = frame_shown(still, a, g.x, g.y);
    ASSERT_GE(paused, paused_top);

    xdotool(x, "key --window " + window + " Return");
    pause_ms(300);
    EXPECT_EQ(frame_shown(x.screenshot("keys-step1"), a, g.x, g.y), paused + 1) << "Enter shows one frame";
    xdotool(x, "key --window " + window + " Return");
    pause_ms(300);
    EXPECT_EQ(frame_shown(x.screenshot("keys-step2"), a, g.x, g.y), paused + 2);

    xdotool(x, "key --window " + window + " space");
    pause_ms(600);
    EXPECT_GT(frame_shown(x.screenshot("keys-resumed"), a, g.x, g.y, kClipH / 2), paused + 2) << "space resumes";

    xdotool(x, "key --window " + window + " period");
    pause_ms(500);
    const int in_b = frame_shown(x.screenshot("keys-skipped"), b, g.x, g.y);
    EXPECT_GE(in_b, 0) << "\".\" goes on to the next file";

    xdotool(x, "key --window " + window + " Escape");
    pause_ms(500);
    const Geometry logo = geometry(x, window);
    EXPECT_NE(logo.width, g.width) << "Esc goes to the logo, which has its own size";
    x.screenshot("keys-logo");
    xdotool(x, "key --window " + window + " Escape");
    EXPECT_EQ(player.wait(5), 0) << "Esc during the logo ends the program\n" << player.err();
}

// Starts an xclock in the bottom corner: a second client to take the focus.
class Clock {
public:
    explicit Clock(const XServer& x, const char* where = "60x60-0-0")
    {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", x.display().c_str(), 1);
            execl("/usr/bin/xclock", "xclock", "-geometry", where, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Clock()
    {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_;
};

TEST_F(KivoplayX11, LosingTheFocusPauses)
{
    const XServer& x = this->x();
    const TempDir& dir = dir_;
    const Clip a = make_clip(dir, "a.kiv", 200);
    Clock clock(x);
    for (const bool keep_playing : {false, true}) {
        Player player(x, "\"" + a.path + "\" /X0 /Y0 /I2 /L" + (keep_playing ? " /J" : ""));
        const std::string window = player_window(x);
        ASSERT_FALSE(window.empty()) << player.err();
        xdotool(x, "windowfocus " + window);
        pause_ms(400);
        const Geometry g = geometry(x, window);
        // Another window takes the focus.
        const std::string other = xdotool(x, "search --sync --onlyvisible --class xclock");
        ASSERT_FALSE(other.empty());
        xdotool(x, "windowfocus " + other.substr(0, other.find('\n')));
        pause_ms(300);
        const int first = frame_shown(x.screenshot("focus-lost"), a, g.x, g.y);
        pause_ms(500);
        const int later = frame_shown(x.screenshot("focus-lost-later"), a, g.x, g.y);
        ASSERT_GE(first, 0);
        if (keep_playing) {
            EXPECT_GT(later, first) << "/J plays on without the focus";
            continue;
        }
        EXPECT_EQ(later, first) << "without the focus the video waits";
        xdotool(x, "windowfocus " + window);
        pause_ms(500);
        EXPECT_GT(frame_shown(x.screenshot("focus-back"), a, g.x, g.y), first) << "the focus back, it plays on";
    }
}

TEST_F(KivoplayX11, BlackBackgroundCoversTheScreen)
{
    const XServer& x = this->x();
    Running run(x, dir_, "/R");
    ASSERT_GT(run.where.width, 0) << run.player.err();
    const Geometry& g = run.where;
    const Clip& a = run.clip;
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, kScreenW);
    EXPECT_EQ(g.height, kScreenH);
    const std::vector<uint8_t> shot = x.screenshot("black-background");
    EXPECT_GE(frame_shown(shot, a, (kScreenW - kClipW) / 2, (kScreenH - kClipH) / 2), 0) << "the picture is centred";
    for (int corner : {0, kScreenW - 1, (kScreenH - 1) * kScreenW, kScreenH * kScreenW - 1})
        EXPECT_EQ(shot[size_t(corner) * 3] | shot[size_t(corner) * 3 + 1] | shot[size_t(corner) * 3 + 2], 0);
}

TEST_F(KivoplayX11, StatisticsLineWidensTheWindow)
{
    const XServer& x = this->x();
    Running run(x, dir_, "/Q /I2");
    ASSERT_GT(run.where.width, 0) << run.player.err();
    const Geometry& g = run.where;
    const Clip& a = run.clip;
    EXPECT_GT(g.width, 4 * kClipW) << "as wide as the line";
    const int band = g.height - kClipH;
    EXPECT_GT(band, 8);
    const std::vector<uint8_t> shot = x.screenshot("statistics");
    // The picture below the line, centred; yellow text on black above it.
    const int px = g.x + ((g.width - kClipW) / 2 & ~3);
    EXPECT_GE(frame_shown(shot, a, px, g.y + band), 0);
    int yellow = 0;
    for (int r = g.y; r < g.y + band; r++)
        for (int c = g.x; c < g.x + g.width; c++) {
            const uint8_t* p = &shot[(size_t(r) * kScreenW + c) * 3];
            yellow += p[0] > 200 && p[1] > 200 && p[2] < 60;
        }
    EXPECT_GT(yellow, 100);
}

// While paused the picture comes back after another window covered it and
// after a minimise and restore; a second player that never had the focus
// shows its first frame.
TEST_F(KivoplayX11, PausedPictureIsRepainted)
{
    const XServer& x = this->x();
    const Clip a = make_clip(dir_, "a.kiv", 200);
    Player player(x, "\"" + a.path + "\" /X0 /Y0 /I2");
    const std::string window = focus_player(x);
    ASSERT_FALSE(window.empty()) << player.err();
    const Geometry g = geometry(x, window);
    press(x, window, "space", 2000); // the position line has gone
    const int paused = frame_shown(x.screenshot("repaint-paused"), a, g.x, g.y);
    ASSERT_GE(paused, 0);
    {
        Clock cover(x, "200x200+0+0");
        xdotool(x, "search --sync --onlyvisible --class xclock");
        pause_ms(400);
        EXPECT_EQ(frame_shown(x.screenshot("repaint-covered"), a, g.x, g.y), -1) << "the clock covers the picture";
    }
    pause_ms(500);
    EXPECT_EQ(frame_shown(x.screenshot("repaint-uncovered"), a, g.x, g.y), paused);
    xdotool(x, "windowminimize " + window);
    pause_ms(400);
    xdotool(x, "windowmap " + window);
    xdotool(x, "windowactivate " + window);
    pause_ms(600);
    EXPECT_EQ(frame_shown(x.screenshot("repaint-restored"), a, g.x, g.y), paused);

    // A second player that starts without the focus.
    Player second(x, "\"" + a.path + "\" /X300 /Y300 /I2");
    pause_ms(1500);
    xdotool(x, "windowfocus " + window);
    pause_ms(500);
    std::istringstream ids(xdotool(x, "search --onlyvisible --name \"Kivo Video Player\""));
    std::string id, other;
    while (std::getline(ids, id))
        if (!id.empty() && id != window)
            other = id;
    ASSERT_FALSE(other.empty()) << second.err();
    const Geometry g2 = geometry(x, other);
    EXPECT_GE(frame_shown(x.screenshot("repaint-second"), a, g2.x, g2.y), 0) << "the second window shows a frame";
}

// "." goes on to the next file at once, every time, also when the files
// carry sound (whose last part is not waited for on a skip).
TEST_F(KivoplayX11, SkipIsImmediate)
{
    const XServer& x = this->x();
    const Clip a = make_clip(dir_, "a.kiv", 200, "demo", "--tone 440");
    const Clip b = make_clip(dir_, "b.kiv", 200, "zoneplate", "--tone 660");
    const std::string list = "\"" + a.path + "\" \"" + b.path + "\" ";
    Player player(x, list + list + list + "/X0 /Y0 /I2");
    const std::string window = focus_player(x);
    ASSERT_FALSE(window.empty()) << player.err();
    const Geometry g = geometry(x, window);
    for (int i = 0; i < 5; i++) {
        const Clip& next = i % 2 ? a : b;
        press(x, window, "period", 350);
        EXPECT_GE(frame_shown(x.screenshot("skip"), next, g.x, g.y), 0) << "skip " << i + 1;
    }
}

// The frame whose pixels, each doubled in both directions, the screen shows
// at (x, y) within a YUV surface's rounding (a mean channel difference
// below 4), or -1.
int doubled_frame_shown(const std::vector<uint8_t>& shot, const Clip& clip, int x, int y)
{
    if (shot.size() != size_t(kScreenW) * kScreenH * 3)
        return -1;
    for (size_t f = 0; f < clip.frames.size(); f++) {
        long total = 0;
        for (int r = 0; r < 2 * kClipH; r++)
            for (int c = 0; c < 2 * kClipW; c++) {
                const uint8_t* want = &clip.frames[f][(size_t(r / 2) * kClipW + c / 2) * 4];
                const uint8_t* got = &shot[(size_t(y + r) * kScreenW + x + c) * 3];
                total += std::abs(got[0] - want[2]) + std::abs(got[1] - want[1]) + std::abs(got[2] - want[0]);
            }
        if (total < 4L * 3 * 4 * kClipW * kClipH)
            return int(f);
    }
    return -1;
}

// /W-2 /H-2 doubles the picture in the YV12 styles too (the surface scales
// it), filling the window.
TEST_F(KivoplayX11, Yv12StylesDouble)
{
    const XServer& x = this->x();
    const Clip a = make_clip(dir_, "a.kiv", 200);
    for (const char* style : {"/B3", "/B6"}) {
        SCOPED_TRACE(style);
        Player player(x, "\"" + a.path + "\" /W-2 /H-2 /X0 /Y0 /I2 " + style);
        const std::string window = focus_player(x);
        ASSERT_FALSE(window.empty()) << player.err();
        const Geometry g = geometry(x, window);
        EXPECT_EQ(g.width, 2 * kClipW);
        EXPECT_EQ(g.height, 2 * kClipH);
        press(x, window, "space", 2000); // the position line has gone
        EXPECT_GE(doubled_frame_shown(x.screenshot("yv12-doubled"), a, g.x, g.y), 0);
    }
}

// A stop request while a message box waits ends the player at once, with
// the signal's status.
TEST_F(KivoplayX11, StopRequestClosesAMessageBox)
{
    const XServer& x = this->x();
    const auto window_tree = [&x] {
        std::string tree;
        if (FILE* p = popen(("DISPLAY=" + x.display() + " xwininfo -root -tree 2>/dev/null").c_str(), "r")) {
            char buf[512];
            while (fgets(buf, sizeof buf, p))
                tree += buf;
            pclose(p);
        }
        return tree;
    };
    const auto box_up = [&window_tree] { return window_tree().find("Kivo Error") != std::string::npos; };
    struct Case {
        int sig;
        bool group;
    };
    for (const Case c : {Case{SIGTERM, true}, Case{SIGINT, true}, Case{SIGTERM, false}}) {
        Player player(x, "\"" + dir_.file("absent.kiv") + "\"");
        bool up = false;
        for (int i = 0; i < 40 && !up; i++) {
            pause_ms(100);
            up = box_up();
        }
        ASSERT_TRUE(up) << "the box is up";
        const int status = player.stop(c.sig, 5, c.group);
        ASSERT_NE(status, -1) << "still running " << c.sig << "\n" << player.err();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << std::hex << status;
        EXPECT_NE(player.err().find("Error opening file."), std::string::npos) << c.sig << ": " << player.err();
        for (int i = 0; i < 30 && up; i++) {
            pause_ms(100);
            up = box_up();
        }
        EXPECT_FALSE(up) << "the box went with the player (signal " << c.sig << (c.group ? " to the group)" : " to the player alone)");
    }
}

// Pixels of a colour (within 60 per channel) in a rectangle of the screen.
int count_colour(const std::vector<uint8_t>& shot, int x, int y, int w, int h, uint32_t rgb)
{
    int n = 0;
    for (int r = y; r < y + h; r++)
        for (int c = x; c < x + w; c++) {
            const uint8_t* p = &shot[(size_t(r) * kScreenW + c) * 3];
            n += std::abs(p[0] - int(rgb >> 16)) < 60 && std::abs(p[1] - int(rgb >> 8 & 255)) < 60 &&
                 std::abs(p[2] - int(rgb & 255)) < 60;
        }
    return n;
}

// Right, Left, Up and Home show exactly the frame at the new time, also
// while paused, with the position line over the bottom of the picture for a
// moment; afterwards the whole picture is back.
TEST_F(KivoplayX11, SeekingShowsTheExactFrameAndThePosition)
{
    const XServer& x = this->x();
    const Clip a = make_clip(dir_, "a.kiv", 900); // 90 s at 10 frames per second
    Player player(x, "\"" + a.path + "\" /X0 /Y0 /I2");
    const std::string window = focus_player(x);
    ASSERT_FALSE(window.empty()) << player.err();
    const Geometry g = geometry(x, window);
    press(x, window, "space", 2000); // the position line has gone
    const int top = kClipH - 20;     // while it shows, it covers the rest
    const int paused = frame_shown(x.screenshot("seek-paused"), a, g.x, g.y);
    ASSERT_GE(paused, 0);
    const struct {
        const char* key;
        int frame;
    } steps[] = {
        {"Right", paused + 50}, {"Right", paused + 100}, {"Left", paused + 50},
        {"Up", paused + 650},   {"Down", paused + 50},   {"Home", 0},
        {"Left", 0},            {"Next", 0},             {"Prior", 600},
    };
    for (const auto& step : steps) {
        press(x, window, step.key, 400);
        const std::vector<uint8_t> shot = x.screenshot("seek-step");
        EXPECT_EQ(frame_shown(shot, a, g.x, g.y, top), step.frame) << step.key;
        EXPECT_GT(count_colour(shot, g.x, g.y + kClipH - 16, kClipW, 16, 0xFFFFFF), 10) << "the position line's text";
    }
    pause_ms(1800);
    EXPECT_EQ(frame_shown(x.screenshot("seek-line-gone"), a, g.x, g.y), 600) << "the whole picture, still paused";
    press(x, window, "space", 1000);
    EXPECT_GT(frame_shown(x.screenshot("seek-playing"), a, g.x, g.y, top), 603) << "it plays on from there";
}

// A WAV of noise: no stretch of its sound repeats, so a block of it tells
// where in the track it comes from.
void write_noise_wav(const std::string& path, uint32_t rate, uint32_t seconds)
{
    const uint32_t bytes = rate * seconds * 4;
    std::vector<uint8_t> wav(WAV_HEADER_SIZE + bytes);
    wav_header(wav.data(), rate, 2, 16, bytes);
    uint32_t state = 12345;
    for (uint32_t i = 0; i < bytes; i += 2) {
        state = state * 1664525u + 1013904223u;
        const int16_t v = static_cast<int16_t>(static_cast<int32_t>(state >> 16) % 12000 - 6000);
        wav[WAV_HEADER_SIZE + i] = static_cast<uint8_t>(v & 255);
        wav[WAV_HEADER_SIZE + i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(wav.data(), 1, wav.size(), f);
        std::fclose(f);
    }
}

// Where the stretch of sound the device got that holds its bytes [at, at +
// 4096) begins, in the output and in the track's PCM; false when that block
// is not the track's.
bool trace_back(const std::vector<uint8_t>& heard, const std::vector<uint8_t>& pcm, size_t at, size_t* in_heard,
                size_t* in_pcm)
{
    const auto h = [&](size_t i) { return heard.begin() + static_cast<std::ptrdiff_t>(i); };
    const auto p = [&](size_t i) { return pcm.begin() + static_cast<std::ptrdiff_t>(i); };
    const auto found = std::search(pcm.begin(), pcm.end(), h(at), h(at + 4096));
    if (found == pcm.end())
        return false;
    *in_pcm = static_cast<size_t>(found - pcm.begin());
    *in_heard = at;
    while (*in_pcm >= 4 && *in_heard >= 4 && std::equal(h(*in_heard - 4), h(*in_heard), p(*in_pcm - 4)))
        *in_pcm -= 4, *in_heard -= 4;
    return true;
}

// After a seek the device gets the track's sound from the time of the frame
// on show. Right while paused shows the frame 5 s on, and once resumed the
// sound continues the decoded track from that frame's time; Right while
// playing starts the sound at a frame's time about 5 s on from where it was.
TEST_F(KivoplayX11, SoundAfterASeekStartsAtTheNewFrame)
{
    const XServer& x = this->x();
    const uint32_t rate = 22050, bytes_per_second = rate * 4;
    const std::string noise = dir_.file("noise.wav");
    write_noise_wav(noise, rate, 31);
    const Clip a = make_clip(dir_, "a.kiv", 300, "demo", ("--audio " + noise).c_str());
    const std::string wav_path = dir_.file("decoded.wav");
    ASSERT_EQ(run_tool("decode " + a.path + " --wav " + wav_path).exit_code, 0);
    const std::vector<uint8_t> wav = read_file_bytes(wav_path);
    WavInfo info;
    ASSERT_EQ(wav_parse(wav.data(), wav.size(), &info), nullptr);
    ASSERT_EQ(info.rate, rate);
    ASSERT_EQ(info.channels, 2u);
    const std::vector<uint8_t> pcm(wav.begin() + info.data_offset, wav.begin() + info.data_offset + info.data_bytes);

    for (const bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "seek while paused" : "seek while playing");
        const std::string sound = dir_.file(paused ? "paused.raw" : "playing.raw");
        Player player(x, "\"" + a.path + "\" /X0 /Y0 /I2", sound);
        const std::string window = focus_player(x);
        ASSERT_FALSE(window.empty()) << player.err();
        const Geometry g = geometry(x, window);
        pause_ms(1000);
        int frame = -1;
        if (paused) {
            press(x, window, "space", 800);
            press(x, window, "Right", 600);
            frame = frame_shown(x.screenshot("seek-sound"), a, g.x, g.y, kClipH - 20);
            ASSERT_GE(frame, 50) << "the frame 5 s on shows";
            press(x, window, "space", 2000);
        } else {
            press(x, window, "Right", 2000);
        }
        player.stop(SIGTERM, 5);

        // The last stretch of sound the device got, traced back to where it
        // joins the track, and the stretch before it.
        const std::vector<uint8_t> heard = read_file_bytes(sound);
        size_t end = heard.size() & ~size_t{3};
        while (end >= 4 && !(heard[end - 4] | heard[end - 3] | heard[end - 2] | heard[end - 1]))
            end -= 4;
        ASSERT_GT(end, bytes_per_second / 2 + 4096) << "sound after the seek";
        size_t in_heard = 0, in_pcm = 0;
        ASSERT_TRUE(trace_back(heard, pcm, end - bytes_per_second / 2 - 4096, &in_heard, &in_pcm))
            << "the device's sound is the track's";
        const double start = double(in_pcm) / bytes_per_second;
        size_t before = in_heard;
        while (before >= 4 && !(heard[before - 4] | heard[before - 3] | heard[before - 2] | heard[before - 1]))
            before -= 4;
        ASSERT_GT(before, size_t{4096}) << "sound before the seek";
        size_t earlier_heard = 0, earlier_pcm = 0;
        ASSERT_TRUE(trace_back(heard, pcm, before - 4096, &earlier_heard, &earlier_pcm));
        const double left = double(earlier_pcm + (before - earlier_heard)) / bytes_per_second;
        std::printf("%s: the sound left the track at %.4f s and went on at %.4f s (frame shown: %d)\n",
                    paused ? "paused" : "playing", left, start, frame);
        if (paused)
            EXPECT_NEAR(start, frame / 10.0, 0.05) << "the sound starts at the frame's time";
        else
            EXPECT_NEAR(start * 10, std::round(start * 10), 0.05) << "the sound starts at a frame's time";
        EXPECT_GT(start - left, 4.0) << "about 5 s on";
        EXPECT_LT(start - left, 5.5) << "about 5 s on";
    }
}

// m mutes (the device gets silence) and unmutes; 9 lowers the volume and the
// profile remembers it.
TEST_F(KivoplayX11, MuteSilencesTheSoundAndVolumeIsRemembered)
{
    const XServer& x = this->x();
    const Clip a = make_clip(dir_, "a.kiv", 100, "demo", "--tone 440");
    const std::string sound = dir_.file("heard.raw");
    Player player(x, "\"" + a.path + "\" /X0 /Y0 /I2", sound);
    const std::string window = focus_player(x);
    ASSERT_FALSE(window.empty()) << player.err();
    pause_ms(800);
    press(x, window, "m", 1500);
    press(x, window, "m", 800);
    press(x, window, "9", 300);
    player.stop(SIGTERM, 5);
    EXPECT_NE(player.profile().find("Volume=90"), std::string::npos) << player.profile();

    const std::vector<uint8_t> heard = read_file_bytes(sound);
    ASSERT_GT(heard.size(), 44100u * 3);
    // The longest run of silent stereo frames after the sound began.
    size_t first_sound = 0, run = 0, longest = 0;
    while (first_sound + 4 <= heard.size() && !(heard[first_sound] | heard[first_sound + 1]))
        first_sound += 4;
    size_t after = 0;
    for (size_t at = first_sound; at + 4 <= heard.size(); at += 4) {
        const bool silent = !(heard[at] | heard[at + 1] | heard[at + 2] | heard[at + 3]);
        run = silent ? run + 1 : 0;
        if (run > longest)
            longest = run;
        if (!silent && longest > 22050)
            after++;
    }
    EXPECT_GT(longest, 22050u) << "about 1.5 s muted";
    EXPECT_GT(after, 11025u) << "the sound comes back";
}

// f and a double click switch between the window and full screen with the
// picture scaled to fit; a window dragged to another shape keeps the
// picture's aspect with black bars.
TEST_F(KivoplayX11, FullScreenAndResizingKeepTheAspect)
{
    const XServer& x = this->x();
    const Clip a = make_clip(dir_, "a.kiv", 900);
    Player player(x, "\"" + a.path + "\" /X0 /Y0 /I2");
    const std::string window = focus_player(x);
    ASSERT_FALSE(window.empty()) << player.err();
    const Geometry g = geometry(x, window);
    press(x, window, "f", 800);
    Geometry full = geometry(x, window);
    EXPECT_EQ(full.width, kScreenW);
    EXPECT_EQ(full.height, kScreenH);
    std::vector<uint8_t> shot = x.screenshot("full-screen");
    // 64x48 fills 800x600 exactly: no black column at the sides.
    EXPECT_LT(count_colour(shot, 0, 0, 4, kScreenH, 0x000000), kScreenH) << "the picture reaches the edge";
    xdotool(x, "mousemove --window " + window + " 100 100 click --repeat 2 --delay 80 1");
    pause_ms(800);
    Geometry back = geometry(x, window);
    EXPECT_EQ(back.width, g.width) << "the double click brings the window back";
    EXPECT_EQ(back.height, g.height);

    xdotool(x, "windowsize " + window + " 400 150");
    pause_ms(800);
    const Geometry wide = geometry(x, window);
    ASSERT_EQ(wide.width, 400);
    ASSERT_EQ(wide.height, 150);
    shot = x.screenshot("resized");
    // A 200x150 picture centred: black bars of 100 on either side.
    EXPECT_EQ(count_colour(shot, wide.x + 2, wide.y, 96, 150, 0x000000), 96 * 150) << "left bar";
    EXPECT_EQ(count_colour(shot, wide.x + 302, wide.y, 96, 150, 0x000000), 96 * 150) << "right bar";
    EXPECT_LT(count_colour(shot, wide.x + 110, wide.y + 10, 180, 100, 0x000000), 180 * 100 / 2) << "the picture";
}

// A video larger than the screen opens in a window that fits the work area,
// the picture scaled with its aspect kept; so does /W-1 /H-1 with a caption.
TEST_F(KivoplayX11, OversizedVideoFitsTheScreen)
{
    const XServer& x = this->x();
    const std::string big = dir_.file("big.kiv");
    ASSERT_EQ(run_tool("encode -q --synthetic bars --size 1024x768 --frames 20 -o " + big).exit_code, 0);
    for (const char* switches : {"", "/W-1 /H-1"}) {
        SCOPED_TRACE(switches);
        Player player(x, "\"" + big + "\" /L " + switches);
        const std::string window = player_window(x);
        ASSERT_FALSE(window.empty()) << player.err();
        pause_ms(1200);
        // xwininfo: xdotool counts a framed window's offset twice.
        Geometry g;
        if (FILE* f = popen(("DISPLAY=" + x.display() + " xwininfo -id " + window).c_str(), "r")) {
            char line[256];
            while (fgets(line, sizeof line, f)) {
                std::sscanf(line, " Absolute upper-left X: %d", &g.x);
                std::sscanf(line, " Absolute upper-left Y: %d", &g.y);
                std::sscanf(line, " Width: %d", &g.width);
                std::sscanf(line, " Height: %d", &g.height);
            }
            pclose(f);
        }
        EXPECT_GE(g.x, 0);
        EXPECT_GE(g.y, 0);
        EXPECT_LE(g.x + g.width, kScreenW);
        EXPECT_LE(g.y + g.height, kScreenH);
        EXPECT_NEAR(g.width * 3, g.height * 4, 12) << g.width << "x" << g.height << ": the aspect is kept";
    }
}

} // namespace
