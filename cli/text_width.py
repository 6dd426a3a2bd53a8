#!/usr/bin/env python3
"""Prints the ranges cli/text_width.cpp holds, from the Unicode Character
Database's files (Debian's unicode-data package puts them in
/usr/share/unicode): the characters a terminal gives no cell and those it
gives two. Run it again, and paste its output over the tables, when a new
Unicode version is to be followed, then run clang-format on the file.

usage: text_width.py [DIRECTORY-OF-THE-UCD-FILES]
"""
import sys

ucd = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"


def points(field):
    first, _, last = field.partition("..")
    return range(int(first, 16), int(last or first, 16) + 1)


def read(name):
    with open(f"{ucd}/{name}", encoding="utf-8") as data:
        for line in data:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


zero = set()
# UnicodeData.txt gives a range as a pair of lines, "<..., First>" and
# "<..., Last>"; none of them is a mark or a format character.
for code, name, category, *_ in read("UnicodeData.txt"):
    if category in ("Mn", "Me", "Cf"):
        zero.add(int(code, 16))
# A soft hyphen is shown where a line breaks, and terminals show it always;
# the Arabic and Syriac number signs are format characters drawn under the
# digits that follow them, and take a cell of their own.
zero.discard(0x00AD)
for code, prop in read("PropList.txt"):
    if prop == "Prepended_Concatenation_Mark":
        zero.difference_update(points(code))
# Hangul medial vowels and final consonants join the leading consonant
# before them into one syllable's two cells.
zero.update(range(0x1160, 0x1200), range(0xD7B0, 0xD800))
zero.add(0x200B)

wide = set()
# Unassigned code points in these default to W: a character added to them
# in a later Unicode version is wide before this table knows its name.
for block in ("3400..4DBF", "4E00..9FFF", "F900..FAFF", "20000..2FFFD", "30000..3FFFD"):
    wide.update(points(block))
for code, width in read("EastAsianWidth.txt"):
    if width in ("W", "F"):
        wide.update(points(code))
# A mark is drawn over the character before it even in a wide block.
wide -= zero


def ranges(codes):
    codes = sorted(codes)
    start = previous = codes[0]
    for code in codes[1:]:
        if code != previous + 1:
            yield start, previous
            start = code
        previous = code
    yield start, previous


def table(name, codes):
    cells = [f"{{0x{first:04x}, 0x{last:04x}}}," for first, last in ranges(codes)]
    print(f"constexpr Range {name}[] = {{")
    line = "   "
    for cell in cells:
        if len(line) + 1 + len(cell) > 100:
            print(line)
            line = "   "
        line += " " + cell
    print(line)
    print("};")


table("kNoCell", zero)
print()
table("kTwoCells", wide)
