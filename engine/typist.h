#pragma once

#include <optional>
#include <string>

namespace vocarra {

// The system clipboard, text only.
class Clipboard {
  public:
    virtual ~Clipboard() = default;
    virtual std::optional<std::string> read() = 0;    // nullopt or throw: could not read
    virtual void write(const std::string& text) = 0;  // throws on failure
};

// Synthetic key input into whichever window has the focus.
class KeySender {
  public:
    virtual ~KeySender() = default;
    virtual void send(const std::string& chord) = 0;  // "ctrl+v"; throws on failure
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
