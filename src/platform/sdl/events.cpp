/*
 * Turns SDL events into PlatMessage values, handed out one per call to plat_message_poll. Each
 * poll first drains a small FIFO of messages made up here, then pulls SDL events and passes each
 * through translate, skipping any it rejects. When a window is shown under the offscreen or dummy
 * video driver, a focus-gained message is queued, and it follows the paint message on a later
 * poll. A dropped file's path is copied into a file-level string that the message points into.
 */
#include "platform/events.h"

#include "platform/sdl/video.h"
#include "platform/window.h"

#include <cstring>
#include <string>

namespace {

// Messages made up here (the headless focus) wait their turn in this queue.
constexpr int kPending = 8;
PlatMessage g_pending[kPending];
int g_pending_count = 0;

void push_pending(const PlatMessage& m)
{
    // Once the queue holds kPending messages, any further message is dropped without notice.
    if (g_pending_count < kPending)
        g_pending[g_pending_count++] = m;
}

bool headless()
{
    const char* name = SDL_GetCurrentVideoDriver();
    // A null driver name counts as not headless.
    return name && (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0);
}

uint32_t key_character(const SDL_Keysym& key)
{
    // Enter on either keyboard gives 13 and the keypad period gives '.', whatever modifiers are
    // held.
    switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 13;
    case SDLK_KP_PERIOD:
        return '.';
    default:
        break;
    }
    // Other keycodes from 1 to 127 pass through only with no Ctrl, Alt or GUI held, so Ctrl+C
    // gives 0 and translate drops the event.
    if (key.sym > 0 && key.sym < 128 && !(key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)))
        return static_cast<uint32_t>(key.sym);
    return 0;
}

uint32_t key_code(const SDL_Keysym& key)
{
    // Any of these modifiers leaves every named key unmapped, so the event falls through to
    // key_character.
    if (key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI))
        return PLAT_KEY_NONE;
    switch (key.sym) {
    case SDLK_LEFT:
        return PLAT_KEY_LEFT;
    case SDLK_RIGHT:
        return PLAT_KEY_RIGHT;
    case SDLK_UP:
        return PLAT_KEY_UP;
    case SDLK_DOWN:
        return PLAT_KEY_DOWN;
    case SDLK_PAGEUP:
        return PLAT_KEY_PAGE_UP;
    case SDLK_PAGEDOWN:
        return PLAT_KEY_PAGE_DOWN;
    case SDLK_HOME:
        return PLAT_KEY_HOME;
    case SDLK_KP_MINUS:
        return PLAT_KEY_PAD_MINUS;
    case SDLK_KP_PLUS:
        return PLAT_KEY_PAD_PLUS;
    default:
        return PLAT_KEY_NONE;
    }
}

// The name of the last dropped file, kept until the next poll.
std::string g_dropped;

// Turns one SDL event into a message; false for events the player ignores.
bool translate(const SDL_Event& e, PlatMessage* out)
{
    // Zeroing means every field a case leaves unset reads as zero or null (path, character, x, y).
    std::memset(out, 0, sizeof *out);
    switch (e.type) {
    case SDL_KEYDOWN:
        out->window = plat_window_from_id(e.key.windowID);
        out->key = key_code(e.key.keysym);
        // Named keys take precedence; a key that is neither named nor a character gives a CHAR
        // message with character 0, and the event is rejected.
        if (out->key != PLAT_KEY_NONE) {
            out->kind = PLAT_MSG_KEY;
            return true;
        }
        out->character = key_character(e.key.keysym);
        out->kind = PLAT_MSG_CHAR;
        return out->character != 0;
    case SDL_MOUSEBUTTONDOWN:
        // Only left-button double clicks pass: a single click has clicks 1 and a triple click has
        // clicks 3, so both are dropped.
        if (e.button.button != SDL_BUTTON_LEFT || e.button.clicks != 2)
            return false;
        out->kind = PLAT_MSG_DOUBLE_CLICK;
        out->window = plat_window_from_id(e.button.windowID);
        out->x = e.button.x;
        out->y = e.button.y;
        return true;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT)
            return false;
        out->kind = PLAT_MSG_BUTTON_UP;
        out->window = plat_window_from_id(e.button.windowID);
        out->x = e.button.x;
        out->y = e.button.y;
        return true;
    case SDL_DROPFILE:
        if (!e.drop.file)
            return false;
        // The copy is made before SDL_free releases SDL's string; path stays valid until the next
        // drop overwrites g_dropped.
        g_dropped = e.drop.file;
        SDL_free(e.drop.file);
        out->kind = PLAT_MSG_DROP;
        out->window = plat_window_from_id(e.drop.windowID);
        out->path = g_dropped.c_str();
        return true;
    case SDL_QUIT:
        out->kind = PLAT_MSG_CLOSE;
        return true;
    case SDL_WINDOWEVENT:
        out->window = plat_window_from_id(e.window.windowID);
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out->kind = PLAT_MSG_FOCUS_GAINED;
            return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out->kind = PLAT_MSG_FOCUS_LOST;
            return true;
        case SDL_WINDOWEVENT_SHOWN:
            if (headless()) {
                PlatMessage focus{};
                focus.kind = PLAT_MSG_FOCUS_GAINED;
                focus.window = out->window;
                push_pending(focus);
            }
            out->kind = PLAT_MSG_PAINT;
            return true;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
            out->kind = PLAT_MSG_PAINT;
            return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out->kind = PLAT_MSG_RESIZED;
            out->x = e.window.data1;
            out->y = e.window.data2;
            return true;
        case SDL_WINDOWEVENT_CLOSE:
            out->kind = PLAT_MSG_CLOSE;
            return true;
        case SDL_WINDOWEVENT_MOVED:
            out->kind = PLAT_MSG_MOVED;
            // A known window reports its position from plat_window_rect; an unknown one uses the
            // event's data.
            if (out->window) {
                PlatRect r;
                plat_window_rect(out->window, &r);
                out->x = r.x;
                out->y = r.y;
            } else {
                out->x = e.window.data1;
                out->y = e.window.data2;
            }
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

} // namespace

int plat_message_poll(PlatMessage* out)
{
    // Without the video subsystem this returns 0 and leaves the pending queue untouched.
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return 0;
    for (;;) {
        if (g_pending_count > 0) {
            *out = g_pending[0];
            // The count is decremented first, so only the remaining entries move down; with 3
            // pending, entry 0 is returned and 2 are shifted.
            std::memmove(g_pending, g_pending + 1, sizeof g_pending[0] * static_cast<size_t>(--g_pending_count));
            return 1;
        }
        SDL_Event e;
        if (!SDL_PollEvent(&e))
            return 0;
        // Rejected events keep the loop going until one translates or SDL's queue is empty.
        if (translate(e, out))
            return 1;
    }
}
