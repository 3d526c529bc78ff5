#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""ravelind-cli --format csv-locale opened by LibreOffice as a spreadsheet user would.

For a German and an English locale, ravelind-cli writes csv-locale, LibreOffice (headless)
converts it to ods with the separator the user picks in its import dialog and the locale's
language (from the environment, or from the filter's language option), and every cell of
content.xml that holds a number of the csv must be a number cell of the same value.
Exits 0 when all are; prints each cell that is not.

  python3 tests/cli/spreadsheet_check.py build/cli/ravelind-cli
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

# (what the conversion shows, ravelind-cli's locale, the weights of a batch, the separator
# and language of LibreOffice's import, LibreOffice's own locale)
CASES = [
    ("de-DE from LANG", "de_DE.UTF-8", "16\n22,99\n50\n", ";", "", "de_DE.UTF-8"),
    ("de-DE from the filter", "de_DE.UTF-8", "16\n22,99\n", ";", "1031", "C.UTF-8"),
    ("en-US", "en_US.UTF-8", "16\n22.99\n50\n", ",", "", "en_US.UTF-8"),
]
# Columns whose csv text may read as text to a spreadsheet: the line as the user typed it.
TEXT_COLUMNS = {"input"}


def cells_of(content):
    """The rows of the first table as lists of (value type, value), repeated cells expanded."""
    rows = []
    for row in re.findall(r"<table:table-row[^>]*>(.*?)</table:table-row>", content, re.S):
        cells = []
        for attributes, _ in re.findall(
                r"<table:table-cell([^>]*?)(?:/>|>(.*?)</table:table-cell>)", row, re.S):
            kind = re.search(r'office:value-type="(\w+)"', attributes)
            value = re.search(r'office:value="([^"]*)"', attributes)
            repeat = re.search(r'table:number-columns-repeated="(\d+)"', attributes)
            cell = (kind.group(1) if kind else None, value.group(1) if value else None)
            cells.extend([cell] * (int(repeat.group(1)) if repeat else 1))
        rows.append(cells)
    return rows


def check(binary, work, case):
    name, locale, weights, separator, language, office_locale = case
    csv_path = os.path.join(work, "rows.csv")
    with open(csv_path, "wb") as out:
        subprocess.run([binary, "--all", "--format", "csv-locale", "-"], input=weights.encode(),
                       stdout=out, stderr=subprocess.DEVNULL,
                       env=dict(os.environ, LC_ALL=locale), check=True)
    text = open(csv_path, encoding="utf-8").read().split("\n")[:-1]
    decimal = "," if separator == ";" else "."
    options = f"CSV:{ord(separator)},34,76,1" + (f",,{language}" if language else "")
    profile = os.path.join(work, "profile")
    env = dict(os.environ, LC_ALL=office_locale, LANG=office_locale)
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                    f"--infilter={options}", "--convert-to", "ods", "--outdir", work, csv_path],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                   timeout=120)
    content = zipfile.ZipFile(os.path.join(work, "rows.ods")).read("content.xml").decode()
    sheet = cells_of(content)
    header = text[0].split(separator)
    problems = []
    if len(text) < 3:
        problems.append(f"{name}: only {len(text)} csv lines")
    for number, line in enumerate(text[1:], start=1):
        fields = line.split(separator)
        cells = sheet[number] if number < len(sheet) else []
        for column, field in enumerate(fields):
            if field == "" or header[column] in TEXT_COLUMNS:
                continue
            kind, value = cells[column] if column < len(cells) else (None, None)
            expected = float(field.replace(decimal, "."))
            if kind != "float" or float(value) != expected:
                problems.append(f"{name}: line {number + 1} {header[column]} {field!r} "
                                f"became {kind} {value}")
    print(f"{name}: {len(text) - 1} rows of {len(header)} columns checked")
    return problems


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/cli/ravelind-cli"
    problems = []
    for case in CASES:
        work = tempfile.mkdtemp(prefix="ravelind-sheet-")
        try:
            problems += check(binary, work, case)
        finally:
            shutil.rmtree(work)
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
