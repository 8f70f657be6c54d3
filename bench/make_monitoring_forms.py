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


def split_total(rng, total, size):
    """size whole numbers adding up to total."""
    cuts = sorted(rng.randint(0, total) for _ in range(size - 1))
    return [b - a for a, b in zip([0] + cuts, cuts + [total])]


def add_lines(*lines):
    return [sum(values) for values in zip(*lines)]


# Form 2: the count columns гр.04 to гр.29 are positions 0 to 25; гр.04 is the sum of all but
# гр.04, гр.06, гр.07, гр.23 and гр.24.
FORM_TWO_ADDENDS = [1] + list(range(4, 19)) + list(range(21, 26))


def form_two_line(rng):
    values = [0] * 26
    for col, part in zip(FORM_TWO_ADDENDS, split_total(rng, rng.randint(0, 12), len(FORM_TWO_ADDENDS))):
        values[col] = part
    values[0] = sum(values[col] for col in FORM_TWO_ADDENDS)
    values[2] = rng.randint(0, values[1])   # гр.06 within гр.05
    values[3] = rng.randint(0, values[1])   # гр.07 within гр.05
    values[19] = rng.randint(0, 2)          # гр.23
    values[20] = rng.randint(0, 2)          # гр.24
    return values


def form_two_block(rng, broken):
    """Fourteen lines meeting the six rules of Form 2, unless broken: every line is a sum of lines
    that meet the sum rule, and the lines are built so that each column rule holds."""
    a, b, c, d, e, f = (form_two_line(rng) for _ in range(6))
    zero = [0] * 26
    second, fourth, fifth = add_lines(a, b), add_lines(c, f), add_lines(c, d)
    sixth = add_lines(second, fourth)
    first = add_lines(second, fourth, fifth, e)
    lines = [first, second, a, fourth, fifth, sixth, second, fourth, zero, zero, zero, zero, zero, c]
    if broken:
        lines[0][0] += 1  # гр.04 no longer the sum
    return lines


def make_form2(path, index, rng):
    book = Workbook(write_only=True)
    sheet = book.create_sheet("Форма нозологии")
    sheet.append(["Форма 2. Сведения о трудоустройстве выпускников с ОВЗ и инвалидностью"])
    sheet.append([])
    sheet.append(["Наименование ПОО", f"Колледж {index}"])
    sheet.append([])
    sheet.append([f"гр.{n:02d}" for n in range(1, 33)])
    broken = rng.random() < 0.05
    for specialty in rng.sample(SPECIALTIES, rng.randint(3, 8)):
        for number, values in enumerate(form_two_block(rng, broken), start=1):
            sheet.append([f"Колледж {index}", specialty, f"{number:02d}"] + values + [None, None, None])
        sheet.append([None, specialty, "Проверка (строка не редактируется)"] + ["проверка пройдена"] * 26)
        broken = False
    book.save(path)


# Form 3: the count columns 05 to 22 are positions 0 to 17; 05 is the sum of 06, 10 to 12 and 15
# to 20; 07 to 09 lie within 06, 13 and 14 within 12, 21 and 22 within 20.
FORM_THREE_ADDENDS = [1, 5, 6, 7, 10, 11, 12, 13, 14, 15]


def form_three_line(rng):
    values = [0] * 18
    for col, part in zip(FORM_THREE_ADDENDS, split_total(rng, rng.randint(0, 12), len(FORM_THREE_ADDENDS))):
        values[col] = part
    values[0] = sum(values[col] for col in FORM_THREE_ADDENDS)
    for within, parts in ((1, (2, 3, 4)), (7, (8, 9)), (15, (16, 17))):
        for col, part in zip(parts, split_total(rng, rng.randint(0, values[within]), len(parts))):
            values[col] = part
    return values


def form_three_block(rng, broken):
    """Five lines meeting the rules of Form 3, unless broken."""
    a, b, c, d, e = (form_three_line(rng) for _ in range(5))
    second = add_lines(a, b)
    lines = [add_lines(second, c, d, e), second, a, c, d]
    if broken:
        lines[1][0] += 1  # 05 no longer the sum
    return lines


def make_form3(path, index, rng):
    book = Workbook(write_only=True)
    sheet = book.create_sheet("Форма 3 ожидаемый выпуск")
    sheet.append(["Форма 3. Ожидаемый выпуск"])
    sheet.append([])
    sheet.append(["Наименование ПОО", f"Колледж {index}"])
    sheet.append([])
    sheet.append([])
    sheet.append([f"{n:02d}" for n in range(1, 29) if n != 24])
    broken = rng.random() < 0.05
    for specialty in rng.sample(SPECIALTIES, rng.randint(4, 12)):
        for number, values in enumerate(form_three_block(rng, broken), start=1):
            sheet.append([f"{number:02d}", specialty, "Очная", "Бюджет"] + values + [None] * 5)
        broken = False
    book.save(path)


KINDS = {"form1": make_form1, "form2": make_form2, "form3": make_form3}


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in KINDS:
        sys.exit(f"usage: make_monitoring_forms.py {{{'|'.join(KINDS)}}} COUNT OUT_DIR [SEED]")
    kind, count, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    for index in range(1, count + 1):
        KINDS[kind](f"{out}/Колледж {index:04d}.xlsx", index, rng)


if __name__ == "__main__":
    main()
