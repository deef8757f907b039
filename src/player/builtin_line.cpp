// The built-in command line's area. `kivo selfplay` finds it by its tag in a
// copy of this program and writes ":OFFSET SWITCHES" into it, "~" filling the
// rest; the shipped player carries filler only. The array is writable data,
// so the compiler cannot fold its contents into the code that reads it.
#include "player/source.h"

#define KIVO_FILL16 "~~~~~~~~~~~~~~~~"
#define KIVO_FILL128 KIVO_FILL16 KIVO_FILL16 KIVO_FILL16 KIVO_FILL16 KIVO_FILL16 KIVO_FILL16 KIVO_FILL16 KIVO_FILL16

extern "C" {
// The tag is spelled out here only: a second copy of it anywhere in the
// image would make the area ambiguous.
[[gnu::used]] char kivo_builtin_area[CMD_BUILTIN_TAG_SIZE + CMD_BUILTIN_SIZE + 1] =
    "KivoBuiltInLine:" KIVO_FILL128 KIVO_FILL128 KIVO_FILL128 KIVO_FILL128;
}

static_assert(sizeof kivo_builtin_area == CMD_BUILTIN_TAG_SIZE + CMD_BUILTIN_SIZE + 1);

const char* player_builtin_area()
{
    return kivo_builtin_area + CMD_BUILTIN_TAG_SIZE;
}
