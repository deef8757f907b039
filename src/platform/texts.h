// Words the player shows that name what the platform uses underneath: the
// blitting styles in the summary and the help, and the sound driver the /Z
// switch picks. Each platform names its own machinery, so a user never reads
// about interfaces their system does not have.
#pragma once

struct PlatTexts {
    // The summary's "Blitting style" for styles 1-10 (index 0 is "").
    const char* style_names[11];
    // The help's /Z line and /B lines, newline-terminated, in the help's
    // layout (switch, tab, text).
    const char* help_sound_switch;
    const char* help_style_switch;
};

const PlatTexts& plat_texts();
