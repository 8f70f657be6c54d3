#include "xlsx/staged_writes.hpp"

#include <chrono>
#include <thread>

#include "common/failures.hpp"

namespace orvella {

namespace {

bool is_cancellation(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

void staged_writes::run(step_state& target, const step_writer& writer) noexcept {
    if (target.failure) {
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        writer(target.written);
    } catch (...) {
        target.failure = std::current_exception();
    }
    target.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void staged_writes::write_concurrently(const std::vector<step_writer>& writers) {
    if (writers.empty()) {
        return;
    }
    const std::size_t first = steps_.size();
    // Every step exists before any thread starts, so no thread sees the list move.
    steps_.resize(first + writers.size());
    {
        // A thread that cannot be started throws here; the threads started before it are joined
        // when the list goes away.
        std::vector<std::jthread> threads;
        threads.reserve(writers.size() - 1);
        for (std::size_t idx = 0; idx + 1 < writers.size(); ++idx) {
            threads.emplace_back([this, &writers, first, idx] { run(steps_[first + idx], writers[idx]); });
        }
        run(steps_[first + writers.size() - 1], writers.back());
    }
}

void staged_writes::write(const step_writer& writer) {
    steps_.emplace_back();
    run(steps_.back(), writer);
}

void staged_writes::continue_step(std::size_t step, const step_writer& writer) {
    run(steps_.at(step), writer);
}

double staged_writes::seconds(std::size_t step) const {
    return steps_.at(step).seconds;
}

bool staged_writes::failed() const {
    for (const step_state& current : steps_) {
        if (current.failure) {
            return true;
        }
    }
    return false;
}

void staged_writes::commit() {
    // A cancelled run writes nothing: no step is committed, and every temporary file goes with
    // this object.
    for (const step_state& current : steps_) {
        if (current.failure && is_cancellation(current.failure)) {
            std::rethrow_exception(current.failure);
        }
    }
    for (step_state& current : steps_) {
        for (const auto& file : current.written) {
            file->commit();
        }
        if (current.failure) {
            std::rethrow_exception(current.failure);
        }
    }
}

}  // namespace orvella
