#include "xlsx/xml_fast_parser.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "common/utf8_text.hpp"
#include "xlsx/xml_text_rules.hpp"

namespace orvella::xlsx_detail {

// One bulk check of the encoding (which refuses surrogates and code points past U+10FFFF), then a
// look for the only other characters XML refuses, U+FFFE and U+FFFF (EF BF BE and EF BF BF).
bool is_xml_utf8(std::string_view run) {
    if (!simdjson::validate_utf8(run.data(), run.size())) {
        return false;
    }
    for (auto pos = run.find('\xEF'); pos != std::string_view::npos; pos = run.find('\xEF', pos + 1)) {
        if (pos + 2 < run.size() && run[pos + 1] == '\xBF' &&
            (run[pos + 2] == '\xBE' || run[pos + 2] == '\xBF')) {
            return false;
        }
    }
    return true;
}

namespace {

// The fast path: a scanner for UTF-8 parts that checks what expat checks for the documents a
// workbook holds (nesting, quoting, entities, characters, UTF-8) but builds nothing it does not
// need. It reads sheets several times faster than expat.

bool is_space(char ch) {
    return is_xml_space(ch);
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

class fast_parser final : public part_parser {
  public:
    explicit fast_parser(sax_handler& handler) : handler_(handler) {
        buffer_.reserve(1U << 19);
        scratch_.reserve(256);
    }

    // False once the handler stopped the parse.
    bool feed(const char* data, std::size_t size) override {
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

    void finish() override {
        if (!started_ && std::string_view(buffer_).starts_with("\xEF\xBB\xBF")) {
            position_ = 3;
        }
        started_ = true;
        run(true);
        if (handler_.stopped()) {
            return;
        }
        if (!open_.empty()) {
            fail("документ оборван: не закрыт элемент «" + std::string(open_.innermost()) + "»");
        }
        if (!root_seen_) {
            fail("в части нет ни одного элемента");
        }
    }

  private:
    [[noreturn]] void fail(const std::string& reason) const {
        throw xml_error{"ошибка XML около байта " + std::to_string(offset_ + position_) + ": " + reason};
    }

    void run(bool final) {
        const std::string_view buffer(buffer_);
        while (position_ < buffer.size() && !handler_.stopped()) {
            if (handler_.scanning() && resume_ == 0) {
                const std::size_t taken = handler_.scan(buffer.substr(position_), open_);
                if (taken > 0) {
                    position_ += taken;
                    continue;
                }
            }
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
                const auto close = rest.find('>', std::max<std::size_t>(2, resume_));
                if (close == std::string_view::npos) {
                    if (final) {
                        fail("документ оборван внутри закрывающего тега");
                    }
                    wait(rest.size());
                    return;
                }
                end_tag(rest.substr(2, close - 2));
                consumed(close + 1);
            } else if (rest[1] == '?') {
                const auto close = rest.find("?>", std::max<std::size_t>(2, resume_));
                if (close == std::string_view::npos) {
                    if (final) {
                        fail("документ оборван внутри инструкции обработки");
                    }
                    wait(rest.size() - 1);
                    return;
                }
                consumed(close + 2);  // the XML declaration or a processing instruction
            } else if (rest[1] == '!') {
                if (rest.starts_with("<!--")) {
                    const auto close = rest.find("-->", std::max<std::size_t>(4, resume_));
                    if (close == std::string_view::npos) {
                        if (final) {
                            fail("документ оборван внутри комментария");
                        }
                        wait(rest.size() - 2);
                        return;
                    }
                    consumed(close + 3);
                } else if (rest.size() < 9 && !final) {
                    return;
                } else if (rest.starts_with("<![CDATA[")) {
                    const auto close = rest.find("]]>", std::max<std::size_t>(9, resume_));
                    if (close == std::string_view::npos) {
                        if (final) {
                            fail("документ оборван внутри CDATA");
                        }
                        wait(rest.size() - 2);
                        return;
                    }
                    if (open_.empty()) {
                        fail("CDATA вне корневого элемента");
                    }
                    cdata(rest.substr(9, close - 9));
                    consumed(close + 3);
                } else if (rest.starts_with("<!DOCTYPE")) {
                    throw doctype_found{};
                } else {
                    fail("неизвестная разметка «<!»");
                }
            } else {
                // A start tag ends at the first ">" outside quoted attribute values; a tag
                // continued from the previous piece is scanned on from where that piece ended.
                char quote = quote_;
                std::size_t close = std::max<std::size_t>(1, resume_);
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
                    quote_ = quote;
                    wait(rest.size());
                    return;
                }
                start_tag(rest.substr(1, close - 1));
                consumed(close + 1);
            }
        }
    }

    // A tag, comment, instruction or CDATA section continues past the buffer: the next piece
    // scans on from `resume` (an offset from position_), so an unfinished one costs time in line
    // with its length, however many pieces it spans. One that passes max_markup_bytes marks a
    // crafted part and is refused rather than held in memory.
    void wait(std::size_t resume) {
        if (buffer_.size() - position_ > max_markup_bytes) {
            fail("тег, комментарий или раздел CDATA длиннее 64 МБ");
        }
        resume_ = resume;
    }

    void consumed(std::size_t length) {
        position_ += length;
        resume_ = 0;
        quote_ = 0;
    }

    // Where text that continues past the buffer may be cut now: not inside an entity, a UTF-8
    // character or a CR LF pair.
    std::size_t complete_text_end(std::string_view buffer, std::size_t end) const {
        // Only the text itself is searched, not the whole buffer before it.
        const auto amp = buffer.substr(position_, end - position_).rfind('&');
        if (amp != std::string_view::npos && buffer.find(';', position_ + amp) == std::string_view::npos) {
            end = position_ + amp;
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

    // Decodes entities and checks the characters of a text or attribute value, appending to
    // `out`; `attribute` turns literal white space into blanks, as XML wants for attribute
    // values. Works by runs: the bytes up to the next one that needs work of its own are checked
    // at once and copied in one piece, so a run's faults are found before that byte's, in the
    // order a byte-by-byte scan meets them.
    void decode(std::string_view raw, bool attribute, std::string& out) const {
        const auto& classes = attribute ? attribute_classes : text_classes;
        std::size_t idx = 0;
        while (idx < raw.size()) {
            bool wide = false;
            const std::size_t end = run_end(raw, idx, classes, wide);
            if (end > idx) {
                const std::string_view run = raw.substr(idx, end - idx);
                if (wide && !is_xml_utf8(run)) {
                    fail("недопустимая последовательность UTF-8");
                }
                out.append(run);
                idx = end;
                continue;
            }
            const auto byte = static_cast<unsigned char>(raw[idx]);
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
        if (open_.empty()) {
            if (!std::all_of(raw.begin(), raw.end(), is_space)) {
                fail("текст вне корневого элемента");
            }
            return;
        }
        // Most texts (numbers, indices, words without entities) need no work but the UTF-8
        // check and pass through untouched.
        bool wide = false;
        if (run_end(raw, 0, text_classes, wide) == raw.size()) {
            if (wide && !is_xml_utf8(raw)) {
                fail("недопустимая последовательность UTF-8");
            }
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

        if (open_.empty()) {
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
            open_.push(name);
        }
    }

    void end_tag(std::string_view tag) {
        while (!tag.empty() && is_space(tag.back())) {
            tag.remove_suffix(1);
        }
        if (open_.empty() || tag != open_.innermost()) {
            fail("закрывающий тег «" + std::string(tag) + "» не соответствует открытому");
        }
        open_.pop();
        handler_.on_end(local_name(tag));
    }

    static constexpr std::size_t max_markup_bytes = std::size_t{64} << 20;

    sax_handler& handler_;
    std::string buffer_;
    std::size_t position_ = 0;
    std::size_t resume_ = 0;    // where the scan of an unfinished markup at position_ goes on
    char quote_ = 0;            // the quote open at resume_ in an unfinished start tag
    std::uint64_t offset_ = 0;  // bytes of the part dropped from the front of buffer_
    open_elements open_;
    std::string store_;
    std::vector<std::size_t> offsets_;
    std::vector<const char*> attributes_;
    std::string scratch_;
    bool root_seen_ = false;
    bool started_ = false;  // the byte order mark, if any, is behind us
};

}  // namespace

std::unique_ptr<part_parser> make_fast_parser(sax_handler& handler) {
    return std::make_unique<fast_parser>(handler);
}

}  // namespace orvella::xlsx_detail
