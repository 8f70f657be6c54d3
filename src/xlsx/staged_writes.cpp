#include "xlsx/staged_writes.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "common/failures.hpp"
#include "xlsx/temporary_file.hpp"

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

void staged_writes::commit_all() {
    for (const step_state& current : steps_) {
        if (current.failure && is_cancellation(current.failure)) {
            std::rethrow_exception(current.failure);
        }
    }
    for (const step_state& current : steps_) {
        if (current.failure) {
            std::rethrow_exception(current.failure);
        }
    }
    // A name taken by a folder is the one refusal that can be seen before anything is renamed.
    for (const step_state& current : steps_) {
        for (const auto& file : current.written) {
            std::error_code ignored;
            if (std::filesystem::is_directory(file->target(), ignored)) {
                const std::error_code code = std::make_error_code(std::errc::is_a_directory);
                throw cannot_write(xlsx_detail::describe_write_failure(file->target(), code), code);
            }
        }
    }
    std::vector<std::filesystem::path> placed;  // targets that were no file before this commit
    try {
        for (const step_state& current : steps_) {
            for (const auto& file : current.written) {
                std::error_code ignored;
                const bool existed = std::filesystem::exists(file->target(), ignored);
                file->commit();
                if (!existed) {
                    placed.push_back(file->target());
                }
            }
        }
    } catch (...) {
        for (const std::filesystem::path& target : placed) {
            std::error_code ignored;
            std::filesystem::remove(target, ignored);
        }
        throw;
    }
}

}  // namespace orvella
