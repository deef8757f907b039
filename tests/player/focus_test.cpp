// Keyboard focus and the space-bar pause meet in the window procedure: a
// lost focus pauses, a regained one resumes only what the focus paused.
#include "clips.h"
#include "core/stream.h"
#include "platform/events.h"
#include "player/player.h"

#include <gtest/gtest.h>

namespace {

PlatMessage message(PlatMessageKind kind, uint32_t character = 0)
{
    PlatMessage m{};
    m.kind = kind;
    m.character = character;
    return m;
}

TEST(PlayerFocus, RegainingTheFocusKeepsASpaceBarPause)
{
    const EncodedClip clip = encode_clip(32, 32, 4, 4);
    const struct {
        const char* name;
        bool space_before;       // the user paused with space before the focus went
        bool keep_playing;       // /J: focus changes are ignored
        uint32_t paused_unfocused, paused_after;
    } cases[] = {
        {"focus only", false, false, 1, 0},
        {"space, then focus", true, false, 1, 1},
        {"space with /J", true, true, 1, 1},
        {"focus with /J", false, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryImage image{clip.file.data(), clip.file.size()};
        Player p;
        p.stream = stream_open(&image, OPEN_FROM_MEMORY);
        ASSERT_NE(p.stream, nullptr) << stream_error_text();
        p.options.keep_playing_unfocused = c.keep_playing ? 1 : 0;
        p.has_focus = 1;
        ASSERT_EQ(stream_do_frame(p.stream), 0);
        if (c.space_before)
            player_handle_message(&p, message(PLAT_MSG_CHAR, 32));
        player_handle_message(&p, message(PLAT_MSG_FOCUS_LOST));
        EXPECT_EQ(p.stream->paused, c.paused_unfocused);
        player_handle_message(&p, message(PLAT_MSG_FOCUS_GAINED));
        EXPECT_EQ(p.stream->paused, c.paused_after);
        if (c.space_before) {
            // Space again resumes.
            player_handle_message(&p, message(PLAT_MSG_CHAR, 32));
            EXPECT_EQ(p.stream->paused, 0u);
        }
        stream_close(p.stream);
    }
}

} // namespace
