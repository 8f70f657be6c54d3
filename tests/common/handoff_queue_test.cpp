#include "common/handoff_queue.hpp"

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orvella {
namespace {

// A producer far ahead of a slow consumer through a queue of two: every item arrives once, in
// order, and the items given back are filled again instead of fresh ones.
TEST(handoff_queue, hands_every_item_over_in_order_and_reuses_the_given_back_ones) {
    handoff_queue<std::vector<int>> queue(2);
    constexpr int count = 2000;
    int reused = 0;
    std::thread producer([&] {
        for (int idx = 0; idx < count; ++idx) {
            std::vector<int> item = queue.reuse();
            reused += item.capacity() > 0 ? 1 : 0;
            item.assign(1, idx);
            ASSERT_TRUE(queue.push(std::move(item)));
        }
        queue.finish();
    });
    std::vector<int> seen;
    while (std::optional<std::vector<int>> item = queue.pop()) {
        seen.push_back(item->at(0));
        item->clear();
        queue.give_back(std::move(*item));
    }
    producer.join();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(count));
    for (int idx = 0; idx < count; ++idx) {
        ASSERT_EQ(seen[static_cast<std::size_t>(idx)], idx);
    }
    EXPECT_GT(reused, 0);
}

// What stopped the producer reaches the consumer after the items that came before it.
TEST(handoff_queue, passes_the_producers_failure_on_after_its_items) {
    handoff_queue<int> queue;
    ASSERT_TRUE(queue.push(1));
    ASSERT_TRUE(queue.push(2));
    queue.finish(std::make_exception_ptr(std::runtime_error("обрыв")));
    EXPECT_EQ(queue.pop(), 1);
    EXPECT_EQ(queue.pop(), 2);
    EXPECT_THROW((void)queue.pop(), std::runtime_error);
}

// A consumer that gives up frees a producer waiting for room, and later pushes refuse.
TEST(handoff_queue, an_abandoned_queue_frees_a_waiting_producer_and_refuses_more) {
    handoff_queue<int> queue(1);
    ASSERT_TRUE(queue.push(1));
    bool second = true;
    std::thread producer([&] { second = queue.push(2); });  // waits: the queue is full
    queue.abandon();
    producer.join();
    EXPECT_FALSE(second);
    EXPECT_FALSE(queue.push(3));
    EXPECT_FALSE(queue.pop().has_value());
}

}  // namespace
}  // namespace orvella
