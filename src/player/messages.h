// How the player reaches its user: every box's text also goes to the
// terminal (help, errors and questions to standard error, the summary to
// standard output), so the player can be used from scripts; without a
// display the terminal is the only output and nothing waits.
#pragma once
#include "platform/dialog.h"

// Prints the text, then shows the box. PLAT_BOX_NOT_SHOWN without a display
// (a question then counts as No).
PlatBoxAnswer player_message(const char* caption, const char* text, PlatBoxKind kind, bool to_stdout = false);
// Opens a web address; also prints it, so a user without a browser sees it.
void player_open_address(const char* address);
