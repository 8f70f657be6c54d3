#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/messages.hpp"
#include "common/outcome.hpp"
#include "common/run_context.hpp"

namespace orvella::jobs {

/// A job's entry operation: it takes the job's input aggregate and the run context and returns the
/// run's one message box.
template <class Input>
using entry_operation = std::function<outcome(const Input&, const run_context&)>;

/// How a command-line option fills the job's input.
enum class option_kind {
    required,       ///< a path the run cannot do without; left out, the run shows the choose-files message
    text,           ///< a typed text, such as a region or a sheet name; left out, the empty text
    optional_file,  ///< an optional workbook; left out, "Не выбрано"
    flag,           ///< takes no value; fills "Yes" when given and "No" when left out
    kind_choice,    ///< names which of the job's kinds runs; left out, the first kind
};

/// How the window asks for an option's value.
enum class picker_kind {
    file,       ///< a button that opens the open-one-file dialog; the choice is shown under it
    folder,     ///< a button that opens the choose-folder dialog; the choice is shown under it
    entry,      ///< a caption over a one-line entry field
    check_box,  ///< a check box, ticked for the flag
    kinds,      ///< a frame of radio buttons, one for each kind of the job
    /// no step: the option is the command line's only, and the window leaves its field as the
    /// command line does when the option is left out
    command_line_only,
};

/// The types of file an open-one-file dialog offers.
enum class file_types { none, csv, workbook };

/// An option's step on the job's page of the window. The steps stand on the page in the order of
/// the options.
struct option_picker {
    picker_kind kind = picker_kind::file;
    /// The button's, the entry's, the check box's or the radio frame's caption; "\n" breaks it.
    std::string_view caption{};
    /// The name of the step's widget (the radio buttons add "_0", "_1" …). A picker remembers the
    /// folder its dialog last used under this name, across runs of the program.
    std::string_view widget_name{};
    /// The point size of a button's bold caption.
    int point_size = 0;
    file_types types = file_types::none;
};

/// One option of a job on the command line, the field of the job's input it fills, and its step
/// on the window's page.
template <class Input>
struct job_option {
    std::string_view name;  ///< as typed, "--export"
    option_kind kind;
    std::string Input::*field;  ///< the field it fills; none for a kind choice
    option_picker picker{};
};

/// One kind of a job of several kinds (the monitoring forms) with its own entry operation.
template <class Input>
struct job_kind {
    std::string_view name;         ///< the value of the kind choice on the command line, "form1"
    std::string_view caption;      ///< its radio button's caption in the window
    entry_operation<Input> entry;  ///< empty while the kind comes in a later version
};

/// One row of the job table: everything about a job that the front ends show and run. The
/// command-line help, the window's tab and page, and the About list all come from it.
template <class Input>
struct job_row {
    std::string_view name;  ///< the job's name on the command line, "summary"
    /// The window's tab caption; "\n" breaks it on the tab, texts that name the tab read it on
    /// one line.
    std::string_view caption;
    /// The job's title in the command-line help, before "(вкладка N)".
    std::string_view help_title;
    /// The lines under the job's title in the command-line help, as they are printed after the
    /// indent; the kind choice's line is added from the kinds.
    std::vector<std::string_view> help;
    /// The lines of the page's description, under the maker's name.
    std::vector<std::string_view> description;
    /// The run button's caption, numbered after the steps, and its widget name.
    std::string_view run_caption;
    std::string_view run_name;
    /// The options in the order of the page's steps.
    std::vector<job_option<Input>> options;
    /// The entry operation of a job of one kind; empty while the job comes in a later version.
    entry_operation<Input> entry{};
    /// The kinds of a job of several kinds, in the order of the window's radio buttons; the kind
    /// choice picks one. Empty for a job of one kind.
    std::vector<job_kind<Input>> kinds{};

    /// The option of that name, or null when the job has none.
    [[nodiscard]] const job_option<Input>* find_option(std::string_view option_name) const {
        for (const job_option<Input>& option : options) {
            if (option.name == option_name)
                return &option;
        }
        return nullptr;
    }

    /// The kind of that name, or null when the job has none.
    [[nodiscard]] const job_kind<Input>* find_kind(std::string_view kind_name) const {
        for (const job_kind<Input>& kind : kinds) {
            if (kind.name == kind_name)
                return &kind;
        }
        return nullptr;
    }

    /// True when this version runs the job, or at least one of its kinds.
    [[nodiscard]] bool available() const {
        if (kinds.empty())
            return static_cast<bool>(entry);
        for (const job_kind<Input>& kind : kinds) {
            if (kind.entry)
                return true;
        }
        return false;
    }
};

/// The options a command line gave a job: the values by option name, and the flags given.
struct given_options {
    std::map<std::string, std::string, std::less<>> values;
    std::set<std::string, std::less<>> flags;
};

/// The option every job writes its outputs to; the window offers its folder after the run.
inline constexpr std::string_view output_option = "--out";

/// What a flag fills in: "Yes" when given, "No" when left out.
inline constexpr std::string_view flag_given = "Yes";
inline constexpr std::string_view flag_left_out = "No";

/// The name of the kind the given options choose: the value of the job's kind choice, or the first
/// kind's name when it is left out. Empty for a job of one kind.
template <class Input>
std::string_view chosen_kind_name(const job_row<Input>& row, const given_options& given) {
    if (row.kinds.empty())
        return {};
    for (const job_option<Input>& option : row.options) {
        if (option.kind != option_kind::kind_choice)
            continue;
        const auto value = given.values.find(option.name);
        if (value != given.values.end())
            return value->second;
    }
    return row.kinds.front().name;
}

/// The job's input filled from the given options, each option into its own field: a required
/// option as given, a text as given or empty, an optional file as given or "Не выбрано", a flag as
/// "Yes" or "No". No value when a required option is left out.
template <class Input>
std::optional<Input> fill_input(const job_row<Input>& row, const given_options& given) {
    Input input{};
    for (const job_option<Input>& option : row.options) {
        if (option.field == nullptr)
            continue;
        std::string& field = input.*option.field;
        const auto value = given.values.find(option.name);
        const bool is_given = value != given.values.end();
        switch (option.kind) {
            case option_kind::required:
                if (!is_given)
                    return std::nullopt;
                field = value->second;
                break;
            case option_kind::text:
                field = is_given ? value->second : std::string();
                break;
            case option_kind::optional_file:
                field = is_given ? value->second : std::string(messages::not_chosen);
                break;
            case option_kind::flag:
                field = std::string(given.flags.contains(option.name) ? flag_given : flag_left_out);
                break;
            case option_kind::kind_choice:
                break;
        }
    }
    return input;
}

}  // namespace orvella::jobs
