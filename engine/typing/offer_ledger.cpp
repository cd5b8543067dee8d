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
        l.changed_.wait_for(lock, limit,
                            [&] { return l.current_ != offer_ || l.lost_ || l.read_ || l.blind_; });
        if (l.current_ != offer_) {
            return PasteRead::not_read;
        }
        return l.read_ ? PasteRead::read : l.blind_ ? PasteRead::cannot_tell : PasteRead::not_read;
    }

    bool still_offered() override {
        std::lock_guard lock(ledger_->mutex_);
        return ledger_->current_ == offer_ && !ledger_->lost_;
    }

  private:
    std::shared_ptr<OfferLedger> ledger_;
    std::uint64_t offer_;
};

std::uint64_t OfferLedger::begin() {
    std::lock_guard lock(mutex_);
    ++current_;
    armed_ = false;
    read_ = false;
    lost_ = false;
    blind_ = false;
    changed_.notify_all();
    return current_;
}

bool OfferLedger::note_read(std::uint64_t offer, bool by_focused_app) {
    {
        std::lock_guard lock(mutex_);
        if (offer != current_ || !armed_ || !by_focused_app || lost_) {
            return false;
        }
        read_ = true;
    }
    changed_.notify_all();
    return true;
}

void OfferLedger::note_lost() {
    {
        std::lock_guard lock(mutex_);
        lost_ = true;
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
