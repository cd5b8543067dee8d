#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/typist.h"

namespace vocarra {

class WaylandLink;

// The clipboard and the PRIMARY selection of a wlroots desktop, through the data-control
// device: read and put back whole (every format the owner offers, each with its bytes),
// without a window of our own or the focus.
class WaylandClipboard final : public Clipboard {
  public:
    explicit WaylandClipboard(std::shared_ptr<WaylandLink> link);

    std::optional<std::string> read() override;
    void write(const std::string& text) override;
    std::optional<ClipboardContents> save() override;
    void restore(const ClipboardContents& contents) override;
    std::optional<ClipboardContents> save_primary() override;
    void restore_primary(const ClipboardContents& contents) override;

  private:
    std::shared_ptr<WaylandLink> link_;
};

// Offers a dictation on the selections itself, and so sees the focused application ask for
// it: the paste is confirmed when a reader asks our source for the text after arm().
class WaylandClipboardOwner final : public ClipboardOwner {
  public:
    explicit WaylandClipboardOwner(std::shared_ptr<WaylandLink> link);
    std::unique_ptr<PasteWatch> offer(const std::string& text, OfferOn on) override;

  private:
    std::shared_ptr<WaylandLink> link_;
};

// The formats a text is offered in: the text types every toolkit asks for, and the hint
// that tells clipboard managers to keep no copy of it.
ClipboardContents offered_text(const std::string& text, bool with_manager_hint);
// Whether a format is one of the text types (a read of it is a paste; of the hint, not).
bool is_text_format(const std::string& mime);

}  // namespace vocarra
