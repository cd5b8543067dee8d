#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace vocarra {

// Dictations are pasted in the order they were stopped. Each stop takes a ticket; its
// finishing run waits for its turn before it pastes, and its ticket is given back when the
// run ends, whatever way it ends (nothing heard, a failure), so a later run never waits
// for one that will not paste. The finishing runs themselves still overlap: only the
// pastes and their History records are taken in turn.
class PasteOrder {
  public:
    class Ticket {
      public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept : order_(other.order_), number_(other.number_) {
            other.order_ = nullptr;
        }
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { give_back(); }

        // Blocks until every earlier ticket has been given back.
        void wait_turn() const;
        void give_back();

      private:
        friend class PasteOrder;
        Ticket(PasteOrder* order, std::uint64_t number) : order_(order), number_(number) {}
        PasteOrder* order_ = nullptr;
        std::uint64_t number_ = 0;
    };

    Ticket take();

  private:
    void _wait_for(std::uint64_t number);
    void _done(std::uint64_t number);

    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t issued_ = 0;
    std::uint64_t next_ = 0;        // the oldest ticket not yet given back
    std::set<std::uint64_t> done_;  // tickets given back out of turn
};

}  // namespace vocarra
