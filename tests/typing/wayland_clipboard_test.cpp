// The wlroots typing backend against a real compositor: the headless sway of
// `VOCARRA_SWAY=1 scripts/with-rigs.sh` (skips without it). Two connections play two
// programs: "theirs" owns or reads the clipboard as another program would, "ours" is the
// backend under test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "engine/typing/wayland/wayland_clipboard.h"
#include "engine/typing/wayland/wayland_keys.h"
#include "engine/typing/wayland/wayland_link.h"
#include "tests/support/wait_limit.h"

namespace vocarra {
namespace {

using namespace std::chrono_literals;

class WaylandClipboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("VOCARRA_TEST_WAYLAND_DISPLAY");
        if (!display || !*display) {
            GTEST_SKIP() << "needs the sway rig (VOCARRA_SWAY=1 scripts/with-rigs.sh)";
        }
        ::setenv("WAYLAND_DISPLAY", display, 1);
        ours_link = WaylandLink::connect();
        their_link = WaylandLink::connect();
        ::unsetenv("WAYLAND_DISPLAY");
        ASSERT_TRUE(ours_link && their_link) << "no connection to " << display;
        ASSERT_GE(ours_link->globals().data_control, 2u) << "sway offers data control v2";
        ours = std::make_unique<WaylandClipboard>(ours_link);
        theirs = std::make_unique<WaylandClipboard>(their_link);
    }

    // Waits until `clipboard` sees `expected` (another connection's change reaches it by an
    // event of its own).
    static bool sees(WaylandClipboard& clipboard, const ClipboardContents& expected,
                     Selection which = Selection::clipboard) {
        const auto end = std::chrono::steady_clock::now() + test::WAIT_LIMIT;
        while (std::chrono::steady_clock::now() < end) {
            const auto got =
                which == Selection::clipboard ? clipboard.save() : clipboard.save_primary();
            if (got && *got == expected) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::shared_ptr<WaylandLink> ours_link, their_link;
    std::unique_ptr<WaylandClipboard> ours, theirs;
};

ClipboardContents three_formats() {
    ClipboardContents c;
    c.formats.push_back({"text/plain;charset=utf-8", "a note \xc3\xa9\n"});
    c.formats.push_back({"text/html", "<b>a note</b>"});
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png += std::string(300000, '\x7f');  // more than one pipe's worth
    c.formats.push_back({"image/png", png});
    return c;
}

// Another program's clipboard of several formats is saved whole, and put back whole, so
// that program (or any other) reads what it had.
TEST_F(WaylandClipboardTest, EveryFormatIsSavedAndPutBack) {
    const ClipboardContents original = three_formats();
    theirs->restore(original);
    ASSERT_TRUE(sees(*ours, original)) << "our side sees their three formats";

    const std::optional<ClipboardContents> saved = ours->save();
    ours->write("the dictation");
    ASSERT_TRUE(sees(*theirs, offered_text("the dictation", false)));
    EXPECT_EQ(ours->read(), "the dictation");
    ASSERT_TRUE(saved);
    ours->restore(*saved);
    EXPECT_TRUE(sees(*theirs, original)) << "they read back every format as it was";

    // An empty clipboard comes back empty.
    ours->restore(ClipboardContents{});
    EXPECT_TRUE(sees(*theirs, ClipboardContents{}));
    EXPECT_EQ(theirs->read(), "");
}

TEST_F(WaylandClipboardTest, ThePrimarySelectionToo) {
    ClipboardContents selected = ClipboardContents::of_text("selected words");
    theirs->restore_primary(selected);
    ASSERT_TRUE(sees(*ours, selected, Selection::primary));
    ours->restore_primary(offered_text("x", false));
    ASSERT_TRUE(sees(*theirs, offered_text("x", false), Selection::primary));
    ours->restore_primary(selected);
    EXPECT_TRUE(sees(*theirs, selected, Selection::primary));
}

// The paste counts as read only when, after arm(), a reader asks for the text: reads
// before arm() (a clipboard manager copying each new clipboard) and reads of the hint
// for clipboard managers do not. Another owner ends the offer.
TEST_F(WaylandClipboardTest, AReadOfTheTextAfterArmConfirmsThePaste) {
    WaylandClipboardOwner owner(ours_link);
    std::unique_ptr<PasteWatch> watch = owner.offer("dictated", OfferOn::clipboard_and_primary);
    ASSERT_TRUE(sees(*theirs, offered_text("dictated", true)));  // a read before arm()
    watch->arm();
    EXPECT_EQ(watch->wait_for_read(200ms), PasteRead::not_read);

    SelectionPipes hint = their_link->receive(Selection::clipboard, {"x-kde-passwordManagerHint"});
    ASSERT_EQ(hint.pipes.size(), 1u);
    ::close(hint.pipes[0].fd);
    EXPECT_EQ(watch->wait_for_read(300ms), PasteRead::not_read) << "the hint is no paste";

    EXPECT_EQ(theirs->read(), "dictated");
    EXPECT_EQ(watch->wait_for_read(test::WAIT_LIMIT), PasteRead::read);
    EXPECT_TRUE(watch->still_offered(Selection::clipboard));
    EXPECT_TRUE(watch->still_offered(Selection::primary));

    theirs->write("the user's copy");
    const auto end = std::chrono::steady_clock::now() + test::WAIT_LIMIT;
    while (watch->still_offered(Selection::clipboard) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(watch->still_offered(Selection::clipboard));
    EXPECT_TRUE(watch->still_offered(Selection::primary));
}

// The keys of the paste chords exist in the virtual keyboard's map, the modifiers with
// their masks; a name no key carries is refused.
TEST_F(WaylandClipboardTest, ThePasteChordsKeysAreInTheKeyboardMap) {
    ASSERT_TRUE(ours_link->globals().virtual_keyboard);
    const std::string& keymap = ours_link->keymap_text();
    EXPECT_EQ(find_xkb_key(keymap, "v").code, 47u);  // KEY_V
    EXPECT_EQ(find_xkb_key(keymap, "insert").code, 110u);
    EXPECT_EQ(find_xkb_key(keymap, "ctrl").code, 29u);
    EXPECT_NE(find_xkb_key(keymap, "ctrl").mask, 0u);
    EXPECT_NE(find_xkb_key(keymap, "shift").mask, find_xkb_key(keymap, "ctrl").mask);
    EXPECT_THROW(find_xkb_key(keymap, "no such key"), KeyboardError);
    WaylandKeys keys(ours_link);
    EXPECT_THROW(keys.add_hotkey("ctrl+alt", [] {}), KeyboardError);
    EXPECT_NO_THROW(keys.send("ctrl+shift+v"));
}

}  // namespace
}  // namespace vocarra
