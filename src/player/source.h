// The three ways a name on the command line reaches a video:
//   ":N"          the video appended to the player's own executable, N bytes in
//   "name|N"      a video N bytes into another file
//   anything else a file name (".kiv" appended when it has no extension)
// The first two open the file themselves and hand the stream an open file
// positioned at the video; the caller owns that file and closes it after the
// stream.
#pragma once
#include "platform/file.h"
#include "player/options.h"

struct VideoStream;

enum SourceResult : int {
    SOURCE_OPENED = 0,
    SOURCE_FAILED = 1, // *error holds the text to show
    SOURCE_QUIT = 2,   // the user chose to look for a new version
};

// Loads the core's one-shot overrides from the options (before every open).
void player_load_overrides(const PlayerOptions& options);
// Opens a name by its form. Before a form 2 or 3 open, version_check runs
// when it is set and returns 1 for "quit".
SourceResult player_open_source(const char* name, const PlayerOptions& options, VideoStream** stream,
                                PlatFile* handle, const char** error, int (*version_check)());
// The built-in line's area in this program's image (CMD_BUILTIN_SIZE
// characters, "~" filler after the line).
const char* player_builtin_area();
