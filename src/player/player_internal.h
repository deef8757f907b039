// The player's parts that share the Player record: the loop and files
// (player.cpp), the keys and the mouse (controls.cpp), the lines drawn over
// the picture (overlay.cpp) and the window's fitting to the picture and the
// screen (fitting.cpp). Main thread only, like everything in the player.
#pragma once
#include "player/player.h"

#include <cstddef>
#include <cstdint>

// ---- player.cpp: the window and the frame on show.
// No more frames: the window is going.
void player_destroy_window(Player* p);
// An error box (and its text on standard error).
void player_error_box(const char* text);
// A window paused before its first frame still shows that frame.
void player_show_first_frame(Player* p);
// Copies the frame on show into the buffer again, whole.
void player_redraw_frame(Player* p);

// ---- controls.cpp: what keys, clicks and dropped files do.
void player_on_char(Player* p, uint32_t c);
void player_on_key(Player* p, uint32_t key);
void player_on_drop(Player* p, const char* path);
// The tracks' driver volume from the player's volume and mute.
void player_apply_volume(Player* p);
void player_change_volume(Player* p, int step);
// Seeks by seconds from the frame on show, or to the start.
void player_seek_by(Player* p, int32_t seconds, bool to_start);
// Seeks by frames from the frame on show, or to the start.
void player_seek_frames(Player* p, int64_t frames, bool to_start);

// ---- overlay.cpp: the statistics line and the position line.
// The 1-based frame on show (1 before the first).
uint32_t player_shown_frame(const Player* p);
// Where a frame starts in the file's own time, in ms.
uint64_t player_frame_time_ms(const VideoStream* s, uint64_t frames);
// The narrowest statistics band, and the line's height.
int player_stats_band_width(int* text_height);
void player_draw_stats(Player* p);
void player_draw_position(Player* p);
// Shows the position line for a while.
void player_show_position(Player* p);

// ---- fitting.cpp: the window, the picture in it, full screen.
void player_on_moved(Player* p, int32_t x, int32_t y);
void player_fit_picture(Player* p, int client_width, int client_height);
void player_fit_work_area(Player* p);
void player_toggle_full_screen(Player* p);
// Room for the statistics band above the picture, then the window's place.
PlatRect player_place_window(Player* p, int width, int x, int y, int height, bool centred);
