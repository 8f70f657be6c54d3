#pragma once

#include <filesystem>
#include <ostream>

namespace orvella::cli {

/// Prints how the reader sees a workbook, as one JSON document:
/// {"sheets": [names in workbook order], "cells": {"<sheet>": [[row, column, "text"], ...]}}
/// with every non-empty cell in text mode (rows and columns from 1). Returns 0, or prints
/// {"error": "<message>"} and returns 1 when the file cannot be read as a workbook.
int run_inspect(const std::filesystem::path& file, std::ostream& out);

}  // namespace orvella::cli
