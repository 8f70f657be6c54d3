#include "common/system_reason.hpp"

#include <cerrno>

namespace orvella {

namespace {

struct reason {
    std::errc condition;
    std::string_view text;
};

// Checked in this order; a code matches a condition the way the standard library relates the
// system's own codes (Windows error numbers among them) to the portable ones.
constexpr reason reasons[] = {
    {std::errc::no_space_on_device, "Нет места на диске"},
    {std::errc::read_only_file_system, "Диск доступен только для чтения"},
    {std::errc::is_a_directory, "Имя файла занято папкой"},
    {std::errc::directory_not_empty, "Имя файла занято папкой"},
    {std::errc::permission_denied, "Нет доступа: файл открыт в другой программе или нет прав на запись"},
    {std::errc::operation_not_permitted,
     "Нет доступа: файл открыт в другой программе или нет прав на запись"},
    {std::errc::device_or_resource_busy, "Файл занят другой программой"},
    {std::errc::text_file_busy, "Файл занят другой программой"},
    {std::errc::file_too_large, "Файл слишком велик для этого диска"},
    {std::errc::filename_too_long, "Слишком длинный путь или имя файла"},
    {std::errc::no_such_file_or_directory, "Папка или файл не найдены"},
    {std::errc::not_a_directory, "Часть пути не является папкой"},
    {std::errc::too_many_symbolic_link_levels, "В пути слишком много символических ссылок"},
    {std::errc::too_many_files_open, "Открыто слишком много файлов"},
    {std::errc::too_many_files_open_in_system, "Открыто слишком много файлов"},
    {std::errc::io_error, "Ошибка ввода-вывода: диск неисправен или отключён"},
    {std::errc::file_exists, "Файл с таким именем уже существует"},
    {std::errc::invalid_argument, "Недопустимое имя файла"},
    {std::errc::not_enough_memory, "Не хватает памяти"},
};

#ifdef _WIN32
// Windows error numbers that the standard library relates to no portable condition.
struct windows_reason {
    int value;
    std::string_view text;
};

constexpr windows_reason windows_reasons[] = {
    {39, "Нет места на диске"},                   // ERROR_HANDLE_DISK_FULL
    {112, "Нет места на диске"},                  // ERROR_DISK_FULL
    {19, "Диск доступен только для чтения"},      // ERROR_WRITE_PROTECT
    {32, "Файл занят другой программой"},         // ERROR_SHARING_VIOLATION
    {33, "Файл занят другой программой"},         // ERROR_LOCK_VIOLATION
    {123, "Недопустимое имя файла"},              // ERROR_INVALID_NAME
    {206, "Слишком длинный путь или имя файла"},  // ERROR_FILENAME_EXCED_RANGE
};
#endif

}  // namespace

std::string system_reason(const std::error_code& code) {
    if (!code) {
        return {};
    }
#ifdef _WIN32
    if (code.category() == std::system_category()) {
        for (const windows_reason& known : windows_reasons) {
            if (code.value() == known.value) {
                return std::string(known.text);
            }
        }
    }
#else
    // A disk quota that is used up reads to the user as a full disk.
    if (code.category() == std::system_category() || code.category() == std::generic_category()) {
        if (code.value() == EDQUOT) {
            return "Нет места на диске (исчерпана квота)";
        }
    }
#endif
    for (const reason& known : reasons) {
        if (code == known.condition) {
            return std::string(known.text);
        }
    }
    return {};
}

std::string with_system_reason(std::string_view message, const std::error_code& code) {
    std::string text(message);
    const std::string reason = system_reason(code);
    if (!reason.empty()) {
        text += '\n';
        text += reason;
    }
    return text;
}

}  // namespace orvella
