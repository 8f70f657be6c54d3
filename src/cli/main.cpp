/*
 * Turns the platform's arguments into UTF-8 strings without the program name and runs the command
 * line on the standard streams with stop signals handled.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "common/open_file_limit.hpp"

#ifdef _WIN32
#include <windows.h>

// Windows passes the command line in UTF-16; the program works in UTF-8 throughout.
int wmain(int argc, wchar_t** argv) {
    orvella::cli::prepare_console();
    std::vector<std::string> args;
    for (int idx = 1; idx < argc; ++idx) {
        // This first call only measures, and its size includes the terminating zero: "inspect"
        // gives 8, so the string gets 7 characters. A failed conversion gives 0 and an empty
        // argument.
        const int size = WideCharToMultiByte(CP_UTF8, 0, argv[idx], -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, argv[idx], -1, text.data(), size, nullptr, nullptr);
        args.push_back(std::move(text));
    }
    return orvella::cli::run(args, std::cout, std::cerr, orvella::cli::stop_signals::handled);
}
#else
int main(int argc, char** argv) {
    orvella::raise_open_file_limit();
    std::vector<std::string> args(argv + 1, argv + argc);
    return orvella::cli::run(args, std::cout, std::cerr, orvella::cli::stop_signals::handled);
}
#endif
