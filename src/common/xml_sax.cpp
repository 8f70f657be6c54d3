/*
 * Streams one XML part of a zip archive through expat into a sax_handler. parse_part owns the
 * parser and feeds it the chunks that the archive delivers; the C callbacks find the handler
 * through a parse_state on parse_part's stack. Handler exceptions, a refused DOCTYPE and a
 * handler's own stop all abort expat in the same way, so flags recorded before the abort tell them
 * apart once XML_Parse has returned.
 */
#include "common/xml_sax.hpp"

#include <expat.h>

#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "common/failures.hpp"

namespace orvella::xlsx_detail {
namespace {

struct parse_state {
    XML_Parser parser = nullptr;
    sax_handler* handler = nullptr;
    bool doctype = false;
    std::exception_ptr failure;  // thrown by a handler; carried past expat's C frames
};

// Runs a handler call; an exception is kept and rethrown once expat has returned, since it must
// not unwind through the C library.
template <typename Call>
void guarded(parse_state* state, Call&& call) {
    try {
        call();
    } catch (...) {
        state->failure = std::current_exception();
        // XML_FALSE makes the stop final rather than a resumable pause, so XML_Parse returns an
        // error status and check finds the kept exception.
        XML_StopParser(state->parser, XML_FALSE);
    }
}

void XMLCALL start_element(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<parse_state*>(data);
    guarded(state, [&] { state->handler->on_start(local_name(name), attributes); });
}

void XMLCALL end_element(void* data, const XML_Char* name) {
    auto* state = static_cast<parse_state*>(data);
    guarded(state, [&] { state->handler->on_end(local_name(name)); });
}

// Expat may split one run of text over several calls, so a handler must join the pieces itself.
void XMLCALL character_data(void* data, const XML_Char* text, int length) {
    auto* state = static_cast<parse_state*>(data);
    guarded(state,
            [&] { state->handler->on_text(std::string_view(text, static_cast<std::size_t>(length))); });
}

// Any DOCTYPE ends the parse: workbooks never carry one, and refusing it shuts out entity
// expansion ("billion laughs") and external entities in one go.
void XMLCALL start_doctype(void* data, const XML_Char* /*name*/, const XML_Char* /*sysid*/,
                           const XML_Char* /*pubid*/, int /*has_internal_subset*/) {
    auto* state = static_cast<parse_state*>(data);
    state->doctype = true;
    XML_StopParser(state->parser, XML_FALSE);
}

struct parser_deleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

// Ends the parse early without an error: parse_part then returns normally. Outside a parse parser_
// is null and the call does nothing.
void sax_handler::stop() {
    if (parser_ != nullptr) {
        XML_StopParser(static_cast<XML_Parser>(parser_), XML_FALSE);
    }
}

// The parser is created without namespace processing, so names arrive with their prefix: "x:row"
// gives "row", and "row" stays as it is.
std::string_view local_name(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Expects expat's array of alternating names and values, ended by a null pointer. Returns the
// value of the first match, or null when there is none.
const char* find_attribute(const char** attributes, std::string_view name) {
    for (; *attributes != nullptr; attributes += 2) {
        const std::string_view full(attributes[0]);
        // Skips namespace declarations: otherwise "xmlns:r" would have the local name "r" and hide
        // a real attribute "r" or "x:r".
        if (full.starts_with("xmlns") && (full.size() == 5 || full[5] == ':')) {
            continue;
        }
        if (local_name(full) == name) {
            return attributes[1];
        }
    }
    return nullptr;
}

void parse_part(zip_archive& zip, std::string_view part, sax_handler& handler) {
    std::unique_ptr<XML_ParserStruct, parser_deleter> owner(XML_ParserCreate(nullptr));
    if (!owner) {
        throw std::bad_alloc();
    }
    XML_Parser parser = owner.get();
    parse_state state{parser, &handler, false, nullptr};
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, start_element, end_element);
    XML_SetCharacterDataHandler(parser, character_data);
    XML_SetStartDoctypeDeclHandler(parser, start_doctype);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
#if defined(XML_DTD) && XML_MAJOR_VERSION >= 2 && XML_MINOR_VERSION >= 4
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 100.0F);
#endif
    handler.parser_ = parser;
    // Clears the handler's pointer on every way out, exceptions included. Being declared after
    // owner, it is destroyed first, so the handler never holds a freed parser.
    struct reset {
        sax_handler& handler;
        ~reset() { handler.parser_ = nullptr; }
    } reset_parser{handler};

    const std::string& file = zip.display_name();
    bool stopped = false;
    const auto fail = [&](const std::string& reason) -> void {
        throw not_a_workbook("Файл «" + file + "» повреждён: часть «" + std::string(part) + "» — " + reason);
    };
    // Turns the outcome of one XML_Parse call into continue (true), quiet stop (false) or an
    // exception. The order matters: a handler failure and a DOCTYPE also end in XML_ERROR_ABORTED,
    // so they must be tested before that code is taken for a plain stop.
    const auto check = [&](XML_Status status) -> bool {
        if (state.failure) {
            std::rethrow_exception(state.failure);
        }
        if (status == XML_STATUS_OK) {
            return true;
        }
        if (state.doctype) {
            throw not_a_workbook("Файл «" + file + "» отклонён: часть «" + std::string(part) +
                                 "» содержит объявление DOCTYPE, которого в книгах Excel не бывает");
        }
        if (XML_GetErrorCode(parser) == XML_ERROR_ABORTED || status == XML_STATUS_SUSPENDED) {
            stopped = true;
            return false;
        }
        fail(std::string("ошибка XML в строке ") + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
             XML_ErrorString(XML_GetErrorCode(parser)));
        return false;
    };

    zip.read_part(part, [&](const char* data, std::size_t size) {
        // Feed in pieces that fit expat's int length.
        constexpr std::size_t piece = 1U << 30;
        while (size > 0) {
            const std::size_t now = size < piece ? size : piece;
            if (!check(XML_Parse(parser, data, static_cast<int>(now), XML_FALSE))) {
                return false;
            }
            data += now;
            size -= now;
        }
        return true;
    });
    if (!stopped) {
        // The final empty call lets expat report a document that is cut short or has no element at
        // all. After a stop it must be skipped, since expat would answer with an error for a
        // finished parser.
        check(XML_Parse(parser, nullptr, 0, XML_TRUE));
    }
}

}  // namespace orvella::xlsx_detail
