#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vocarra {

// Everything a clipboard held, as its own system names it: each format with its bytes.
// The typist keeps it only to hand it back; an empty list is an empty clipboard.
struct ClipboardContents {
    struct Format {
        std::string name;  // "text/plain", "image/png", "text/uri-list", ...
        std::string data;  // the bytes, as the clipboard gave them
        bool operator==(const Format&) const = default;
    };
    std::vector<Format> formats;

    bool operator==(const ClipboardContents&) const = default;

    // A clipboard holding just a text (nothing at all for an empty text).
    static ClipboardContents of_text(const std::string& text) {
        ClipboardContents c;
        if (!text.empty()) {
            c.formats.push_back({"text/plain", text});
        }
        return c;
    }
    // The plain text among the formats; an empty text when there is none.
    std::string text() const {
        for (const Format& f : formats) {
            if (f.name == "text/plain") {
                return f.data;
            }
        }
        return {};
    }
};

// The selections a text can be pasted from. CLIPBOARD is what a copy fills; X11 also has
// PRIMARY, the text last selected, which some terminals paste (xterm's shift+insert).
enum class Selection { clipboard, primary };

// Which selections an offer takes.
enum class OfferOn { clipboard, clipboard_and_primary };

// The system clipboard.
class Clipboard {
  public:
    virtual ~Clipboard() = default;
    virtual std::optional<std::string> read() = 0;    // nullopt or throw: could not read
    virtual void write(const std::string& text) = 0;  // throws on failure

    // Every format the clipboard holds, so that `restore` can put all of it back, not only
    // its text. nullopt or throw: could not read. A clipboard that knows only text saves
    // that.
    virtual std::optional<ClipboardContents> save() {
        std::optional<std::string> text = read();
        if (!text) {
            return std::nullopt;
        }
        return ClipboardContents::of_text(*text);
    }
    // Puts saved contents back, as the one owner of all their formats. Throws on failure.
    virtual void restore(const ClipboardContents& contents) { write(contents.text()); }

    // The same for the PRIMARY selection, where the system has one (X11): every format it
    // holds (nullopt: none there, or could not read), and putting them back.
    virtual std::optional<ClipboardContents> save_primary() { return std::nullopt; }
    virtual void restore_primary(const ClipboardContents& contents) { (void)contents; }
};

// What a paste's target did with the offered text.
enum class PasteRead {
    read,         // the focused application read it
    not_read,     // it did not, within the wait (or the clipboard was taken over)
    cannot_tell,  // the owner can no longer see reads of it (Windows renders a text once)
};

// One text offered on the clipboard by a ClipboardOwner, and what became of it.
class PasteWatch {
  public:
    virtual ~PasteWatch() = default;
    // Reads count from now on. Called just before the paste keys go out, so that a clipboard
    // manager fetching every new clipboard content does not pass for the paste's target.
    virtual void arm() = 0;
    // Waits until the focused application has read the text since `arm`, at most `limit`.
    virtual PasteRead wait_for_read(std::chrono::milliseconds limit) = 0;
    // False once another owner has taken that selection (a copy or a new selection by the
    // user, say), and for a selection the offer never took.
    virtual bool still_offered(Selection which) = 0;
};

// Serves a text on the clipboard itself, and so sees who reads it: on X11 the owner of the
// CLIPBOARD selection answers each reader's request; on Windows delayed rendering asks
// the owner for the data when a reader opens it. While offered, the text carries the hints
// that tell clipboard managers to keep no copy of it (a dictation is not the user's copy).
class ClipboardOwner {
  public:
    virtual ~ClipboardOwner() = default;
    // Takes the clipboard with `text`, and PRIMARY as well when asked and the system has one
    // (a read of either counts). The text stays offered, also after the watch is gone, until
    // another owner takes that selection. Throws when the clipboard could not be taken.
    virtual std::unique_ptr<PasteWatch> offer(const std::string& text, OfferOn on) = 0;
};

// Asked on the typist's thread once the focused application has read a paste, never for a
// paste it was not seen to read, with that window's classes: the keys to send to it then
// ("return"), none when empty. It must not block.
using AfterConfirmed = std::function<std::string(const std::vector<std::string>& window_classes)>;

// A paste that failed before its keys had gone out (or while they went), and whether it
// left the dictated text on the clipboard, for a paste by hand. An error of any other type
// from a typist says nothing of the clipboard, so it counts as not left there.
class PasteError : public std::runtime_error {
  public:
    PasteError(const std::string& why, bool text_on_clipboard)
        : std::runtime_error(why), text_on_clipboard_(text_on_clipboard) {}
    bool text_on_clipboard() const { return text_on_clipboard_; }

  private:
    bool text_on_clipboard_;
};

// Puts a dictated text into the focused application.
class Typist {
  public:
    virtual ~Typist() = default;
    // Returns once the paste is sent; errors of writing the clipboard or sending the
    // keys reach the caller (as a PasteError where the typist can tell whether the text was
    // left on the clipboard).
    virtual void type_into_active_app(const std::string& text) = 0;
    // The same, then the keys `after` names once the paste is confirmed, sent to the same
    // window before the next paste. A typist that cannot see the read sends nothing after.
    virtual void type_then(const std::string& text, AfterConfirmed after) {
        (void)after;
        type_into_active_app(text);
    }
    // Called, from a thread of the typist's own, for a paste that its target was never seen
    // to read: the text was left on the clipboard. Set before the first paste.
    virtual void on_paste_not_landed(std::function<void()> handler) { (void)handler; }
};

}  // namespace vocarra
