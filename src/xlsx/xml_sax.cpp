#include "xlsx/xml_sax.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/failures.hpp"
#include "common/handoff_queue.hpp"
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
        // The caller failed: the inflating stops at its next chunk, without reading the rest.
        stop_reading_ = true;
        chunks_.abandon();
        if (worker_.joinable()) {
            worker_.join();
        }
    }
    background_inflater(const background_inflater&) = delete;
    background_inflater& operator=(const background_inflater&) = delete;

    // Hands each chunk to `take` until the part ends or `take` returns false; rethrows what the
    // inflating thread threw. When `take` stops early, the rest of the part is still inflated
    // for its checksum, and a damaged part is refused all the same.
    template <typename Take>
    void drain(Take&& take) {
        while (std::optional<std::string> chunk = chunks_.pop()) {
            if (!take(*chunk)) {
                chunks_.abandon();
                worker_.join();
                if (failure_) {
                    std::rethrow_exception(failure_);
                }
                return;
            }
            chunks_.give_back(std::move(*chunk));
        }
    }

  private:
    static constexpr std::size_t max_queued = 4;

    // Thrown out of the reading when the caller has failed.
    struct stop_reading {};

    void run(zip_archive& zip, const std::string& part) {
        std::exception_ptr failure;
        try {
            zip.read_part(part, [this](const char* data, std::size_t size) {
                // A chunk the parser is done with is filled again.
                std::string chunk = chunks_.reuse();
                chunk.assign(data, size);
                if (chunks_.push(std::move(chunk))) {
                    return true;
                }
                if (stop_reading_) {
                    throw stop_reading{};
                }
                return false;  // the parser is done; the rest is read for the checksum only
            });
        } catch (const stop_reading&) {
        } catch (...) {
            failure = std::current_exception();
        }
        failure_ = failure;
        chunks_.finish(failure);
    }

    handoff_queue<std::string> chunks_{max_queued};
    std::atomic<bool> stop_reading_{false};
    std::exception_ptr failure_;  // read once the thread has ended
    std::thread worker_;          // last: starts once everything above is ready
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
