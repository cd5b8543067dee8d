#pragma once

#include <optional>
#include <string>

#include "engine/typist.h"

namespace vocarra {

// The system clipboard through Qt. Qt's clipboard belongs to the GUI thread: a call from
// any other thread is handed over to it and waits there for the answer, so the GUI
// thread's event loop must be running (it is, for the life of the program).
class QtClipboard final : public Clipboard {
  public:
    // The clipboard's text; an empty text when it holds none.
    std::optional<std::string> read() override;
    // Throws when the text does not end up on the clipboard.
    void write(const std::string& text) override;
};

}  // namespace vocarra
