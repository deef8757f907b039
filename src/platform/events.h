// The event pump: what the player's window tells the program, as plain
// records taken one at a time without waiting (the player's loop polls
// between frames and sleeps on its own).
//
// Contract for every platform:
// - plat_message_poll never blocks; it returns 0 when nothing is waiting.
// - PLAT_MSG_CHAR carries a character code as typed: 13 for Enter (also
//   the keypad's), 27 for Esc, 32 for the space bar, 46 for "." (also the
//   keypad's); other printable keys give their code, with auto-repeat.
// - PLAT_MSG_FOCUS_GAINED / _LOST: the window got or lost the keyboard
//   focus. A headless video driver has no focus changes: its window counts
//   as focused once shown (one FOCUS_GAINED after the first PAINT).
// - PLAT_MSG_PAINT: (part of) the window must be drawn again, also when it
//   is first shown.
// - PLAT_MSG_BUTTON_UP: the left mouse button was released over the window
//   at (x, y) of the client area.
// - PLAT_MSG_CLOSE: the user asked to close the window (title bar, window
//   manager, system menu). The window still exists.
// - PLAT_MSG_MOVED: the window was moved by the user or the window manager;
//   (x, y) is the new top-left corner of the window rectangle.
// Main thread only (the thread that created the window).
#pragma once
#include <cstdint>

struct PlatWindow;

enum PlatMessageKind : int {
    PLAT_MSG_CHAR = 1,
    PLAT_MSG_FOCUS_GAINED,
    PLAT_MSG_FOCUS_LOST,
    PLAT_MSG_PAINT,
    PLAT_MSG_BUTTON_UP,
    PLAT_MSG_CLOSE,
    PLAT_MSG_MOVED,
};

struct PlatMessage {
    PlatMessageKind kind;
    PlatWindow* window; // the window concerned; null when it is already gone
    uint32_t character; // PLAT_MSG_CHAR
    int32_t x, y;       // PLAT_MSG_BUTTON_UP, PLAT_MSG_MOVED
};

// Takes the next message; 1 with *out filled, 0 when none is waiting.
int plat_message_poll(PlatMessage* out);
