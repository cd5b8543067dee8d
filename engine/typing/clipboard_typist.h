#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/platform/key_sender.h"
#include "engine/typing/paste_keys.h"
#include "engine/typist.h"

namespace vocarra {

struct TypingDelays {
    // Between writing the clipboard and sending ctrl+v, so the clipboard owner is settled.
    std::chrono::milliseconds settle{50};
    // Between the paste and putting the old clipboard contents back, when the clipboard
    // cannot tell when the target read the text.
    std::chrono::milliseconds restore{800};
    // The longest wait for the focused application to read an offered text after the paste
    // keys; a paste it never read did not land.
    std::chrono::milliseconds confirm{1500};
    // After the target's read, before the old contents go back: some terminals read the text
    // twice for one paste (a check for unsafe text, then the paste itself), and the second
    // read must find the dictation still there.
    std::chrono::milliseconds after_read{250};
};

// Runs a task on a thread of its own without waiting for it; throws when it could not
// start the task (which then never runs).
using TaskStarter = std::function<void(std::function<void()> task)>;

// The hand-set paste keys as they are now (read at each paste, so an edit counts).
using PasteKeysSource = std::function<PasteKeyOverrides()>;

// Starts the task on a detached std::thread.
void start_detached(std::function<void()> task);

// Types a dictation through the clipboard: saves everything the clipboard holds (every
// format: an image, files, rich text, not only text), writes the dictation, sends the paste keys of
// the focused window (paste_chord_for), and puts the saved contents back later on a short-lived
// thread of its own. Keys that may paste the PRIMARY selection (chord_may_paste_primary) get
// the dictation offered there too, so they never paste what the user last selected, and the
// selection the user had comes back the same way as the clipboard.
//
// With a ClipboardOwner the typist serves the text itself and sees the focused application
// read it: the saved contents go back `after_read` after it has, and a paste it has not read within
// `confirm` did not land — the text stays on the clipboard for a paste by hand, the log
// says "Paste not confirmed" and the not-landed handler is called. Without one, the saved
// contents go back after the fixed `restore` delay.
//
// A paste whose keys cannot be sent (no keyboard here, a desktop that did not allow typing)
// throws a PasteError saying the dictation is on the clipboard, and nothing is put back, so it
// stays there for a paste by hand. A failure to put it there reaches the caller as it was.
//
// The saved contents go back only while the clipboard (or the selection) still holds the
// dictated text, so a copy or a new selection the user makes in the meantime is kept. Pastes are
// serialised with their restores: a paste that comes while an earlier restore is pending waits for
// it, so each paste has the whole restore delay to be fetched by its application, and what the user
// had before is what comes back last. When no thread can be started for the restore, it happens
// before the paste returns, so the next paste never waits for it in vain.
class ClipboardTypist final : public Typist {
  public:
    ClipboardTypist(std::shared_ptr<Clipboard> clipboard, std::shared_ptr<KeySender> keys,
                    TypingDelays delays = {}, TaskStarter start_restore = start_detached,
                    PasteKeysSource paste_keys = {},
                    std::shared_ptr<ClipboardOwner> owner = nullptr);
    // A restore still pending does not happen.
    ~ClipboardTypist() override;
    ClipboardTypist(const ClipboardTypist&) = delete;
    ClipboardTypist& operator=(const ClipboardTypist&) = delete;

    void type_into_active_app(const std::string& text) override;
    // The keys `after` names go out after `after_read`, before the saved contents go back.
    void type_then(const std::string& text, AfterConfirmed after) override;
    void on_paste_not_landed(std::function<void()> handler) override;

  private:
    struct State;
    std::shared_ptr<State> state_;  // shared with the restore threads
};

}  // namespace vocarra
