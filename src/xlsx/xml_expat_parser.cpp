/*
 * Wraps expat as a part_parser that passes elements and text to a sax_handler. The C callbacks
 * reach the handler through expat_state, which also records why a parse was broken off. Nothing is
 * thrown inside a callback: it notes the reason and stops expat, and once XML_Parse has returned,
 * check() turns the note into an exception or a quiet stop.
 */
#include "xlsx/xml_expat_parser.hpp"

#include <expat.h>

#include <algorithm>
#include <exception>
#include <new>
#include <string>

namespace orvella::xlsx_detail {
namespace {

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
        // The handler is asked after each call, so a stop takes effect at once rather than at the
        // end of the piece. XML_FALSE makes the stop final: the parse cannot be resumed.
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
    // The text is not NUL-terminated, hence the explicit length, and expat may hand over one run
    // of text in several calls.
    guarded(state,
            [&] { state->handler->on_text(std::string_view(text, static_cast<std::size_t>(length))); });
}

// Any DOCTYPE ends the parse: workbooks never carry one, and refusing it shuts out entity
// expansion ("billion laughs") and external entities in one go.
void XMLCALL start_doctype(void* data, const XML_Char* /*name*/, const XML_Char* /*sysid*/,
                           const XML_Char* /*pubid*/, int /*has_internal_subset*/) {
    auto* state = static_cast<expat_state*>(data);
    // The flag is set instead of throwing here, since this too runs beneath expat's C frames;
    // check() throws doctype_found later.
    state->doctype = true;
    XML_StopParser(state->parser, XML_FALSE);
}

class expat_parser final : public part_parser {
  public:
    // A null encoding leaves expat to find it from the byte order mark or the XML declaration.
    explicit expat_parser(sax_handler& handler) : parser_(XML_ParserCreate(nullptr)) {
        if (parser_ == nullptr) {
            throw std::bad_alloc();
        }
        state_.parser = parser_;
        state_.handler = &handler;
        // Expat keeps this address and passes it to each callback, so the object must not move;
        // that is why copying is deleted below.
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
    bool feed(const char* data, std::size_t size) override {
        constexpr std::size_t piece = 1U << 30;  // expat takes an int length
        while (size > 0) {
            const std::size_t now = std::min(size, piece);
            // Sizes past the int range go in pieces: 3 GiB takes three calls of 1 GiB each.
            if (!check(XML_Parse(parser_, data, static_cast<int>(now), XML_FALSE))) {
                return false;
            }
            data += now;
            size -= now;
        }
        return true;
    }

    void finish() override {
        // The empty final call tells expat that the input is over, which brings out errors such as
        // an unclosed element. The result can be ignored: false only means that the handler
        // stopped, and real errors throw.
        check(XML_Parse(parser_, nullptr, 0, XML_TRUE));
    }

  private:
    // Tells the ways a parse can end apart; false means the handler stopped it. The order matters:
    // XML_StopParser makes XML_Parse report an error as well, so a kept exception, a DOCTYPE and a
    // wanted stop must be ruled out before the status is taken for bad XML.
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

}  // namespace

// The parser keeps only a pointer to the handler, which must outlive it.
std::unique_ptr<part_parser> make_expat_parser(sax_handler& handler) {
    return std::make_unique<expat_parser>(handler);
}

}  // namespace orvella::xlsx_detail
