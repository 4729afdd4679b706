"""Where the bytes of an archive's extended records go: for a bare archive
(made with --stub none), the bytes of each record kind and, inside the
type 3 records, of each field tag, headers included (8 bytes of record
header and 5 of signature and version per record, 3 of tag and size per
field).

    python3 bench/record_fields.py ARCHIVE
"""
import collections
import struct
import sys

FIELDS = {1: "name", 2: "mode", 3: "time", 4: "whole", 5: "part", 6: "kind", 7: "target", 8: "member",
          9: "seconds", 12: "file CRC-32", 15: "check"}
ARCHIVE_FIELDS = {1: "flags", 2: "run", 3: "title", 4: "destination", 15: "check"}


def records(data):
    """The (type, file number, data) of each record behind the members."""
    at = 0
    while True:
        if data[at] != 0x1A:
            raise SystemExit("no member header at %d" % at)
        if data[at + 1] == 0:
            at += 2
            break
        at += 29 + struct.unpack_from("<I", data, at + 15)[0]
    while at + 8 <= len(data) and data[at] == 0xFE and data[at + 1] != 0:
        kind, number, length = struct.unpack_from("<BHI", data, at + 1)
        yield kind, number, data[at + 8:at + 8 + length]
        at += 8 + length


def fields(record):
    at = 5
    while at + 3 <= len(record):
        tag, size = struct.unpack_from("<BH", record, at)
        yield tag, size
        at += 3 + size


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    kinds = collections.Counter()
    counts = collections.Counter()
    per_field = collections.Counter()
    field_counts = collections.Counter()
    for kind, _, record in records(data):
        name = {1: "comment", 2: "path"}.get(kind, str(kind))
        if kind == 3:
            name = record[:4].decode("latin-1")
            per_field[(name, "header")] += 13
            field_counts[(name, "header")] += 1
            for tag, size in fields(record):
                label = (ARCHIVE_FIELDS if name == "HARC" else FIELDS).get(tag, "tag %d" % tag)
                per_field[(name, label)] += 3 + size
                field_counts[(name, label)] += 1
        kinds[name] += 8 + len(record)
        counts[name] += 1
    print("%-8s %-12s %8s %9s %8s" % ("record", "field", "count", "bytes", "average"))
    for name in sorted(kinds):
        print("%-8s %-12s %8d %9d %8.1f" % (name, "(all)", counts[name], kinds[name], kinds[name] / counts[name]))
        for (n, label), size in sorted(per_field.items(), key=lambda x: -x[1]):
            if n == name:
                print("%-8s %-12s %8d %9d %8.1f" % ("", label, field_counts[(n, label)], size,
                                                    size / field_counts[(n, label)]))


if __name__ == "__main__":
    main(sys.argv[1])
