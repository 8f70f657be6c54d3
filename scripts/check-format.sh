#!/usr/bin/env bash
# Checks that every C++ file under src, tests and bench is formatted as the project's .clang-format
# says, and fails naming the places that are not. CI runs it first, as it takes seconds.
# CLANG_FORMAT picks another clang-format; the project is formatted with Debian 12's (version 14),
# and other versions may disagree on a few constructs.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format}
mapfile -d '' files < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.hpp' \) -print0 | sort -z)

if ! "$clang_format" --dry-run --Werror "${files[@]}"; then
  echo "check-format: the files above differ from .clang-format ($("$clang_format" --version));" \
       "fix them with: $clang_format -i FILE..." >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted as .clang-format says"
