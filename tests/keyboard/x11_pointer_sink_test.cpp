// Pointer input on a private X server through XTest, and the fallback when
// there is no X11 display.
#include "keyboard/x11/x11_pointer_sink.h"

#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace keyboard;
using namespace keyboardtest;

TEST(X11PointerSink, WithoutDisplayNothingIsInjected)
{
    const char* old = std::getenv("DISPLAY");
    const std::string saved = old ? old : "";
    unsetenv("DISPLAY");
    EXPECT_EQ(X11PointerSink::open(), nullptr);
    auto sink = makeDesktopPointerSink(true, {0, 0, 800, 600});
    ASSERT_NE(sink, nullptr);
    EXPECT_FALSE(sink->injects());
    EXPECT_EQ(sink->desktop(), (DesktopRect{0, 0, 800, 600}));
    sink->moveTo({5, 6});
    EXPECT_EQ(sink->position(), (PointerPos{5, 6}));
    // Not on X11 (offscreen, another platform): no X connection is tried.
    EXPECT_FALSE(makeDesktopPointerSink(false, {})->injects());
    if (old) setenv("DISPLAY", saved.c_str(), 1);
}

TEST(X11PointerSink, MovesThePointerOfAnXServer)
{
    if (!XvfbServer::installed()) GTEST_SKIP() << "Xvfb not installed";
    XvfbServer server(1280, 800);
    ASSERT_FALSE(server.display().empty());
    setenv("DISPLAY", server.display().c_str(), 1);
    auto sink = makeDesktopPointerSink(true, {0, 0, 1, 1});
    ASSERT_TRUE(sink->injects());
    EXPECT_EQ(sink->desktop(), (DesktopRect{0, 0, 1280, 800}));
    sink->moveTo({100, 200});
    EXPECT_EQ(sink->position(), (PointerPos{100, 200}));
    sink->moveTo({1279, 799});
    // A fresh connection sees where the pointer went.
    auto other = X11PointerSink::open();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->position(), (PointerPos{1279, 799}));
    // Buttons and wheel go through without error on a bare server.
    sink->button(PointerButton::Left, true);
    sink->button(PointerButton::Left, false);
    sink->wheel(120);
    sink->wheel(-240);
    EXPECT_EQ(other->position(), (PointerPos{1279, 799}));
    unsetenv("DISPLAY");
}
