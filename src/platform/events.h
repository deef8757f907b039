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
// - PLAT_MSG_KEY: a key that types no character (arrows, Home, Page Up and
//   Down, the keypad's - and +), as a PlatKey in key, with auto-repeat.
// - PLAT_MSG_RESIZED: the client area has a new size (width x, height y),
//   from the user, the window manager or a full-screen switch.
// - PLAT_MSG_DROP: a file was dropped on the window; path holds its name
//   until the next poll. Several files dropped at once come one by one.
// - PLAT_MSG_DOUBLE_CLICK: the left button was pressed twice in quick
//   succession at (x, y) of the client area.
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
    PLAT_MSG_KEY,
    PLAT_MSG_DOUBLE_CLICK,
    PLAT_MSG_RESIZED,
    PLAT_MSG_DROP,
};

enum PlatKey : uint32_t {
    PLAT_KEY_NONE = 0,
    PLAT_KEY_LEFT,
    PLAT_KEY_RIGHT,
    PLAT_KEY_UP,
    PLAT_KEY_DOWN,
    PLAT_KEY_PAGE_UP,
    PLAT_KEY_PAGE_DOWN,
    PLAT_KEY_HOME,
    PLAT_KEY_PAD_MINUS,
    PLAT_KEY_PAD_PLUS,
};

struct PlatMessage {
    PlatMessageKind kind;
    PlatWindow* window; // the window concerned; null when it is already gone
    uint32_t character; // PLAT_MSG_CHAR
    int32_t x, y;       // PLAT_MSG_BUTTON_UP, PLAT_MSG_MOVED, PLAT_MSG_DOUBLE_CLICK
    uint32_t key;       // PLAT_MSG_KEY: a PlatKey
    const char* path;   // PLAT_MSG_DROP
};

// Takes the next message; 1 with *out filled, 0 when none is waiting.
int plat_message_poll(PlatMessage* out);
