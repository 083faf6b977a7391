"""Writes card-index style tables with the independent `dbf` module.

usage: cardindex.py <fp|vfp|db3> <table.dbf> <field spec> <rows as JSON>

The field spec is dbf's own ("KLASSE C(14); NR I; ..."). Each row is a list
of values in field order: texts, numbers, true/false, null (only for
fields declared NULL), dates as
"YYYY-MM-DD" and date-times as "YYYY-MM-DDTHH:MM:SS".
"""
import datetime
import json
import sys

import dbf


def convert(value):
    if value is None:
        return dbf.Null
    if isinstance(value, str):
        try:
            if len(value) == 10 and value[4] == '-' and value[7] == '-':
                return datetime.date.fromisoformat(value)
            if len(value) == 19 and value[10] == 'T':
                return datetime.datetime.fromisoformat(value)
        except ValueError:
            pass
    return value


def main():
    kind, path, spec, rows = sys.argv[1], sys.argv[2], sys.argv[3], json.loads(sys.argv[4])
    table = dbf.Table(path, spec, dbf_type=kind, codepage='cp1252')
    table.open(dbf.READ_WRITE)
    for row in rows:
        table.append(tuple(convert(v) for v in row))
    table.close()


if __name__ == '__main__':
    main()
