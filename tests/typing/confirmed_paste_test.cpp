// The typist with a clipboard owner: the old clipboard comes back once the focused
// application has read the dictated text, and a paste nobody read is left on the clipboard
// and reported.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/typing/clipboard_typist.h"
#include "engine/typing/offer_ledger.h"
#include "tests/support/log_capture.h"
#include "tests/support/restore_tracker.h"
#include "tests/typing/typing_fakes.h"

namespace vocarra {
namespace {

using namespace std::chrono_literals;
using test::FakeClipboard;
using test::FakeKeys;
using test::RestoreTracker;

// An owner on the backends' own ledger, whose readers the test plays: the focused
// application, a clipboard manager, or the user copying something else.
class ScriptedOwner final : public ClipboardOwner {
  public:
    explicit ScriptedOwner(FakeClipboard& clipboard) : clipboard_(clipboard) {}

    std::unique_ptr<PasteWatch> offer(const std::string& text, OfferOn on) override {
        if (fail) {
            throw std::runtime_error("no X display");
        }
        offer_ = ledger_->begin(on);
        clipboard_.copy(text);  // the text is what the clipboard now serves
        if (on == OfferOn::clipboard_and_primary) {
            clipboard_.select(text);
        }
        if (on_offer) {
            on_offer(*this);
        }
        return ledger_->watch(offer_);
    }

    void read_by_focused_app() { ledger_->note_read(offer_, true); }
    void read_by_manager() { ledger_->note_read(offer_, false); }
    void user_copies(const std::string& text) {
        clipboard_.copy(text);
        ledger_->note_lost();
    }
    void user_selects(const std::string& text) {
        clipboard_.select(text);
        ledger_->note_lost(Selection::primary);
    }
    void cannot_see_reads() { ledger_->note_blind(); }

    bool fail = false;
    std::function<void(ScriptedOwner&)> on_offer;  // readers before the paste keys

  private:
    FakeClipboard& clipboard_;
    std::shared_ptr<OfferLedger> ledger_ = std::make_shared<OfferLedger>();
    std::uint64_t offer_ = 0;
};

struct OwnerRig {
    std::shared_ptr<RestoreTracker> restores = std::make_shared<RestoreTracker>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>("old text");
    std::shared_ptr<FakeKeys> keys = std::make_shared<FakeKeys>(*clipboard);
    std::shared_ptr<ScriptedOwner> owner = std::make_shared<ScriptedOwner>(*clipboard);
    std::unique_ptr<ClipboardTypist> typist;
    std::atomic<int> not_landed{0};

