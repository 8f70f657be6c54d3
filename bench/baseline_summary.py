#!/usr/bin/env python3
"""The baseline an analyst would otherwise script for the summary run, timed against it.

    baseline_summary.py EXPORT REGION OUTPUT.xlsx

pandas reads the whole export as text and keeps the region's rows; openpyxl in write-only mode
writes them as two sheets: the approved vacancies and all statuses. Prints one line of figures
(rows kept, seconds reading, seconds writing) to standard output.
"""
import sys
import time

import pandas as pd
from openpyxl import Workbook
from openpyxl.cell.cell import ILLEGAL_CHARACTERS_RE


def main():
    export, region, output = sys.argv[1], sys.argv[2], sys.argv[3]
    start = time.perf_counter()
    data = pd.read_csv(export, sep="|", dtype=str, on_bad_lines="skip")
    rows = data[data["regionName"] == region]
    del data
    read_seconds = time.perf_counter() - start

    start = time.perf_counter()
    approved = rows[rows["status"] == "Одобрено"]
    book = Workbook(write_only=True)
    for title, table in (("Только подтвержденные вакансии", approved), ("Вакансии со всеми статусами", rows)):
        sheet = book.create_sheet(title)
        sheet.append(list(table.columns))
        for values in table.itertuples(index=False, name=None):
            # openpyxl refuses control characters, which the export holds now and then.
            sheet.append([None if isinstance(value, float) else ILLEGAL_CHARACTERS_RE.sub("", value)
                          for value in values])
    book.save(output)
    write_seconds = time.perf_counter() - start
    print(f"baseline_rows\t{len(rows)}\tread\t{read_seconds:.3f}\twrite\t{write_seconds:.3f}")


if __name__ == "__main__":
    main()
