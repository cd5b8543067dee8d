#pragma once

#include <optional>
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
};

// Synthetic key input into whichever window has the focus.
class KeySender {
  public:
    virtual ~KeySender() = default;
    virtual void send(const std::string& chord) = 0;  // "ctrl+v"; throws on failure
    // The names the focused window's program is known by (on X11 both parts of its
    // WM_CLASS; on Windows its window class and its program's file name without ".exe"),
    // so the paste can use the keys that window takes. Empty when unknown.
    virtual std::vector<std::string> focused_window_classes() { return {}; }
};

// Puts a dictated text into the focused application.
class Typist {
  public:
    virtual ~Typist() = default;
    // Returns once the paste is sent; errors of writing the clipboard or sending the
    // keys reach the caller.
    virtual void type_into_active_app(const std::string& text) = 0;
};

}  // namespace vocarra