    explicit OwnerRig(TypingDelays delays) {
        typist = std::make_unique<ClipboardTypist>(clipboard, keys, delays, restores->starter(),
                                                   PasteKeysSource{}, owner);
        typist->on_paste_not_landed([this] { ++not_landed; });
    }
};

// Fixed delays far beyond the test's own limit: whatever ends in time did not wait for them.
constexpr auto NEVER = std::chrono::hours(1);

TEST(ConfirmedPaste, TheOldClipboardComesBackOnlyAfterTheFocusedApplicationsRead) {
    struct Case {
        std::string name;
        std::function<void(ScriptedOwner&)> at_offer;  // before the paste keys
        std::function<void(ScriptedOwner&)> at_keys;   // the answer to the paste keys
        std::chrono::milliseconds restore;             // the fixed delay, when it applies
        std::string clipboard_after;
        int not_landed;
        std::string log_line;  // "" for none
        bool enter;            // the keys asked for after a confirmed paste went out
    };
    const auto nothing = [](ScriptedOwner&) {};
    const std::vector<Case> cases = {
        {"the focused application reads", nothing,
         [](ScriptedOwner& o) { o.read_by_focused_app(); }, NEVER, "old text", 0, "", true},
        {"only a clipboard manager reads", nothing, [](ScriptedOwner& o) { o.read_by_manager(); },
         NEVER, "dictated", 1, "Paste not confirmed", false},
        {"a read before the paste keys does not count",
         [](ScriptedOwner& o) { o.read_by_focused_app(); }, nothing, NEVER, "dictated", 1,
         "Paste not confirmed", false},
        {"nobody reads", nothing, nothing, NEVER, "dictated", 1, "Paste not confirmed", false},
        {"the user copies something else first", nothing,
         [](ScriptedOwner& o) { o.user_copies("user's copy"); }, NEVER, "user's copy", 0,
         "Paste not confirmed - the clipboard was taken over meanwhile", false},
        {"reads can no longer be seen: the fixed delay", nothing,
         [](ScriptedOwner& o) { o.cannot_see_reads(); }, 20ms, "old text", 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnerRig rig({1ms, c.restore, 300ms});
        rig.owner->on_offer = c.at_offer;
        rig.keys->after_send = [&rig, &c] { c.at_keys(*rig.owner); };
        test::LogCapture captured;

        rig.keys->focus({"zenity", "Zenity"});
        std::vector<std::string> asked_for;  // the window classes the keys after were asked for
        rig.typist->type_then("dictated", [&](const std::vector<std::string>& classes) {
            asked_for = classes;
            return std::string("return");
        });
        ASSERT_TRUE(rig.restores->wait_ended(1)) << "the paste's finish did not end";

        std::vector<std::string> sent = {"ctrl+v -> dictated"};
        if (c.enter) {
            sent.push_back("return -> dictated");  // before the old clipboard comes back
        }
        EXPECT_EQ(rig.keys->sent(), sent);
        const std::vector<std::string> window = {"zenity", "Zenity"};
        EXPECT_EQ(asked_for, c.enter ? window : std::vector<std::string>{});
        EXPECT_EQ(rig.clipboard->text(), c.clipboard_after);
        EXPECT_EQ(rig.not_landed.load(), c.not_landed);
        if (c.log_line.empty()) {
            EXPECT_EQ(captured.text().find("Paste not confirmed"), std::string::npos);
        } else {
            EXPECT_TRUE(captured.has(c.log_line)) << captured.text();
        }
    }
}

// Enter goes only into the window the text was pasted into: a focus that moved meanwhile
// (the user clicked elsewhere, a dialog came up) gets no stray Enter.
TEST(ConfirmedPaste, TheKeysAfterThePasteGoOnlyToTheWindowPastedInto) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> pasted_into;
        std::optional<std::uint64_t> focused_at_enter;
        bool enter;
    };
    const std::vector<Case> cases = {
        {"the focus stays", 7, 7, true},
        {"the focus moved to another window", 7, 8, false},
        {"the focus went nowhere", 7, std::nullopt, false},
        {"windows cannot be told apart here", std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnerRig rig({1ms, NEVER, 300ms});
        rig.keys->after_send = [&rig] { rig.owner->read_by_focused_app(); };
        test::LogCapture captured;
        rig.keys->focus({"zenity", "Zenity"}, c.pasted_into);
        // Asked for the keys after the paste, the focus is where the case has it.
        rig.typist->type_then("dictated", [&rig, &c](const std::vector<std::string>& classes) {
            rig.keys->focus(classes, c.focused_at_enter);
            return std::string("return");
        });
        ASSERT_TRUE(rig.restores->wait_ended(1)) << "the paste's finish did not end";
        std::vector<std::string> sent = {"ctrl+v -> dictated"};
        if (c.enter) {
            sent.push_back("return -> dictated");
        } else {
            EXPECT_TRUE(captured.has("The focus moved after the paste: no return sent"))
                << captured.text();
        }
        EXPECT_EQ(rig.keys->sent(), sent);
        EXPECT_EQ(rig.clipboard->text(), "old text") << "the paste was read: the old one is back";
    }
}

// Keys that may paste PRIMARY (xterm's shift+insert) get the dictation there too, never
// the user's last selection, and the selection comes back like the clipboard: only while
// it still holds the dictation.
TEST(ConfirmedPaste, KeysThatMayPasteTheSelectionGetTheDictationThereToo) {
    struct Case {
        std::string name;
        std::vector<std::string> classes;               // the focused window's
        std::function<void(ScriptedOwner&)> meanwhile;  // before the target's read
        std::string sent;                               // the chord, with the clipboard then
        std::string primary_at_keys;
        std::string clipboard_after;
        std::string primary_after;
        int primary_restores;
    };
    const auto nothing = [](ScriptedOwner&) {};
    const std::vector<Case> cases = {
        {"xterm",
         {"xterm", "XTerm"},
         nothing,
         "shift+insert -> dictated",
         "dictated",
         "old text",
         "old selection",
         1},
        {"xterm, the user selects something new",
         {"xterm", "XTerm"},
         [](ScriptedOwner& o) { o.user_selects("new selection"); },
         "shift+insert -> dictated",
         "dictated",
         "old text",
         "new selection",
         0},
        {"xterm, the user copies something",
         {"xterm", "XTerm"},
         [](ScriptedOwner& o) { o.user_copies("user's copy"); },
         "shift+insert -> dictated",
         "dictated",
         "user's copy",
         "old selection",
         1},
        {"a window that pastes the clipboard",
         {"gedit", "Gedit"},
         nothing,
         "ctrl+v -> dictated",
         "old selection",
         "old text",
         "old selection",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnerRig rig({1ms, NEVER, NEVER, 1ms});
        rig.clipboard->select("old selection");
        rig.keys->focus(c.classes);
        rig.keys->after_send = [&rig, &c] {
            c.meanwhile(*rig.owner);
            rig.owner->read_by_focused_app();
        };

        rig.typist->type_into_active_app("dictated");
        ASSERT_TRUE(rig.restores->wait_ended(1)) << "the paste's finish did not end";

        EXPECT_EQ(rig.keys->sent(), std::vector<std::string>{c.sent});
        EXPECT_EQ(rig.keys->primaries(), std::vector<std::string>{c.primary_at_keys});
        EXPECT_EQ(rig.clipboard->text(), c.clipboard_after);
        EXPECT_EQ(rig.clipboard->primary(), c.primary_after);
        EXPECT_EQ(rig.clipboard->primary_restores(), c.primary_restores);
    }
}

TEST(ConfirmedPaste, AnOwnerThatCannotTakeTheClipboardFallsBackToTheTimedRestore) {
    OwnerRig rig({1ms, 20ms, NEVER});
    rig.owner->fail = true;
    test::LogCapture captured;

    rig.typist->type_into_active_app("dictated");
    ASSERT_TRUE(rig.restores->wait_ended(1)) << "the timed restore did not end";

    EXPECT_EQ(rig.keys->sent(), std::vector<std::string>{"ctrl+v -> dictated"});
    EXPECT_EQ(rig.clipboard->text(), "old text");
    EXPECT_EQ(rig.not_landed.load(), 0);
    EXPECT_TRUE(captured.has("Clipboard offer failed: no X display - pasting without confirmation"))
        << captured.text();
}

TEST(ConfirmedPaste, ALaterPasteWaitsForTheEarlierOnesOutcome) {
    OwnerRig rig({1ms, NEVER, 300ms});
    int pastes = 0;
    // The first paste is never read; the second is.
    rig.keys->after_send = [&] {
        if (++pastes == 2) {
            rig.owner->read_by_focused_app();
        }
    };
    rig.typist->type_into_active_app("first");
    rig.typist->type_into_active_app("second");
    ASSERT_TRUE(rig.restores->wait_ended(2)) << "the two pastes' finishes did not end";

    EXPECT_EQ(rig.keys->sent(), (std::vector<std::string>{"ctrl+v -> first", "ctrl+v -> second"}));
    // The unread first text was left for a paste by hand, so it is what the second paste
    // found on the clipboard and puts back.
    EXPECT_EQ(rig.clipboard->text(), "first");
    EXPECT_EQ(rig.not_landed.load(), 1);
}

}  // namespace
}  // namespace vocarra
