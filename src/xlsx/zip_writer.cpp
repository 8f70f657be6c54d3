/*
 * Writes a zip package whose parts arrive as blocks of bytes: the public calls check in_part and
 * finished, then hand a task to submit(). That either runs the task at once or queues it for the
 * thread in work_loop(); both ways end in run(), in the order of the calls. The mutex guards
 * queue, spare, failure and stopping, while zip, deflater, crc and part_size belong to whichever
 * thread runs the tasks. The order is begin_part, any number of writes, end_part, and finish once
 * after the last part.
 */
#include "xlsx/zip_writer.hpp"

#include <minizip/zip.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace orvella::xlsx_detail {

namespace {

/// Blocks queued for the compressing thread at most: enough to keep it busy while the caller
/// fills the next one, few enough to keep memory flat.
constexpr std::size_t max_queued_blocks = 4;

// errno is set to 0 before each minizip call, so an older error cannot be reported by mistake. If
// it is still 0 after a failure, io_error stands in, since a code of 0 would read as success.
[[noreturn]] void throw_zip_error(std::string_view what, int saved_errno) {
    const std::error_code code = saved_errno != 0 ? std::error_code(saved_errno, std::generic_category())
                                                  : std::make_error_code(std::errc::io_error);
    throw std::system_error(code, std::string(what));
}

/// One piece of work for the writer: a part begins, bytes of it, the part ends, the package ends.
struct task {
    enum class kind : std::uint8_t { begin, data, end, finish };
    kind what = kind::data;
    std::string bytes;  // the part's name for begin, its bytes for data
    bool zip64 = false;
};

}  // namespace

struct zip_writer::impl {
    zipFile zip = nullptr;
    deflate_stream deflater;
    std::string packed;  // compressed bytes on their way into the file
    std::uint32_t crc = 0;
    std::uint64_t part_size = 0;
    // These two flags change when the caller makes a call, not when its task runs, so a wrong
    // order throws at once even while earlier tasks are still queued.
    bool in_part = false;
    bool finished = false;

    // The compressing thread and its queue (unused without the thread).
    bool background = false;
    std::mutex mutex;
    std::condition_variable queue_changed;
    std::deque<task> queue;
    std::vector<std::string> spare;  // emptied blocks, handed back to the caller
    // The failure met on the thread. It is never cleared, so each later submit() to the queue
    // throws it again.
    std::exception_ptr failure;
    bool stopping = false;
    std::thread worker;

    impl(const std::filesystem::path& file, deflate_method method) : deflater(method) {
        errno = 0;
        const std::u8string name = file.u8string();
        zip = zipOpen64(reinterpret_cast<const char*>(name.c_str()), APPEND_STATUS_CREATE);
        if (zip == nullptr) {
            throw_zip_error("cannot create the package", errno);
        }
    }
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    // The thread leaves only when the queue is empty, so queued tasks are still run, or dropped
    // after a failure, before join() returns. close_package() leaves zip null, which keeps the
    // handle from being closed twice.
    ~impl() {
        if (worker.joinable()) {
            {
                const std::lock_guard lock(mutex);
                stopping = true;
            }
            queue_changed.notify_all();
            worker.join();
        }
        if (zip != nullptr) {
            zipClose(zip, nullptr);
        }
    }

    // --- The work itself, on whichever thread does it ---

    void run(task& work) {
        switch (work.what) {
            case task::kind::begin:
                open_part(work.bytes, work.zip64);
                break;
            case task::kind::data:
                pack(work.bytes, false);
                break;
            case task::kind::end:
                // The empty last call makes the deflater end its stream; it must come before
                // close_part(), or those final bytes would miss the entry.
                pack({}, true);
                close_part();
                break;
            case task::kind::finish:
                close_package();
                break;
        }
    }

