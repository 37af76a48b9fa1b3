#!/usr/bin/env python3
"""Writes examples/sample.zcf, the small city database the README's tour dumps, and
examples/empty.zcf, a database without cities (a header record and an end record) to start a
new one from.

Columns as this sample uses them (the tools attach no meaning to them): 0 name, 1 country,
2 postal code, 3 dialling code, 4 population in thousands, 5 region, 6 latitude, 7 longitude,
8 elevation in metres, 9 time zone, 10 twin city, 11 remark.
"""
import struct
import sys

TEXT = (0, 1, 2, 3, 5, 9, 10, 11)


def record(kind, flags, rid, payload):
    return struct.pack('<BBHH', kind, flags, len(payload) + 6, rid) + payload


def city(cols, note_id=-1):
    slots, area, cursor = [], b'', 27
    for k in range(12):
        value = cols[k] if k < len(cols) else ('' if k in TEXT else 0)
        if k in TEXT:
            text = value.encode('cp850')
            if text:
                slots.append(cursor)
                area += text + b'\0'
                cursor += len(text) + 1
            else:
                slots.append(26)
        else:
            slots.append(value & 0xFFFF)
    return struct.pack('<12Hh', *slots, note_id) + b'\0' + area


# The 4-byte preamble and the header record, with a payload of 16 bytes.
EMPTY_START = b'ZCF\x1a' + record(0, 0, 0, bytes(16))
# The end record, in place of which zcfload appends.
END = record(31, 0, 0, b'')


def main(path, empty_path):
    with open(empty_path, 'wb') as f:
        f.write(EMPTY_START + END)
    cities = [
        (['Oslo', 'Norway', '0150', '047', 709, 'Oslo', 59, 10, 23, 'CET', '', ''], None),
        (['Zürich', 'Switzerland', '8001', '041', 421, 'ZH', 47, 8, 408, 'CET', '', ''],
         'Largest city of the country.'),
        (["'s-Hertogenbosch", 'Netherlands', '5211', '031', 157, 'North Brabant', 51, 5, 4,
          'CET', '', 'name begins with an apostrophe'], None),
        (['Reykjavík', 'Iceland', '101', '0354', 139, 'Capital Region', 64, -21, 15, 'GMT',
          '', ''], 'Northernmost capital.\r\nGeothermal heating.'),
        (['Valletta', 'Malta', 'VLT 1010', '0356', 6, 'South Eastern', 35, 14, 56, 'CET',
          '', 'small, old, "fortified"'], None),
        (['La Paz', 'Bolivia', '', '0591', 757, 'La Paz', -16, -68, 3640, 'BOT', '', ''],
         'Seat of government; "the highest capital".'),
    ]
    out = EMPTY_START
    city_id, note_id = 17, 2
    for cols, note in cities:
        city_id += 1
        if note is None:
            out += record(11, 0, city_id, city(cols))
        else:
            note_id += 1
            out += record(11, 0, city_id, city(cols, note_id))
            out += record(9, 0, note_id, note.encode('cp850'))
    # A city deleted in the database: the dump does not show it.
    out += record(11, 1, city_id + 1, city(['Atlantis', 'Nowhere']))
    out += END
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'examples/sample.zcf',
         sys.argv[2] if len(sys.argv) > 2 else 'examples/empty.zcf')
