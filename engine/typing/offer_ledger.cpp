#include "engine/typing/offer_ledger.h"

namespace vocarra {

class OfferLedger::Watch final : public PasteWatch {
  public:
    Watch(std::shared_ptr<OfferLedger> ledger, std::uint64_t offer)
        : ledger_(std::move(ledger)), offer_(offer) {}

    void arm() override {
        std::lock_guard lock(ledger_->mutex_);
        if (ledger_->current_ == offer_) {
            ledger_->armed_ = true;
        }
    }

    PasteRead wait_for_read(std::chrono::milliseconds limit) override {
        OfferLedger& l = *ledger_;
        std::unique_lock lock(l.mutex_);
        // A later offer or a lost clipboard ends the wait: no read of this text can come.
        l.changed_.wait_for(
            lock, limit, [&] { return l.current_ != offer_ || !l._held() || l.read_ || l.blind_; });
        if (l.current_ != offer_) {
            return PasteRead::not_read;
        }
        return l.read_ ? PasteRead::read : l.blind_ ? PasteRead::cannot_tell : PasteRead::not_read;
    }

    bool still_offered(Selection which) override {
        std::lock_guard lock(ledger_->mutex_);
        const bool held =
            which == Selection::clipboard ? ledger_->clipboard_held_ : ledger_->primary_held_;
        return ledger_->current_ == offer_ && held;
    }

  private:
    std::shared_ptr<OfferLedger> ledger_;
    std::uint64_t offer_;
};

std::uint64_t OfferLedger::begin(OfferOn on) {
    std::lock_guard lock(mutex_);
    ++current_;
    armed_ = false;
    read_ = false;
    clipboard_held_ = true;
    primary_held_ = on == OfferOn::clipboard_and_primary;
    blind_ = false;
    changed_.notify_all();
    return current_;
}

bool OfferLedger::note_read(std::uint64_t offer, bool by_focused_app) {
    {
        std::lock_guard lock(mutex_);
        if (offer != current_ || !armed_ || !by_focused_app || !_held()) {
            return false;
        }
        read_ = true;
    }
    changed_.notify_all();
    return true;
}

void OfferLedger::note_lost(Selection which) {
    {
        std::lock_guard lock(mutex_);
        (which == Selection::clipboard ? clipboard_held_ : primary_held_) = false;
    }
    changed_.notify_all();
}

void OfferLedger::note_blind() {
    {
        std::lock_guard lock(mutex_);
        blind_ = true;
    }
    changed_.notify_all();
}

std::unique_ptr<PasteWatch> OfferLedger::watch(std::uint64_t offer) {
    return std::make_unique<Watch>(shared_from_this(), offer);
}

}  // namespace vocarra
