#pragma once

namespace orvella {

/// Raises the process's soft limit of open files to its hard limit (at most 65,536), where the
/// system has such limits. A summary run with an employer file holds every workbook it has written
/// open as an unnamed temporary file until the run's end, one per employer with vacancies, which
/// can pass the usual soft limit of 1,024. Both front ends call it once at start.
void raise_open_file_limit() noexcept;

}  // namespace orvella
