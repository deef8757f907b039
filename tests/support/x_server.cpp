#include "x_server.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Xvfb's own -displayfd only sees the lock files of this machine's /tmp,
// while X clients try the abstract socket of a number first, which servers
// of other sessions on the same network share: a number is free when
// neither exists.
bool display_in_use(int n)
{
    if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0)
        return true;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return true;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
    std::memcpy(addr.sun_path + 1, name.data(), name.size()); // abstract: leading 0 byte
    socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    bool used = connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    close(fd);
    return used;
}

pid_t spawn_quietly(const char* path, std::vector<std::string> args, const std::string& display)
{
    pid_t pid = fork();
    if (pid == 0) {
        // The server and its manager go with the test, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (!display.empty())
            setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(path, argv.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

} // namespace

XServer::XServer(int depth, int width, int height, bool window_manager) : width_(width), height_(height)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        return;
    int n = 20 + int(getpid() % 400);
    for (int tries = 0; tries < 200 && display_in_use(n); tries++)
        n++;
    const std::string number = ":" + std::to_string(n);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    server_ = spawn_quietly("/usr/bin/Xvfb", {"Xvfb", number, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, "");
    // Ready when its socket accepts connections (at most 10 s).
    for (int i = 0; i < 200; i++) {
        if (display_in_use(n)) {
            display_ = number;
            break;
        }
        if (waitpid(server_, nullptr, WNOHANG) == server_) {
            server_ = -1;
            return;
        }
        usleep(50000);
    }
    if (!display_.empty() && window_manager) {
        if (access("/usr/bin/openbox", X_OK) != 0) {
            display_.clear(); // the test needs a manager: skip it
            return;
        }
        manager_ = spawn_quietly("/usr/bin/openbox", {"openbox"}, display_);
        // Windows made before the manager runs stay unmanaged; give it time
        // to take the screen.
        usleep(700000);
    }
}

XServer::~XServer()
{
    stop(manager_);
    stop(server_);
}

std::vector<uint8_t> XServer::screenshot(const char* name) const
{
    std::string xwd = "xwd -silent -root -display " + display_;
    if (const char* dir = std::getenv("KIVO_SCREENSHOT_DIR")) {
        EXPECT_EQ(std::system((xwd + " | /usr/bin/convert xwd:- " + dir + "/" + name + ".png").c_str()), 0);
    }
    std::vector<uint8_t> rgb;
    FILE* p = popen((xwd + " | /usr/bin/convert xwd:- -depth 8 rgb:-").c_str(), "r");
    if (!p)
        return rgb;
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0)
        rgb.insert(rgb.end(), chunk, chunk + n);
    pclose(p);
    return rgb;
}
