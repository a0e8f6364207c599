#!/usr/bin/env python3
"""Reads the side files of a legacy (version 3) package folder and prints
what they hold as JSON: an independent reader of their layout for the tests.

    read_v3_side_files.py BUILD_DIR
"""
import hashlib
import json
import os
import struct
import sys
import uuid
import zlib


def guid(b):
    return "{" + str(uuid.UUID(bytes_le=bytes(b))).upper() + "}"


def param_block(data):
    header, nfields, nstrings = struct.unpack_from("<III", data, 0)
    assert header == 16, "reasons use the 16-byte header"
    nguids = struct.unpack_from("<I", data, 12)[0]
    pos = 16
    fields = []
    for _ in range(nfields):
        name, dtype, raw = struct.unpack_from("<HH4s", data, pos)
        fields.append((name, dtype, raw))
        pos += 8
    strings = []
    for _ in range(nstrings):
        n = struct.unpack_from("<I", data, pos)[0]
        strings.append(data[pos + 4:pos + 4 + n].decode("utf-8"))
        pos += 4 + n
    guids = [guid(data[pos + 16 * i:pos + 16 * (i + 1)]) for i in range(nguids)]
    assert pos + 16 * nguids == len(data), "nothing after the GUIDs"
    out = {}
    for name, dtype, raw in fields:
        if dtype == 1:
            out[name] = struct.unpack("<i", raw)[0]
        elif dtype == 3:
            i = struct.unpack("<i", raw)[0]
            out[name] = "" if i < 0 else strings[i]
        elif dtype == 4:
            out[name] = guids[struct.unpack("<i", raw)[0]]
    return out


def reasons(path):
    data = open(path, "rb").read()
    assert struct.unpack_from("<I", data, 0)[0] == 0xA2D1C7F9
    pos, out = 4, []
    while pos < len(data):
        n, tag = struct.unpack_from("<II", data, pos)
        assert tag == 0x990000
        payload = data[pos + 8:pos + 8 + n]
        crc = struct.unpack_from("<I", data, pos + 8 + n)[0]
        assert crc == zlib.crc32(data[pos + 4:pos + 8 + n]) & 0xFFFFFFFF, "reason check sum"
        out.append(param_block(payload))
        pos += 12 + n
    return [[r[0], r[1], r[2], r[3]] for r in out]


def users_bc(path):
    data = open(path, "rb").read()
    count = struct.unpack_from("<I", data, 0)[0]
    # Hashes are bcrypt texts of 60 characters.
    out, pos = [], 4
    for _ in range(count):
        out.append([guid(data[pos:pos + 16]), data[pos + 16:pos + 76].decode("utf-8")])
        pos += 76
    assert pos == len(data)
    return out


def users_shared(path):
    data = open(path, "rb").read()
    assert data[:8] == b"USERINFO"
    version, nattr, count = struct.unpack_from("<III", data, 8)
    assert version == 1 and nattr == 0
    pos, out = 20, []
    for _ in range(count):
        n = struct.unpack_from("<I", data, pos)[0]
        digest = data[pos + 4:pos + 20]
        block = data[pos + 20:pos + 20 + n]
        assert hashlib.md5(block).digest() == digest, "block digest"
        pos += 20 + n
        b = 16
        nrights = struct.unpack_from("<I", block, b)[0]
        b += 4
        rights = []
        for _ in range(nrights):
            raw = block[b:b + 16]
            rights.append(raw.rstrip(b"\0").decode("ascii"))
            b += 16
        nattrs = struct.unpack_from("<I", block, b)[0]
        b += 4
        attrs = []
        for _ in range(nattrs):
            key = block[b:b + 16]
            assert key[15] == 0, "key of at most 15 bytes"
            vlen = struct.unpack_from("<I", block, b + 16)[0]
            value = block[b + 20:b + 20 + 2 * vlen].decode("utf-16-le")
            attrs.append([key.rstrip(b"\0").decode("utf-8"), value])
            b += 20 + 2 * vlen
        assert b == len(block)
        out.append({"uid": guid(block[:16]), "rights": rights, "attrs": attrs})
    assert pos == len(data)
    return out


def main():
    d = sys.argv[1]
    result = {
        "reasons": reasons(os.path.join(d, "reasons.dat")),
        "bc": users_bc(os.path.join(d, "users-v4.bc")),
        "shared": users_shared(os.path.join(d, "users-shared.dat")),
    }
    admin = os.path.join(d, "admin-pwd.dat")
    if os.path.exists(admin):
        result["admin"] = open(admin, "rb").read().decode("cp1252")
    images = os.path.join(d, "images")
    if os.path.isdir(images):
        result["images"] = sorted(os.listdir(images))
    print(json.dumps(result, sort_keys=True))


if __name__ == "__main__":
    main()
