#include "xlsx/xml_sax.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/failures.hpp"
#include "xlsx/xml_expat_parser.hpp"
#include "xlsx/xml_fast_parser.hpp"

namespace orvella::xlsx_detail {
namespace {

// True when a part can take the fast path: UTF-8 (with or without a byte order mark) as its
// XML declaration says or implies. `head` holds the first bytes of the part.
bool is_utf8_part(std::string_view head) {
    if (head.starts_with("\xEF\xBB\xBF")) {
        head.remove_prefix(3);
    }
    if (head.starts_with("\xFE\xFF") || head.starts_with("\xFF\xFE") ||
        head.substr(0, 4).find('\0') != std::string_view::npos) {
        return false;  // UTF-16 or UTF-32
    }
    if (!head.starts_with("<?xml")) {
        return true;
    }
    const auto close = head.find("?>");
    const std::string_view declaration = head.substr(0, close);
    const auto key = declaration.find("encoding");
    if (key == std::string_view::npos) {
        return true;
    }
    const auto quote = declaration.find_first_of("\"'", key);
    if (quote == std::string_view::npos) {
        return false;
    }
    const auto end = declaration.find(declaration[quote], quote + 1);
    if (end == std::string_view::npos) {
        return false;
    }
    std::string name(declaration.substr(quote + 1, end - quote - 1));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch); });
    return name == "utf-8" || name == "utf8";
}

}  // namespace

std::string_view local_name(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

const char* find_attribute(const char** attributes, std::string_view name) {
    for (; *attributes != nullptr; attributes += 2) {
        const std::string_view full(attributes[0]);
        if (full.starts_with("xmlns") && (full.size() == 5 || full[5] == ':')) {
            continue;
        }
        if (local_name(full) == name) {
            return attributes[1];
        }
    }
    return nullptr;
}

namespace {

// Inflates a part on a second thread while the caller parses, for the large parts (sheets) where
// inflating takes a good share of the time. Chunks pass through a short queue.
class background_inflater {
  public:
    background_inflater(zip_archive& zip, std::string_view part)
        : worker_([this, &zip, name = std::string(part)] { run(zip, name); }) {}

    ~background_inflater() {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    background_inflater(const background_inflater&) = delete;
    background_inflater& operator=(const background_inflater&) = delete;

    // Hands each chunk to `take` until the part ends or `take` returns false; rethrows what the
    // inflating thread threw.
    template <typename Take>
    void drain(Take&& take) {
        for (;;) {
            std::string chunk;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return !queue_.empty() || finished_; });
                if (queue_.empty()) {
                    if (failure_) {
                        std::rethrow_exception(failure_);
                    }
                    return;
                }
                chunk = std::move(queue_.front());
                queue_.pop_front();
            }
            changed_.notify_all();
            if (!take(chunk)) {
                return;
            }
            std::lock_guard lock(mutex_);
            spare_.push_back(std::move(chunk));
        }
    }

  private:
    static constexpr std::size_t max_queued = 4;

    void run(zip_archive& zip, const std::string& part) {
        try {
            zip.read_part(part, [this](const char* data, std::size_t size) {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return queue_.size() < max_queued || cancelled_; });
                if (cancelled_) {
                    return false;
                }
                // A chunk the parser is done with is filled again: its memory is already in use,
                // where a fresh one would cost page faults.
                std::string chunk;
                if (!spare_.empty()) {
                    chunk = std::move(spare_.back());
                    spare_.pop_back();
                }
                chunk.assign(data, size);
                queue_.push_back(std::move(chunk));
                lock.unlock();
                changed_.notify_all();
                return true;
            });
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::vector<std::string> spare_;  // chunks handed back by the parser, to be filled again
    bool finished_ = false;
    bool cancelled_ = false;
    std::exception_ptr failure_;
    std::thread worker_;  // last: starts once everything above is ready
};

// Parts larger than this are inflated on a second thread.
constexpr std::uint64_t background_threshold = std::uint64_t{8} << 20;

}  // namespace

void parse_part(zip_archive& zip, std::string_view part, sax_handler& handler) {
    handler.stopped_ = false;
    std::unique_ptr<part_parser> parser;
    std::string head;  // the first bytes, until the encoding is known
    constexpr std::size_t enough = 1024;

    const auto choose = [&] {
        parser = is_utf8_part(head) ? make_fast_parser(handler) : make_expat_parser(handler);
        return parser->feed(head.data(), head.size());
    };

    try {
        bool going = true;
        const auto take = [&](const char* data, std::size_t size) {
            if (parser) {
                going = parser->feed(data, size);
            } else {
                head.append(data, size);
                if (head.size() >= enough || head.find("?>") != std::string::npos) {
                    going = choose();
                }
            }
            return going;
        };
        if (zip.declared_size(part) > background_threshold) {
            background_inflater inflater(zip, part);
            inflater.drain([&](const std::string& chunk) { return take(chunk.data(), chunk.size()); });
        } else {
            zip.read_part(part, take);
        }
        if (!parser) {
            going = choose();
        }
        if (going) {
            parser->finish();
        }
    } catch (const doctype_found&) {
        throw not_a_workbook("Файл «" + zip.display_name() + "» отклонён: часть «" + std::string(part) +
                             "» содержит объявление DOCTYPE, которого в книгах Excel не бывает");
    } catch (const xml_error& error) {
        throw not_a_workbook("Файл «" + zip.display_name() + "» повреждён: часть «" + std::string(part) +
                             "» — " + error.reason);
    }
}

}  // namespace orvella::xlsx_detail
