#include "engine/paste_order.h"

namespace vocarra {

PasteOrder::Ticket& PasteOrder::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        give_back();
        order_ = other.order_;
        number_ = other.number_;
        other.order_ = nullptr;
    }
    return *this;
}

void PasteOrder::Ticket::wait_turn() const {
    if (order_) {
        order_->_wait_for(number_);
    }
}

void PasteOrder::Ticket::give_back() {
    if (order_) {
        order_->_done(number_);
        order_ = nullptr;
    }
}

PasteOrder::Ticket PasteOrder::take() {
    std::lock_guard guard(mutex_);
    return Ticket(this, issued_++);
}

void PasteOrder::_wait_for(std::uint64_t number) {
    std::unique_lock guard(mutex_);
    turn_.wait(guard, [&] { return next_ == number; });
}

void PasteOrder::_done(std::uint64_t number) {
    std::lock_guard guard(mutex_);
    done_.insert(number);
    while (!done_.empty() && *done_.begin() == next_) {
        done_.erase(done_.begin());
        ++next_;
    }
    turn_.notify_all();
}

}  // namespace vocarra
