#!/usr/bin/env python3
"""Writes the worksheet parts of workbooks into a folder, as seeds for fuzz_xlsx_reader.

fuzz_xlsx_reader wraps any input that begins with '<' as the worksheet of a well-formed package,
so real worksheets make good starting points for fuzzing the XML scanner and the cell rules:

    bench/fuzz/worksheet_seeds.py SEED_DIR ../shared/corpus/xlsx/*.xlsx

Files that are not zip archives are passed over.
"""

import pathlib
import sys
import zipfile


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        print("usage: worksheet_seeds.py SEED_DIR WORKBOOK...", file=sys.stderr)
        return 2
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    written = 0
    for name in sys.argv[2:]:
        book = pathlib.Path(name)
        try:
            with zipfile.ZipFile(book) as archive:
                for part in archive.namelist():
                    if part.startswith("xl/worksheets/") and part.endswith(".xml"):
                        data = archive.read(part)
                        if data.lstrip().startswith(b"<"):
                            seed = out / f"{book.stem}.{pathlib.PurePosixPath(part).stem}.xml"
                            seed.write_bytes(data.lstrip())
                            written += 1
        except (zipfile.BadZipFile, OSError, RuntimeError, NotImplementedError, ValueError):
            continue
    print(f"{written} worksheets written to {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
