#!/usr/bin/env python3
"""Writes COUNT college workbooks of one monitoring kind into OUT_DIR, for run_monitoring_bench.sh.

    make_monitoring_forms.py KIND COUNT OUT_DIR [SEED]

The workbooks are deterministic for a seed. About one in twenty breaks a rule, so that the run also
writes error rows. A kind is one function make_<kind>(path, index, rng) listed in KINDS: add yours
there.
"""
import random
import sys

from openpyxl import Workbook

# Specialty codes and names a college may report; any "dd.dd.dd name" works.
SPECIALTIES = [
    f"{group:02d}.02.{number:02d} Специальность {group}-{number}"
    for group in (8, 9, 13, 15, 19, 23, 35, 38, 39, 43, 44, 49, 54)
    for number in range(1, 7)
]


def form_one_block(rng, broken):
    """Five lines over the 23 count columns 05 to 27 meeting every rule, unless broken."""
    def line(total):
        values = [0] * 23
        left = total
        for col in range(1, 23):
            if left == 0:
                break
            part = rng.randint(0, left) if col < 22 else left
            values[col] = part
            left -= part
        values[0] = total
        return values

    first = rng.randint(5, 60)
    second = rng.randint(0, first // 3)
    lines = [line(first), line(second), line(rng.randint(0, second)), line(rng.randint(0, first // 4)),
             line(rng.randint(0, first // 2))]
    # Lines 2, 4 and 5 within line 1, then line 3 within line 2, column by column; column 05 of
    # each the sum of the others.
    for idx, within in ((1, 0), (3, 0), (4, 0), (2, 1)):
        lines[idx] = [min(a, b) for a, b in zip(lines[idx], lines[within])]
        lines[idx][0] = sum(lines[idx][1:])
    if broken:
        lines[0][0] += 1  # column 05 no longer the sum of 06 to 27
    return lines


def make_form1(path, index, rng):
    book = Workbook(write_only=True)
    sheet = book.create_sheet("Форма 1 пятистрочная")
    sheet.append(["Форма 1. Сведения о трудоустройстве выпускников"])
    sheet.append([])
    sheet.append(["Наименование ПОО", f"Колледж {index}"])
    sheet.append([])
    sheet.append([f"{n:02d}" for n in range(1, 29)] + ["30"])
    broken = rng.random() < 0.05
    for specialty in rng.sample(SPECIALTIES, rng.randint(4, 12)):
        for number, values in enumerate(form_one_block(rng, broken), start=1):
            sheet.append([f"{number:02d}", specialty, "Очная", "Бюджет"] + values + [None, None])
        broken = False
    book.save(path)


KINDS = {"form1": make_form1}


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in KINDS:
        sys.exit(f"usage: make_monitoring_forms.py {{{'|'.join(KINDS)}}} COUNT OUT_DIR [SEED]")
    kind, count, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    for index in range(1, count + 1):
        KINDS[kind](f"{out}/Колледж {index:04d}.xlsx", index, rng)


if __name__ == "__main__":
    main()
