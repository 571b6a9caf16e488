#!/usr/bin/python3
"""Prints the sheets of an .xlsx workbook as JSON, read with openpyxl, a reader
that shares nothing with the writer under test:
{"sheets": [{"title": "Sheet1", "rows": [[cell, ...], ...]}, ...]}.
A text cell is a JSON string, a number a JSON number, an empty cell null."""
import json
import sys

from openpyxl import load_workbook


def main():
    # Given an open file rather than a name, openpyxl reads the content
    # whatever the name ends in (it refuses a name ending ".xls").
    with open(sys.argv[1], "rb") as file:
        book = load_workbook(file, read_only=True)
        sheets = [{"title": sheet.title,
                   "rows": [list(row) for row in sheet.iter_rows(values_only=True)]}
                  for sheet in book.worksheets]
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
