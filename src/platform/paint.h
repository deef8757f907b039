// Painting in the window outside the picture: clearing to black and a line
// of text (the player's statistics band). Both draw into the same client
// area the display layer presents the picture into, and show at once.
// Main thread only.
#pragma once
#include <cstdint>

struct PlatWindow;
struct PlatRect;

// Fills a rectangle of the client area (client coordinates; null: all of
// it) with black.
void plat_paint_black(PlatWindow* window, const PlatRect* area);
// Fills a rectangle of the client area with a colour (0xRRGGBB) and shows it.
void plat_paint_fill(PlatWindow* window, const PlatRect& area, uint32_t colour);
// The size in pixels of a line of text in the band's font. Returns 0 (and a
// rough estimate) when no font could be loaded.
int plat_text_measure(const char* text, int* width, int* height);
// Fills the band (client coordinates) with background and draws the text in
// colour, centred horizontally at the band's top. Colours are 0xRRGGBB.
void plat_paint_text(PlatWindow* window, const PlatRect& band, const char* text, uint32_t colour,
                     uint32_t background);
