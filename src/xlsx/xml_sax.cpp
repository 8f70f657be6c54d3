#include "xlsx/xml_sax.hpp"

#include <expat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/failures.hpp"
#include "common/utf8_text.hpp"

namespace orvella::xlsx_detail {
namespace {

// Thrown by the parsers below and turned into not_a_workbook naming the file and part.
struct xml_error {
    std::string reason;
};
struct doctype_found {};

// ---------------------------------------------------------------------------------------------
// The expat path, for parts in encodings other than UTF-8.

struct expat_state {
    XML_Parser parser = nullptr;
    sax_handler* handler = nullptr;
    bool doctype = false;
    std::exception_ptr failure;  // thrown by a handler; carried past expat's C frames
};

// Runs a handler call; an exception is kept and rethrown once expat has returned, since it must
// not unwind through the C library.
template <typename Call>
void guarded(expat_state* state, Call&& call) {
    try {
        call();
        if (state->handler->stopped()) {
            XML_StopParser(state->parser, XML_FALSE);
        }
    } catch (...) {
        state->failure = std::current_exception();
        XML_StopParser(state->parser, XML_FALSE);
    }
}

void XMLCALL start_element(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<expat_state*>(data);
    guarded(state, [&] { state->handler->on_start(local_name(name), attributes); });
}

void XMLCALL end_element(void* data, const XML_Char* name) {
    auto* state = static_cast<expat_state*>(data);
    guarded(state, [&] { state->handler->on_end(local_name(name)); });
}

void XMLCALL character_data(void* data, const XML_Char* text, int length) {
    auto* state = static_cast<expat_state*>(data);
    guarded(state,
            [&] { state->handler->on_text(std::string_view(text, static_cast<std::size_t>(length))); });
}

// Any DOCTYPE ends the parse: workbooks never carry one, and refusing it shuts out entity
// expansion ("billion laughs") and external entities in one go.
void XMLCALL start_doctype(void* data, const XML_Char* /*name*/, const XML_Char* /*sysid*/,
                           const XML_Char* /*pubid*/, int /*has_internal_subset*/) {
    auto* state = static_cast<expat_state*>(data);
    state->doctype = true;
    XML_StopParser(state->parser, XML_FALSE);
}

class expat_parser {
  public:
    explicit expat_parser(sax_handler& handler) : parser_(XML_ParserCreate(nullptr)) {
        if (parser_ == nullptr) {
            throw std::bad_alloc();
        }
        state_.parser = parser_;
        state_.handler = &handler;
        XML_SetUserData(parser_, &state_);
        XML_SetElementHandler(parser_, start_element, end_element);
        XML_SetCharacterDataHandler(parser_, character_data);
        XML_SetStartDoctypeDeclHandler(parser_, start_doctype);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
#if defined(XML_DTD) && XML_MAJOR_VERSION >= 2 && XML_MINOR_VERSION >= 4
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, 100.0F);
#endif
    }
    ~expat_parser() {
        XML_ParserFree(parser_);
    }
    expat_parser(const expat_parser&) = delete;
    expat_parser& operator=(const expat_parser&) = delete;

    // False once the handler stopped the parse.
    bool feed(const char* data, std::size_t size) {
        constexpr std::size_t piece = 1U << 30;  // expat takes an int length
        while (size > 0) {
            const std::size_t now = std::min(size, piece);
            if (!check(XML_Parse(parser_, data, static_cast<int>(now), XML_FALSE))) {
                return false;
            }
            data += now;
            size -= now;
        }
        return true;
    }

    void finish() {
        check(XML_Parse(parser_, nullptr, 0, XML_TRUE));
    }

  private:
    bool check(XML_Status status) {
        if (state_.failure) {
            std::rethrow_exception(state_.failure);
        }
        if (state_.doctype) {
            throw doctype_found{};
        }
        if (status == XML_STATUS_OK) {
            return !state_.handler->stopped();
        }
        if (state_.handler->stopped() || status == XML_STATUS_SUSPENDED) {
            return false;
        }
        throw xml_error{"ошибка XML в строке " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ": " +
                        XML_ErrorString(XML_GetErrorCode(parser_))};
    }

