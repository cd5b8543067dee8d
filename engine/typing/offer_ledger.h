#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/typist.h"

namespace vocarra {

// The bookkeeping every ClipboardOwner backend shares: which offer is current, since when
// reads count, whether the focused application has read it and which of its selections
// were taken over. The backend's own thread notes reads and losses; the typist waits.
class OfferLedger : public std::enable_shared_from_this<OfferLedger> {
  public:
    // A new offer on the selections `on`, replacing the one before; returns its number.
    std::uint64_t begin(OfferOn on = OfferOn::clipboard);
    // A reader fetched the text of offer `offer` in full, from either selection.
    // `by_focused_app` says whether the reader is the application with the focus (the
    // backend tells it by the reader's window); only such a read of the current offer after
    // `arm`, while one of its selections is still offered, counts. True when it did.
    bool note_read(std::uint64_t offer, bool by_focused_app);
    // Another owner took that selection: the current offer is gone from it. Once gone from
    // every selection it took, no read of it can come.
    void note_lost(Selection which = Selection::clipboard);
    // The current offer's reads can no longer be seen.
    void note_blind();

    // A watch over offer `offer` (the number `begin` gave).
    std::unique_ptr<PasteWatch> watch(std::uint64_t offer);

  private:
    class Watch;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t current_ = 0;
    bool armed_ = false;
    bool read_ = false;
    bool clipboard_held_ = false;
    bool primary_held_ = false;

    bool _held() const { return clipboard_held_ || primary_held_; }
    bool blind_ = false;
};

}  // namespace vocarra
