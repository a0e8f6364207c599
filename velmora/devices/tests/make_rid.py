#!/usr/bin/env python3
"""Writes a version 3 unit's ".rid" export file from a JSON description.

A second, independent writer of the layout for the tests. Usage:
    make_rid.py OUT.rid DESCRIPTION.json

The description is a list of records:
  {"type": 241, "block": [[33, "guid", "{...}"], [36, "text", "name"], ...]}
  {"type": 17, "double": 45000.5}
  {"type": 24, "cscan": {"header": 24, "cols": 2, "rows": 1, "format": 1,
                         "pitch": [1.0, 1.0], "samples": [[w, a], ...]}}
  {"type": 113}
Optional keys: "crc": "bad" (a wrong check sum), "length": n (a false payload
length), "legacy": true (a 12-byte parameter block header without GUIDs),
"raw": "hex" (the payload as given). {"tail": "hex"} appends raw bytes.
"""
import json
import struct
import sys
import uuid
import zlib

TYPES = {"int": 1, "single": 2, "text": 3, "guid": 4, "longword": 5}


def guid_bytes(text):
    return uuid.UUID(text.strip("{}")).bytes_le


def param_block(params, legacy=False):
    fields, strings, guids = [], [], []
    for name, kind, value in params:
        if kind == "text":
            if value == "":
                data = struct.pack("<i", -1)
            else:
                strings.append(value.encode("utf-8"))
                data = struct.pack("<i", len(strings) - 1)
        elif kind == "guid":
            guids.append(guid_bytes(value))
            data = struct.pack("<i", len(guids) - 1)
        elif kind == "single":
            data = struct.pack("<f", value)
        elif kind == "longword":
            data = struct.pack("<I", value)
        else:
            data = struct.pack("<i", value)
        fields.append(struct.pack("<HH", name, TYPES[kind]) + data)
    if legacy:
        out = struct.pack("<III", 12, len(fields), len(strings))
    else:
        out = struct.pack("<IIII", 16, len(fields), len(strings), len(guids))
    out += b"".join(fields)
    for s in strings:
        out += struct.pack("<I", len(s)) + s
    if not legacy:
        out += b"".join(guids)
    return out


def cscan_block(c):
    header = c.get("header", 24)
    out = struct.pack("<IiiI", header, c["cols"], c["rows"], c.get("format", 1))
    if header == 24:
        out += struct.pack("<ff", *c.get("pitch", [1.25, 1.25]))
    for w, a in c.get("samples", []):
        out += struct.pack("<ff", w, a)
    return out


def record(r):
    if "tail" in r:
        return bytes.fromhex(r["tail"])
    rtype = r["type"]
    if "raw" in r:
        payload = bytes.fromhex(r["raw"])
    elif "block" in r:
        payload = param_block(r["block"], r.get("legacy", False))
    elif "double" in r:
        payload = struct.pack("<d", r["double"])
    elif "cscan" in r:
        payload = cscan_block(r["cscan"])
    else:
        payload = b""
    type_bytes = struct.pack("<I", rtype & 0xFFFFFFFF)
    crc = zlib.crc32(type_bytes + payload) & 0xFFFFFFFF
    if r.get("crc") == "bad":
        crc ^= 0x5A5A5A5A
    length = r.get("length", len(payload))
    return struct.pack("<I", length) + type_bytes + payload + struct.pack("<I", crc)


def main():
    out, desc = sys.argv[1], json.load(open(sys.argv[2]))
    data = struct.pack("<I", 0xAFBFCFDF) + b"".join(record(r) for r in desc)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
