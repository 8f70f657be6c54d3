#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace orvella {

/// Hands items from one producing thread to one consuming thread, in order, through a queue of at
/// most `capacity` items (no limit when it is 0), so that the two work side by side.
///
/// The producer ends with `finish`, passing on what stopped it; the consumer then takes the items
/// still queued and, after them, that failure. The consumer can `abandon` instead: the producer's
/// next `push` refuses and the items still queued are dropped. Items the consumer is done with can
/// be given back and filled again by the producer (`reuse`): their memory is already in use, where
/// fresh items would cost page faults.
template <typename Item>
class handoff_queue {
  public:
    explicit handoff_queue(std::size_t capacity = 0) : capacity_(capacity) {}
    handoff_queue(const handoff_queue&) = delete;
    handoff_queue& operator=(const handoff_queue&) = delete;

    // --- The producer ---

    /// An item the consumer gave back, or a fresh one.
    Item reuse() {
        const std::lock_guard lock(mutex_);
        if (spare_.empty()) {
            return Item{};
        }
        Item item = std::move(spare_.back());
        spare_.pop_back();
        return item;
    }

    /// Queues an item, waiting while the queue is full; false, dropping the item, once the
    /// consumer has abandoned.
    bool push(Item&& item) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return abandoned_ || capacity_ == 0 || queue_.size() < capacity_; });
            if (abandoned_) {
                return false;
            }
            queue_.push_back(std::move(item));
        }
        changed_.notify_all();
        return true;
    }

    /// No more items will come; `failure`, if any, reaches the consumer after the last of them.
    void finish(std::exception_ptr failure = nullptr) {
        {
            const std::lock_guard lock(mutex_);
            failure_ = std::move(failure);
            finished_ = true;
        }
        changed_.notify_all();
    }

    // --- The consumer ---

    /// The next item, waiting for it. None once the producer has finished and every item is taken
    /// (after rethrowing the failure it passed on), and none once the queue is abandoned.
    std::optional<Item> pop() {
        std::optional<Item> item;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return abandoned_ || finished_ || !queue_.empty(); });
            if (abandoned_) {
                return item;
            }
            if (queue_.empty()) {
                if (failure_) {
                    std::rethrow_exception(std::exchange(failure_, nullptr));
                }
                return item;
            }
            item.emplace(std::move(queue_.front()));
            queue_.pop_front();
        }
        changed_.notify_all();
        return item;
    }

    /// Gives an item back, to be filled again by the producer.
    void give_back(Item&& item) {
        const std::lock_guard lock(mutex_);
        spare_.push_back(std::move(item));
    }

    /// Stops the handing over: the producer's next push refuses, and the queued items are dropped.
    void abandon() {
        {
            const std::lock_guard lock(mutex_);
            abandoned_ = true;
            queue_.clear();
        }
        changed_.notify_all();
    }

  private:
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    std::vector<Item> spare_;
    bool finished_ = false;
    bool abandoned_ = false;
    std::exception_ptr failure_;
};

}  // namespace orvella