    void open_part(const std::string& name, bool zip64) {
        zip_fileinfo info{};
        // 1980-01-01, the first date a zip entry can hold: the same package bytes for the same
        // workbook, whenever it is written.
        info.tmz_date.tm_year = 1980;
        // Days count from 1, so this must be set; tm_mon counts from 0 and is January already.
        info.tmz_date.tm_mday = 1;
        errno = 0;
        const int level = deflater.method().engine == deflate_engine::zlib ? deflater.method().level : 1;
        // The 1 after the level is minizip's raw flag: bytes are stored as given, already
        // deflated, so close_part() has to supply the size and the CRC.
        if (zipOpenNewFileInZip2_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    level, 1, zip64 ? 1 : 0) != ZIP_OK) {
            throw_zip_error("cannot add the part " + name, errno);
        }
        deflater.reset();
        crc = 0;
        part_size = 0;
    }

    void pack(std::string_view bytes, bool last) {
        // The CRC and part_size describe the bytes before compression, as a zip entry records
        // them, so both are taken from the input and not from packed.
        crc = zip_crc32(crc, bytes);
        part_size += bytes.size();
        packed.clear();
        deflater.compress(bytes, last, packed);
        std::string_view rest = packed;
        // minizip takes the length as an unsigned int, so output goes in pieces of at most 1 GiB:
        // 2.5 GiB makes three writes. Nothing is written when the deflater gave no output yet.
        while (!rest.empty()) {
            const std::string_view piece = rest.substr(0, std::size_t{1} << 30);
            errno = 0;
            if (zipWriteInFileInZip(zip, piece.data(), static_cast<unsigned>(piece.size())) != ZIP_OK) {
                throw_zip_error("cannot write a part", errno);
            }
            rest.remove_prefix(piece.size());
        }
    }

    void close_part() {
        errno = 0;
        if (zipCloseFileInZipRaw64(zip, part_size, crc) != ZIP_OK) {
            throw_zip_error(part_size >= 0xFFFFFFFFU ? "a part grew past 4 GiB" : "cannot end a part", errno);
        }
    }

    void close_package() {
        errno = 0;
        const int status = zipClose(zip, nullptr);
        // zipClose releases the handle even when it fails, so it is forgotten before the status is
        // checked.
        zip = nullptr;
        if (status != ZIP_OK) {
            throw_zip_error("cannot finish the package", errno);
        }
    }

    // --- The queue ---

    void work_loop() {
        for (;;) {
            task work;
            {
                std::unique_lock lock(mutex);
                // Stopping alone does not end the loop: the thread returns only if the queue is
                // empty too.
                queue_changed.wait(lock, [&] { return stopping || !queue.empty(); });
                if (queue.empty()) {
                    return;
                }
                work = std::move(queue.front());
                queue.pop_front();
            }
            // After a failure the rest of the work is dropped; the caller rethrows the failure.
            bool failed = false;
            {
                const std::lock_guard lock(mutex);
                failed = failure != nullptr;
            }
            const bool finishing = work.what == task::kind::finish;
            if (!failed) {
                try {
                    run(work);
                } catch (...) {
                    const std::lock_guard lock(mutex);
                    failure = std::current_exception();
                }
            }
            {
                const std::lock_guard lock(mutex);
                // The block is recycled even if its work was dropped. clear() keeps the capacity,
                // which saves the next block from growing again.
                if (work.what == task::kind::data) {
                    work.bytes.clear();
                    spare.push_back(std::move(work.bytes));
                }
            }
            // This also wakes a caller waiting in submit(), either for room or because of a
            // failure.
            queue_changed.notify_all();
            if (finishing) {
                return;
            }
        }
    }

    // With the thread running, the caller must hold the mutex.
    void rethrow_failure() {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

    void submit(task work) {
        if (!background) {
            run(work);
            if (work.what == task::kind::data) {
                work.bytes.clear();
                spare.push_back(std::move(work.bytes));
            }
            return;
        }
        std::unique_lock lock(mutex);
        // A failure ends the wait as well, so the caller does not stay blocked on a full queue.
        queue_changed.wait(lock, [&] { return failure != nullptr || queue.size() < max_queued_blocks; });
        rethrow_failure();
        queue.push_back(std::move(work));
        lock.unlock();
        queue_changed.notify_all();
    }

    /// An empty buffer to fill next: a recycled one where there is one.
    std::string take_spare() {
        const std::lock_guard lock(mutex);
        if (spare.empty()) {
            return {};
        }
        std::string block = std::move(spare.back());
        spare.pop_back();
        return block;
    }
};

zip_writer::zip_writer(const std::filesystem::path& file, deflate_method method, bool background)
    : impl_(std::make_unique<impl>(file, method)) {
    // hardware_concurrency() may return 0 when the count is unknown; the work then stays on the
    // caller's thread.
    if (background && std::thread::hardware_concurrency() > 1) {
        impl_->background = true;
        impl_->worker = std::thread([this] { impl_->work_loop(); });
    }
}

zip_writer::~zip_writer() = default;

void zip_writer::begin_part(std::string_view name, bool zip64) {
    if (impl_->in_part || impl_->finished) {
        throw std::logic_error("a zip part begins before the previous one ended");
    }
    impl_->in_part = true;
    impl_->submit({task::kind::begin, std::string(name), zip64});
}

void zip_writer::write(std::string& block) {
    if (!impl_->in_part) {
        throw std::logic_error("bytes written outside a zip part");
    }
    std::string next = impl_->take_spare();
    // The full block moves into next and the caller gets the spare. This comes before submit(), so
    // the bytes are gone from block even if submit() throws.
    std::swap(next, block);
    impl_->submit({task::kind::data, std::move(next), false});
}

void zip_writer::end_part() {
    if (!impl_->in_part) {
        throw std::logic_error("a zip part ends that never began");
    }
    impl_->in_part = false;
    impl_->submit({task::kind::end, {}, false});
}

void zip_writer::add_part(std::string_view name, std::string_view content) {
    begin_part(name);
    std::string block(content);
    write(block);
    end_part();
}

void zip_writer::finish() {
    if (impl_->in_part || impl_->finished) {
        throw std::logic_error("the package ends inside a part or twice");
    }
    impl_->finished = true;
    impl_->submit({task::kind::finish, {}, false});
    // The finish task is the last one the thread takes, so after the join every failure, including
    // one from closing the package, is there to rethrow.
    if (impl_->worker.joinable()) {
        impl_->worker.join();
    }
    const std::lock_guard lock(impl_->mutex);
    impl_->rethrow_failure();
}

}  // namespace orvella::xlsx_detail
