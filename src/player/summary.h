// The playback summary of /S: the statistics of the last video (or of the one
// the user stopped with Esc) as the text of the summary box.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlaybackSummary;

// What the summary tells about the display: the blitting style's description
// and the screen as the blit buffer found it at its open.
struct SummaryDisplay {
    const char* style_name;
    uint32_t screen_width, screen_height, screen_depth;
};

constexpr size_t SUMMARY_TEXT_SIZE = 2048;

// Fills out (size bytes, SUMMARY_TEXT_SIZE is always enough) and returns 1;
// returns 0 and leaves out untouched when no frame was played (then no box is
// shown). A null display (no buffer left) reads as style "None" on a 0 x 0
// screen; a zero playback time or file-rate denominator gives 0 figures
// instead of a division by zero.
int summary_text(const PlaybackSummary& summary, const SummaryDisplay* display, char* out, size_t size);
// A duration in words: "1 minute 1 second", "0 milliseconds", ...
// out needs 40 bytes.
void summary_time(uint32_t ms, char* out, size_t size);
