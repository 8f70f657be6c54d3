#!/usr/bin/env python3
"""Writes damaged workbook packages into a folder, as seeds for fuzz_xlsx_reader.

Each seed is a small, well-formed workbook whose zip structure is then broken in one way the
reader must refuse or survive: entries whose data overlap or are shared, repeated part names,
wrong checksums, sizes that lie, a cut archive, a central directory that points outside the file,
stored and deflated parts. Seeds do not begin with '<', so the target reads them as whole files:

    bench/fuzz/zip_seeds.py SEED_DIR

The packages are built by hand (not with zipfile) so that every field can be set at will.
"""

import pathlib
import struct
import sys
import zlib

REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"

PARTS = [
    ("[Content_Types].xml",
     '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
     '<Default Extension="xml" ContentType="application/xml"/></Types>'),
    ("_rels/.rels",
     f'<Relationships><Relationship Id="rId1" Type="{REL}/officeDocument" '
     'Target="xl/workbook.xml"/></Relationships>'),
    ("xl/workbook.xml",
     f'<workbook xmlns:r="{REL}"><sheets><sheet name="S" sheetId="1" r:id="rId1"/>'
     '<sheet name="T" sheetId="2" r:id="rId2"/></sheets></workbook>'),
    ("xl/_rels/workbook.xml.rels",
     f'<Relationships><Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
     f'<Relationship Id="rId2" Type="{REL}/worksheet" Target="worksheets/sheet2.xml"/>'
     f'<Relationship Id="rId3" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/></Relationships>'),
    ("xl/sharedStrings.xml", "<sst><si><t>Вакансия</t></si><si><t>Повар</t></si></sst>"),
    ("xl/worksheets/sheet1.xml",
     '<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr">'
     '<is><t>Количество</t></is></c></row><row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2"><v>1707</v>'
     '</c></row></sheetData></worksheet>'),
    ("xl/worksheets/sheet2.xml",
     '<worksheet><sheetData><row r="1"><c r="A1"><v>1</v></c><c r="XFD1"><v>2</v></c></row>'
     '</sheetData></worksheet>'),
]


class Entry:
    def __init__(self, name, data, method=8):
        self.name = name.encode()
        self.raw = data.encode() if isinstance(data, str) else data
        self.method = method
        self.payload = zlib.compress(self.raw)[2:-4] if method == 8 else self.raw
        self.crc = zlib.crc32(self.raw)
        self.size = len(self.raw)
        self.packed = len(self.payload)
        self.offset = 0


def local_header(e, crc=None, packed=None, size=None):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, e.method, 0, 0,
                       e.crc if crc is None else crc, e.packed if packed is None else packed,
                       e.size if size is None else size, len(e.name), 0) + e.name


def central_header(e, offset=None, crc=None, packed=None, size=None, name=None):
    name = e.name if name is None else name
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, e.method, 0, 0,
                       e.crc if crc is None else crc, e.packed if packed is None else packed,
                       e.size if size is None else size, len(name), 0, 0, 0, 0, 0,
                       e.offset if offset is None else offset) + name


def end_record(count, size, offset):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, offset, 0)


def package(entries, central=None, locals_=None):
    """The archive of `entries`; `central` and `locals_` may replace the headers of each entry."""
    body = b""
    for idx, e in enumerate(entries):
        e.offset = len(body)
        head = locals_[idx] if locals_ and locals_[idx] is not None else local_header(e)
        body += head + e.payload
    directory = b""
    headers = central if central is not None else [central_header(e) for e in entries]
    for head in headers:
        directory += head
    return body + directory + end_record(len(headers), len(directory), len(body))


def entries(method=8):
    return [Entry(name, data, method) for name, data in PARTS]


