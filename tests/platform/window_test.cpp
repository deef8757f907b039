// The platform window on the headless driver: ids, geometry, visibility.
#include "platform/window.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

#if !defined(_WIN32)
// SDL's headless driver: its windows have no frame.
struct Headless : testing::Environment {
    void SetUp() override { setenv("SDL_VIDEODRIVER", "offscreen", 1); }
};
const auto* const kHeadless = testing::AddGlobalTestEnvironment(new Headless);
#endif

} // namespace

TEST(Window, IdsFindTheWindowUntilItIsDestroyed)
{
    PlatWindow* a = plat_window_create("a", PLAT_WINDOW_NORMAL, 0, 0);
#if defined(_WIN32)
    // Windows nests windows: a parent handle that names no window makes the
    // creation fail (the player then says so and ends).
    EXPECT_EQ(plat_window_create("b", PLAT_WINDOW_NOTHING, 0, 12345), nullptr);
    const uintptr_t parent = 0;
#else
    // Ignored where windows cannot nest.
    const uintptr_t parent = 12345;
#endif
    PlatWindow* b = plat_window_create("b", PLAT_WINDOW_NOTHING, PLAT_WINDOW_TOPMOST | PLAT_WINDOW_BLANK_CURSOR, parent);
    ASSERT_TRUE(a && b);
    uint32_t ida = plat_window_id(a), idb = plat_window_id(b);
    EXPECT_NE(ida, idb);
    EXPECT_EQ(plat_window_from_id(ida), a);
    EXPECT_EQ(plat_window_from_id(idb), b);
    plat_window_destroy(b);
    EXPECT_EQ(plat_window_from_id(idb), nullptr);
    EXPECT_EQ(plat_window_from_id(0), nullptr);
    plat_window_destroy(a);
    plat_window_destroy(nullptr);
}

TEST(Window, RectanglesVisibilityAndScreen)
{
    PlatWindow* w = plat_window_create("Kivo Video Player", PLAT_WINDOW_NORMAL, 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(plat_window_visible(w), 0);
    plat_window_set_rect(w, 40, 30, 320, 240);
    PlatRect outer, client;
    plat_window_rect(w, &outer);
    plat_window_client_rect(w, &client);
    EXPECT_EQ(outer.x, 40);
    EXPECT_EQ(outer.y, 30);
    EXPECT_EQ(outer.width, 320);
    EXPECT_EQ(outer.height, 240);
    // The client area lies inside the frame, which moves with the window.
    // Headless there is no frame: the client area is the window rectangle.
    const int frame_x = client.x - outer.x, frame_y = client.y - outer.y;
#if defined(_WIN32)
    EXPECT_GT(frame_y, 0) << "a caption";
    EXPECT_LT(client.width, 320);
#else
    EXPECT_EQ(frame_x, 0);
    EXPECT_EQ(client.width, 320);
#endif
    plat_window_set_client_size(w, 100, 0);
    plat_window_move(w, 5, 6);
    plat_window_client_rect(w, &client);
    EXPECT_EQ(client.x, 5 + frame_x);
    EXPECT_EQ(client.y, 6 + frame_y);
    EXPECT_EQ(client.width, 100);
    EXPECT_EQ(client.height, 1);
    plat_window_show(w, 1);
    EXPECT_EQ(plat_window_visible(w), 1);
    EXPECT_EQ(plat_window_minimised(w), 0);
    plat_window_show(w, 0);
    EXPECT_EQ(plat_window_visible(w), 0);

    PlatScreenInfo screen;
    ASSERT_EQ(plat_screen_info(&screen), 1);
    EXPECT_GT(screen.width, 0);
    EXPECT_GT(screen.height, 0);
    EXPECT_TRUE(screen.depth == 8 || screen.depth == 16 || screen.depth == 24 || screen.depth == 32) << screen.depth;
    plat_window_destroy(w);
}
