#pragma once

#include <optional>
#include <string>

#include "engine/typist.h"
#include "ui/clipboard/gui_thread.h"

namespace vocarra {

// The system clipboard through Qt. Qt's clipboard belongs to the GUI thread: a call from
// any other thread is handed over to it and waits for the answer within `limits`, so a
// GUI thread that is stuck makes the call fail instead of freezing the caller.
class QtClipboard final : public Clipboard {
  public:
    explicit QtClipboard(GuiCallLimits limits = {}) : limits_(limits) {}

    // The clipboard's text; an empty text when it holds none.
    std::optional<std::string> read() override;
    // Throws when the text does not end up on the clipboard.
    void write(const std::string& text) override;
    // Every format Qt offers with its bytes (on X11 the selection's targets; on Windows
    // the clipboard formats Qt maps to mime types, see qt_clipboard.cpp).
    std::optional<ClipboardContents> save() override;
    // Owns the clipboard with exactly the saved formats; empty contents empty it.
    void restore(const ClipboardContents& contents) override;
    // The same for the PRIMARY selection (nullopt where Qt has none, as on Windows).
    std::optional<ClipboardContents> save_primary() override;
    void restore_primary(const ClipboardContents& contents) override;

  private:
    GuiCallLimits limits_;
};

}  // namespace vocarra