def seeds():
    out = {}
    out["whole_deflated"] = package(entries())
    out["whole_stored"] = package(entries(0))

    # Two directory entries pointing at one local entry: the second sheet shares the first's data.
    es = entries()
    body = package(es)
    sheet1 = es[5]
    central = [central_header(e) for e in es[:6]]
    central.append(central_header(es[6], offset=sheet1.offset, crc=sheet1.crc, packed=sheet1.packed,
                                  size=sheet1.size))
    out["shared_data"] = package(es, central=central)

    # Every sheet entry points at one local entry that holds a sheet and then many blanks.
    blanks = Entry("xl/worksheets/sheet1.xml", PARTS[5][1] + " " * 200000)
    es = entries()[:5] + [blanks]
    es.append(Entry("xl/worksheets/sheet2.xml", PARTS[6][1]))
    package(es)
    central = [central_header(e) for e in es[:6]]
    central.append(central_header(es[6], offset=blanks.offset, crc=blanks.crc, packed=blanks.packed,
                                  size=blanks.size))
    out["overlap_bomb"] = package(es, central=central)

    # An entry whose data begins inside another entry's data.
    es = entries(0)
    package(es)
    central = [central_header(e) for e in es]
    central[6] = central_header(es[6], offset=es[5].offset + 10)
    out["overlap_inside"] = package(es, central=central)

    # The same part name twice, with different contents.
    es = entries()
    twin = Entry("xl/worksheets/sheet1.xml", PARTS[6][1])
    out["duplicate_name"] = package(es + [twin])
    out["duplicate_name_first"] = package([twin] + es)

    # Names that differ only in letter case or by a leading slash.
    es = entries()
    upper = Entry("XL/WORKSHEETS/SHEET1.XML", PARTS[6][1])
    out["duplicate_name_case"] = package(es + [upper])

    # A wrong checksum: in both headers, in the central one only, and a changed digit in a stored part.
    es = entries()
    package(es)
    central = [central_header(e) for e in es]
    central[5] = central_header(es[5], crc=es[5].crc ^ 1)
    locals_ = [None] * len(es)
    locals_[5] = local_header(es[5], crc=es[5].crc ^ 1)
    out["wrong_crc"] = package(es, central=central, locals_=locals_)
    out["wrong_crc_central"] = package(es, central=central)
    es = entries(0)
    data = package(es)
    spot = data.find(b"1707")
    out["changed_digit_stored"] = data[:spot] + b"9" + data[spot + 1:]

    # Sizes that lie: too small, too large, and far beyond the file.
    for label, factor in (("size_small", 0.5), ("size_large", 3), ("size_huge", 100000)):
        es = entries()
        package(es)
        central = [central_header(e) for e in es]
        central[5] = central_header(es[5], size=int(es[5].size * factor))
        out[label] = package(es, central=central)
    es = entries()
    package(es)
    central = [central_header(e) for e in es]
    central[5] = central_header(es[5], packed=es[5].packed * 50)
    out["packed_size_past_end"] = package(es, central=central)

    # A directory entry pointing beyond the file, and one pointing at the directory itself.
    es = entries()
    body = package(es)
    central = [central_header(e) for e in es]
    central[5] = central_header(es[5], offset=len(body) * 4)
    out["offset_past_end"] = package(es, central=central)
    directory_start = sum(len(local_header(e)) + e.packed for e in es)
    central[5] = central_header(es[5], offset=directory_start)
    out["offset_into_directory"] = package(es, central=central)

    # An unknown compression method, and a cut archive at a few places.
    es = entries()
    es[5].method = 99
    out["unknown_method"] = package(es)
    whole = package(entries())
    for cut in (0.25, 0.5, 0.9):
        out[f"cut_{int(cut * 100)}"] = whole[: int(len(whole) * cut)]
    out["cut_end_record"] = whole[:-5]
    return out


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        print("usage: zip_seeds.py SEED_DIR", file=sys.stderr)
        return 2
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    made = seeds()
    for name, data in made.items():
        (folder / f"zip_{name}.xlsx").write_bytes(data)
    print(f"{len(made)} damaged packages written to {folder}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
