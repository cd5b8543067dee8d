#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "engine/typist.h"

namespace vocarra {

// The clipboard of a session where the program can reach none: a Wayland desktop that offers
// other programs no clipboard of their own (no data-control protocol) and has no X server.
// Qt's Wayland clipboard is no way there: a compositor takes a new selection only from a
// program that has had the keyboard focus (wlroots checks the serial of an input event of its
// own, Mutter the focus) and ignores one from another without a word. So a dictation is
// never claimed to be on the clipboard there.
class NoClipboard final : public Clipboard {
  public:
    std::optional<std::string> read() override { return std::nullopt; }
    void write(const std::string& text) override {
        (void)text;
        throw std::runtime_error("no clipboard reachable on this desktop");
    }
};

}  // namespace vocarra
