// Message boxes: a caption, a text and one or two buttons, shown modally
// (the call returns when the user answered). Where no box can be shown (no
// display, a headless video driver), the call returns at once with
// PLAT_BOX_NOT_SHOWN: callers that must reach the user also print the text.
// Main thread only.
#pragma once

enum PlatBoxKind : int {
    PLAT_BOX_INFORMATION = 0, // an OK button
    PLAT_BOX_ERROR = 1,       // an OK button
    PLAT_BOX_QUESTION = 2,    // Yes and No buttons, No the default
};

enum PlatBoxAnswer : int {
    PLAT_BOX_NOT_SHOWN = 0,
    PLAT_BOX_OK = 1,
    PLAT_BOX_YES = 2,
    PLAT_BOX_NO = 3, // also a box closed without an answer
};

PlatBoxAnswer plat_message_box(const char* caption, const char* text, PlatBoxKind kind);
// 1 when boxes (and windows) can be shown to a user.
int plat_display_present();
