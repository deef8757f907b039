// The player's body: the window, the list of names played one after another
// (each possibly several times, the whole list possibly several times), the
// loop that paces frames between window messages, the keys, focus and
// painting, the statistics band, the logo after the last video and the
// summary at the end.
//
// Everything runs on the main thread: the message handlers and the frame
// step share this state without locks because both run inside one loop.
#pragma once
#include "core/stream.h"
#include "platform/file.h"
#include "platform/window.h"
#include "player/options.h"

struct BlitBuffer;
struct PlatMessage;

struct Player {
    PlayerOptions options{};
    PlatWindow* window = nullptr;
    VideoStream* stream = nullptr;
    BlitBuffer* buffer = nullptr;
    BlitBuffer* previous_buffer = nullptr; // closed once the next file's buffer is open
    PlatFile exe_handle = PLAT_NO_FILE;    // the file a ":N" or "name|N" stream reads
    uint32_t user_paused = 0;              // 0, or all bits set after the space key paused
    int has_focus = 0;
    int end_request = 0;                   // 1 = finish the current file now, 2 = quit now
    int file_done = 0;
    int skip_request = 0;                  // "." finished the file: its sound stops with it
    int logo_mode = 0;
    int destroy_requested = 0;             // no more frames: the window is going
    int quit = 0;                          // the window is gone: the loop ends the program
    int cut_short = 0;                     // the current file ended before its last frame
    int first_frame_step = 0;              // a window paused from the start shows one frame
    int failed = 0;                        // a name could not be played whole: exit code 1 at the end
    int32_t list_loops = 1;                // passes over the name list still to play
    int no_black_paint = 1;                // a repaint does not clear the window first
    uint32_t copy_flags = 0;               // /A's bits, plus COPY_FULL after a repaint
    uint32_t logo_deadline = 0;
    PlatRect stats_band{};                 // client coordinates of the statistics line
    int32_t pos_x = 0, pos_y = 0;          // the picture's place in the client area
    uint32_t picture_width = 0, picture_height = 0; // the presentation size
    uint32_t base_width = 0, base_height = 0; // the presentation size the options asked for
    int placed_width = 0, placed_height = 0; // the client area as the player placed the window
    int placed_x = 0, placed_y = 0;        // and the picture in it
    uint32_t volume = 100;                 // percent, remembered in the profile
    int muted = 0;
    int full_screen = 0;
    uint32_t fit_check_until = 0;          // timer_ms until which the window is checked against the work area
    int drop_pending = 0;                  // dropped files wait to play: the current file ends
    size_t drop_at = 0;                    // where the next dropped name goes in names
    int fitted = 0;                        // the picture was shrunk to fit the screen's work area
    uint32_t position_until = 0;           // timer_ms when the position line goes; 0 = not shown
    int position_pinned = 0;               // "o": the position line stays until pressed again
    int32_t shown_frame = 0;               // the 1-based frame the buffer holds, 0 before the first
    uint32_t seeks = 0;                    // seeks made (each shows its frame as a played frame)
    uint32_t last_seek_ms = 0;             // what the last seek took, decoding included
    PlaybackSummary summary{};
    char names[CMD_LINE_SIZE] = "";        // names still to play
    char saved_names[CMD_LINE_SIZE] = "";  // the whole list, for list loops
    char name[CMD_LINE_SIZE] = "";
    int (*version_check)() = nullptr;      // run before opening a name or a "name|N"
};

// Plays the names left on the line with the parsed options; returns the
// process exit code (0 after a normal end, 1 after a failure).
int player_run(Player* p, const char* names);

// Called right after each frame of a video (not the logo) was presented,
// with its number; main thread; null unless a measurement sets it (the
// lip-sync bench records the time and the sound output's position).
extern void (*player_present_hook)(Player* p, uint32_t frame);
// Called at the end of each such frame's work, where the message loop takes
// its next message: a measurement that presses keys from here sees them
// handled in the order a user's would be.
extern void (*player_frame_done_hook)(Player* p, uint32_t frame);

// One message from the window (the window procedure).
void player_handle_message(Player* p, const PlatMessage& m);
// The per-frame step: decode, copy, present, count loops, statistics line.
void player_frame(Player* p);
// Starts the logo after the last video.
void player_show_logo(Player* p);

// The statistics line of /Q for the stream's recent frames.
void player_stats_text(const RecentStats& stats, char* out, size_t size);
