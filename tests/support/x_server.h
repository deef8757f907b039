// A private X server (Xvfb) for tests that need a real window: a free display
// number, a screen of the given size and depth, optionally a window manager
// (openbox) for what only a manager enforces (focus, borderless and
// always-on-top windows), and screenshots of the root window.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

class XServer {
public:
    XServer(int depth, int width, int height, bool window_manager = false);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", or "" when no server could be started (the test then skips).
    const std::string& display() const { return display_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The root window as 8-bit R, G, B triples (width x height); with
    // KIVO_SCREENSHOT_DIR set, also kept there as NAME.png.
    std::vector<uint8_t> screenshot(const char* name) const;

private:
    pid_t server_ = -1, manager_ = -1;
    std::string display_;
    int width_, height_;
};
