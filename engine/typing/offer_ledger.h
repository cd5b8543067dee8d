#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/typist.h"

namespace vocarra {

// The bookkeeping every ClipboardOwner backend shares: which offer is current, since when
// reads count, whether the focused application has read it and whether the clipboard was
// taken over. The backend's own thread notes reads and losses; the typist waits.
class OfferLedger : public std::enable_shared_from_this<OfferLedger> {
  public:
    // A new offer, replacing the one before; returns its number.
    std::uint64_t begin();
    // A reader fetched the text of offer `offer` in full. `by_focused_app` says whether the
    // reader is the application with the focus (the backend tells it by the reader's
    // window); only such a read of the current offer after `arm` counts. True when it did.
    bool note_read(std::uint64_t offer, bool by_focused_app);
    // Another owner took the clipboard: the current offer is gone.
    void note_lost();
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
    bool lost_ = false;
    bool blind_ = false;
};

}  // namespace vocarra
