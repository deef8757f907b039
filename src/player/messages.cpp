/*
 * Echoes every message to a terminal stream before showing the platform box, and logs each address
 * opened on standard error.
 */
#include "player/messages.h"

#include "platform/desktop.h"

#include <cstdio>
#include <cstring>

PlatBoxAnswer player_message(const char* caption, const char* text, PlatBoxKind kind, bool to_stdout)
{
    FILE* terminal = to_stdout ? stdout : stderr;
    std::fputs(text, terminal);
    // A final newline is added only when missing, empty text included.
    if (!*text || text[std::strlen(text) - 1] != '\n')
        std::fputc('\n', terminal);
    std::fflush(terminal);
    return plat_message_box(caption, text, kind);
}

void player_open_address(const char* address)
{
    std::fprintf(stderr, "Opening %s\n", address);
    if (!plat_open_address(address))
        std::fprintf(stderr, "No program to open %s was found.\n", address);
}