    XML_Parser parser_;
    expat_state state_;
};

// ---------------------------------------------------------------------------------------------
// The fast path: a scanner for UTF-8 parts that checks what expat checks for the documents a
// workbook holds (nesting, quoting, entities, characters, UTF-8) but builds nothing it does not
// need. It reads sheets several times faster than expat.

bool is_space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

bool is_xml_char(std::uint32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// Length of the valid UTF-8 character at text[pos] (a byte of 0x80 or more) that XML allows, or 0.
std::size_t utf8_length(std::string_view text, std::size_t pos) {
    const utf8_char decoded = decode_utf8(text, pos);
    return decoded.length > 1 && is_xml_char(decoded.code) ? decoded.length : 0;
}

class fast_parser {
  public:
    explicit fast_parser(sax_handler& handler) : handler_(handler) {
        buffer_.reserve(1U << 19);
        scratch_.reserve(256);
    }

    // False once the handler stopped the parse.
    bool feed(const char* data, std::size_t size) {
        if (position_ > 0) {
            buffer_.erase(0, position_);
            offset_ += position_;
            position_ = 0;
        }
        buffer_.append(data, size);
        if (!started_) {
            if (buffer_.size() < 3 && buffer_ == std::string_view("\xEF\xBB\xBF").substr(0, buffer_.size())) {
                return true;  // perhaps the start of a byte order mark: wait for more
            }
            started_ = true;
            if (std::string_view(buffer_).starts_with("\xEF\xBB\xBF")) {
                position_ = 3;
            }
        }
        run(false);
        return !handler_.stopped();
    }

    void finish() {
        if (!started_ && std::string_view(buffer_).starts_with("\xEF\xBB\xBF")) {
            position_ = 3;
        }
        started_ = true;
        run(true);
        if (handler_.stopped()) {
            return;
        }
        if (!stack_.empty()) {
            fail("документ оборван: не закрыт элемент «" + std::string(top_name()) + "»");
        }
        if (!root_seen_) {
            fail("в части нет ни одного элемента");
        }
    }

  private:
    [[noreturn]] void fail(const std::string& reason) const {
        throw xml_error{"ошибка XML около байта " + std::to_string(offset_ + position_) + ": " + reason};
    }

    std::string_view top_name() const {
        const auto [begin, length] = stack_.back();
        return std::string_view(names_).substr(begin, length);
    }

    void run(bool final) {
        const std::string_view buffer(buffer_);
        while (position_ < buffer.size() && !handler_.stopped()) {
            if (buffer[position_] != '<') {
                std::size_t end = buffer.find('<', position_);
                if (end == std::string_view::npos) {
                    end = buffer.size();
                    if (!final) {
                        end = complete_text_end(buffer, end);
                        if (end == position_) {
                            return;  // wait for the rest of the text
                        }
                    }
                }
                text(buffer.substr(position_, end - position_));
                position_ = end;
                continue;
            }
            const std::string_view rest = buffer.substr(position_);
            if (rest.size() < 2) {
                if (final) {
                    fail("документ оборван");
                }
                return;
            }
            if (rest[1] == '/') {
                const auto close = rest.find('>');
                if (close == std::string_view::npos) {
                    if (final) {
                        fail("документ оборван внутри закрывающего тега");
                    }
                    return;
                }
                end_tag(rest.substr(2, close - 2));
                position_ += close + 1;
            } else if (rest[1] == '?') {
                const auto close = rest.find("?>", 2);
                if (close == std::string_view::npos) {
                    if (final) {
                        fail("документ оборван внутри инструкции обработки");
                    }
                    return;
                }
                position_ += close + 2;  // the XML declaration or a processing instruction
            } else if (rest[1] == '!') {
                if (rest.starts_with("<!--")) {
                    const auto close = rest.find("-->", 4);
                    if (close == std::string_view::npos) {
                        if (final) {
                            fail("документ оборван внутри комментария");
                        }
                        return;
                    }
                    position_ += close + 3;
                } else if (rest.size() < 9 && !final) {
                    return;
                } else if (rest.starts_with("<![CDATA[")) {
                    const auto close = rest.find("]]>", 9);
                    if (close == std::string_view::npos) {
                        if (final) {
                            fail("документ оборван внутри CDATA");
                        }
                        return;
                    }
                    if (stack_.empty()) {
                        fail("CDATA вне корневого элемента");
                    }
                    cdata(rest.substr(9, close - 9));
                    position_ += close + 3;
                } else if (rest.starts_with("<!DOCTYPE")) {
                    throw doctype_found{};
                } else {
                    fail("неизвестная разметка «<!»");
                }
            } else {
                // A start tag ends at the first ">" outside quoted attribute values.
                char quote = 0;
                std::size_t close = 1;
                for (; close < rest.size(); ++close) {
                    const char ch = rest[close];
                    if (quote != 0) {
                        if (ch == quote) {
                            quote = 0;
                        }
                    } else if (ch == '"' || ch == '\'') {
                        quote = ch;
                    } else if (ch == '>') {
                        break;
                    }
                }
                if (close == rest.size()) {
                    if (final) {
                        fail("документ оборван внутри тега");
                    }
                    return;
                }
                start_tag(rest.substr(1, close - 1));
                position_ += close + 1;
            }
        }
    }

    // Where text that continues past the buffer may be cut now: not inside an entity, a UTF-8
    // character or a CR LF pair.
    std::size_t complete_text_end(std::string_view buffer, std::size_t end) const {
        const auto amp = buffer.rfind('&', end - 1);
        if (amp != std::string_view::npos && amp >= position_ &&
            buffer.find(';', amp) == std::string_view::npos) {
            end = amp;
        }
        while (end > position_ && (static_cast<unsigned char>(buffer[end - 1]) & 0xC0U) == 0x80U) {
            --end;
        }
        if (end > position_ && static_cast<unsigned char>(buffer[end - 1]) >= 0xC0U) {
            --end;
        }
        if (end > position_ && buffer[end - 1] == '\r') {
            --end;
        }
        return end;
    }

    // Decodes entities and checks the characters of a text or attribute value into scratch_;
    // `attribute` turns literal white space into blanks, as XML wants for attribute values.
    void decode(std::string_view raw, bool attribute, std::string& out) const {
        std::size_t idx = 0;
        while (idx < raw.size()) {
            const auto byte = static_cast<unsigned char>(raw[idx]);
            if (byte >= 0x80U) {
                const std::size_t length = utf8_length(raw, idx);
                if (length == 0) {
                    fail("недопустимая последовательность UTF-8");
                }
                out.append(raw.substr(idx, length));
                idx += length;
                continue;
            }
            if (byte == '&') {
                const auto semicolon = raw.find(';', idx + 1);
                if (semicolon == std::string_view::npos || semicolon - idx > 12) {
                    fail("незавершённая ссылка на символ («&» без «;»)");
                }
                entity(raw.substr(idx + 1, semicolon - idx - 1), out);
                idx = semicolon + 1;
                continue;
            }
            if (byte == '\r') {
                // CR LF and a lone CR are both one line feed.
                out.push_back(attribute ? ' ' : '\n');
                idx += (idx + 1 < raw.size() && raw[idx + 1] == '\n') ? 2 : 1;
                continue;
            }
            if (byte < 0x20U && byte != '\t' && byte != '\n') {
                fail("недопустимый управляющий символ");
            }
            if (attribute && (byte == '\t' || byte == '\n')) {
                out.push_back(' ');
            } else if (attribute && byte == '<') {
                fail("«<» в значении атрибута");
            } else {
                out.push_back(static_cast<char>(byte));
            }
            ++idx;
        }
    }

    void entity(std::string_view name, std::string& out) const {
        if (name == "lt") {
            out.push_back('<');
        } else if (name == "gt") {
            out.push_back('>');
        } else if (name == "amp") {
            out.push_back('&');
        } else if (name == "quot") {
            out.push_back('"');
        } else if (name == "apos") {
            out.push_back('\'');
        } else if (name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            if (digits.empty() || digits.size() > 8) {
                fail("неверная ссылка на символ");
            }
            std::uint32_t code = 0;
            for (char ch : digits) {
                int digit = -1;
                if (ch >= '0' && ch <= '9') {
                    digit = ch - '0';
                } else if (hex && ch >= 'a' && ch <= 'f') {
                    digit = ch - 'a' + 10;
                } else if (hex && ch >= 'A' && ch <= 'F') {
                    digit = ch - 'A' + 10;
                }
                if (digit < 0) {
                    fail("неверная ссылка на символ");
                }
                code = code * (hex ? 16U : 10U) + static_cast<std::uint32_t>(digit);
            }
            if (!is_xml_char(code)) {
                fail("ссылка на недопустимый символ");
            }
            append_utf8(code, out);
        } else {
            fail("неизвестная сущность «&" + std::string(name) + ";»");
        }
    }

    void text(std::string_view raw) {
        if (stack_.empty()) {
            if (!std::all_of(raw.begin(), raw.end(), is_space)) {
                fail("текст вне корневого элемента");
            }
            return;
        }
        // Most texts (numbers, indices) are plain ASCII and pass through untouched.
        const bool plain = std::all_of(raw.begin(), raw.end(), [](char ch) {
            const auto byte = static_cast<unsigned char>(ch);
            return byte >= 0x20U && byte < 0x80U && ch != '&';
        });
        if (plain) {
            handler_.on_text(raw);
            return;
        }
        scratch_.clear();
        decode(raw, false, scratch_);
        handler_.on_text(scratch_);
    }

    void cdata(std::string_view raw) {
        scratch_.clear();
        for (std::size_t idx = 0; idx < raw.size(); ++idx) {
            const auto byte = static_cast<unsigned char>(raw[idx]);
            if (byte >= 0x80U) {
                const std::size_t length = utf8_length(raw, idx);
                if (length == 0) {
                    fail("недопустимая последовательность UTF-8");
                }
                scratch_.append(raw.substr(idx, length));
                idx += length - 1;
            } else if (byte == '\r') {
                scratch_.push_back('\n');
                if (idx + 1 < raw.size() && raw[idx + 1] == '\n') {
                    ++idx;
                }
            } else if (byte < 0x20U && byte != '\t' && byte != '\n') {
                fail("недопустимый управляющий символ");
            } else {
                scratch_.push_back(static_cast<char>(byte));
            }
        }
        handler_.on_text(scratch_);
    }

    void start_tag(std::string_view tag) {
        bool empty_element = false;
        if (!tag.empty() && tag.back() == '/') {
            empty_element = true;
            tag.remove_suffix(1);
        }
        std::size_t idx = 0;
        while (idx < tag.size() && !is_space(tag[idx])) {
            ++idx;
        }
        const std::string_view name = tag.substr(0, idx);
        if (name.empty() || name.find_first_of("<&\"'=") != std::string_view::npos) {
            fail("неверное имя элемента");
        }
        // Attributes into one store of NUL-terminated names and values.
        store_.clear();
        offsets_.clear();
        for (;;) {
            while (idx < tag.size() && is_space(tag[idx])) {
                ++idx;
            }
            if (idx == tag.size()) {
                break;
            }
            const std::size_t name_begin = idx;
            while (idx < tag.size() && !is_space(tag[idx]) && tag[idx] != '=') {
                ++idx;
            }
            const std::string_view attribute = tag.substr(name_begin, idx - name_begin);
            while (idx < tag.size() && is_space(tag[idx])) {
                ++idx;
            }
            if (attribute.empty() || idx == tag.size() || tag[idx] != '=') {
                fail("атрибут без значения в элементе «" + std::string(name) + "»");
            }
            ++idx;
            while (idx < tag.size() && is_space(tag[idx])) {
                ++idx;
            }
            if (idx == tag.size() || (tag[idx] != '"' && tag[idx] != '\'')) {
                fail("значение атрибута без кавычек в элементе «" + std::string(name) + "»");
            }
            const char quote = tag[idx];
            const auto close = tag.find(quote, idx + 1);
            if (close == std::string_view::npos) {
                fail("незакрытая кавычка в элементе «" + std::string(name) + "»");
            }
            offsets_.push_back(store_.size());
            store_.append(attribute);
            store_.push_back('\0');
            offsets_.push_back(store_.size());
            decode(tag.substr(idx + 1, close - idx - 1), true, store_);
            store_.push_back('\0');
            idx = close + 1;
            if (idx < tag.size() && !is_space(tag[idx])) {
                fail("нет пробела между атрибутами в элементе «" + std::string(name) + "»");
            }
        }
        attributes_.clear();
        for (std::size_t offset : offsets_) {
            attributes_.push_back(store_.data() + offset);
        }
        attributes_.push_back(nullptr);

        if (stack_.empty()) {
            if (root_seen_) {
                fail("второй корневой элемент");
            }
            root_seen_ = true;
        }
        const std::string_view local = local_name(name);
        handler_.on_start(local, attributes_.data());
        if (empty_element) {
            handler_.on_end(local);
        } else {
            stack_.emplace_back(names_.size(), name.size());
            names_.append(name);
        }
    }

    void end_tag(std::string_view tag) {
        while (!tag.empty() && is_space(tag.back())) {
            tag.remove_suffix(1);
        }
        if (stack_.empty() || tag != top_name()) {
            fail("закрывающий тег «" + std::string(tag) + "» не соответствует открытому");
        }
        names_.resize(stack_.back().first);
        stack_.pop_back();
        handler_.on_end(local_name(tag));
    }

    sax_handler& handler_;
    std::string buffer_;
    std::size_t position_ = 0;
    std::uint64_t offset_ = 0;  // bytes of the part dropped from the front of buffer_
    std::string names_;         // the names of the open elements, one after another
    std::vector<std::pair<std::size_t, std::size_t>> stack_;
    std::string store_;
    std::vector<std::size_t> offsets_;
    std::vector<const char*> attributes_;
    std::string scratch_;
    bool root_seen_ = false;
    bool started_ = false;  // the byte order mark, if any, is behind us
};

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
                queue_.emplace_back(data, size);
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
    std::unique_ptr<fast_parser> fast;
    std::unique_ptr<expat_parser> slow;
    std::string head;  // the first bytes, until the encoding is known
    constexpr std::size_t enough = 1024;

    const auto choose = [&] {
        if (is_utf8_part(head)) {
            fast = std::make_unique<fast_parser>(handler);
            return fast->feed(head.data(), head.size());
        }
        slow = std::make_unique<expat_parser>(handler);
        return slow->feed(head.data(), head.size());
    };

    try {
        bool going = true;
        const auto take = [&](const char* data, std::size_t size) {
            if (fast) {
                going = fast->feed(data, size);
            } else if (slow) {
                going = slow->feed(data, size);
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
        if (!fast && !slow) {
            going = choose();
        }
        if (going) {
            if (fast) {
                fast->finish();
            } else {
                slow->finish();
            }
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
