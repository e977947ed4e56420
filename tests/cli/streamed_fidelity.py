#!/usr/bin/env python3
"""Fixtures for the streamed conversion, and the entry-for-entry comparison of a ZIP with its source.

  streamed_fidelity.py make CASE FILE     writes the fixture CASE into FILE
  streamed_fidelity.py compare FILE ZIP   exits 0 when ZIP holds FILE's entries exactly (tar family); else
                                          prints the first difference and exits 1
"""
import bz2
import decimal
import gzip
import io
import lzma
import stat
import struct
import sys
import tarfile
import zipfile

EPOCH_1601 = 11644473600  # seconds from 1601 to 1970


def add(t, name, kind="file", data=b"", mode=0o644, mtime="1700000000", link="", devmajor=0):
    info = tarfile.TarInfo(name)
    info.mode = mode
    info.pax_headers = {"mtime": mtime} if t.format == tarfile.PAX_FORMAT else {}
    info.mtime = int(decimal.Decimal(mtime).to_integral_value(rounding=decimal.ROUND_FLOOR))
    info.type = {"file": tarfile.REGTYPE, "dir": tarfile.DIRTYPE, "sym": tarfile.SYMTYPE, "hard": tarfile.LNKTYPE,
                 "fifo": tarfile.FIFOTYPE, "chr": tarfile.CHRTYPE}[kind]
    info.linkname = link
    info.devmajor = devmajor
    info.size = len(data) if kind == "file" else 0
    t.addfile(info, io.BytesIO(data) if kind == "file" else None)


def tree(t, pax):
    add(t, ".", "dir", mode=0o755)
    add(t, "./docs", "dir", mode=0o2775)
    add(t, "./docs/readme.txt", data=b"read me\n" * 100, mode=0o644, mtime="1700000000.123456789" if pax else "1700000000")
    add(t, "./docs/tool", data=b"#!/bin/sh\necho hi\n", mode=0o4755)
    add(t, "shared", "dir", mode=0o1777)
    add(t, "shared/private", data=b"nobody reads this", mode=0o000)
    add(t, "shared/dropbox", data=b"write only", mode=0o200)
    add(t, "c/./d", data=b"dotted path")
    add(t, "e//f", data=b"doubled separator")
    add(t, "link", "sym", link="docs/readme.txt", mode=0o777)
    add(t, "hard", "hard", link="docs/tool", mode=0o4755)
    add(t, "dup.txt", data=b"first")
    add(t, "dup.txt", data=b"second, longer")
    add(t, "fifo", "fifo", mode=0o600)
    add(t, "null", "chr", mode=0o666, devmajor=1)
    add(t, "long/" + "n" * 120 + "/" + "m" * 150, data=b"a long name")
    add(t, "empty", data=b"")
    if pax:
        add(t, "old", data=b"before 1970", mtime="-300000000.25")
        add(t, "future", data=b"after 2038", mtime="4102444800.5")
    add(t, "big.bin", data=bytes(range(256)) * 8192)


def make(case, path):
    if case in ("pax", "gnu"):
        with tarfile.open(path, "w", format=tarfile.PAX_FORMAT if case == "pax" else tarfile.GNU_FORMAT) as t:
            tree(t, case == "pax")
    elif case in ("pax.gz", "pax.xz", "pax.bz2"):
        buffer = io.BytesIO()
        with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as t:
            tree(t, True)
        compress = {"gz": gzip.compress, "xz": lzma.compress, "bz2": bz2.compress}[case.split(".")[1]]
        with open(path, "wb") as f:
            f.write(compress(buffer.getvalue()))
    else:
        raise SystemExit("unknown case " + case)


def normalised(name, folder):
    parts = [p for p in name.split("/") if p not in ("", ".")]
    if not parts:
        return None
    return "/".join(parts) + ("/" if folder else "")


def hundred_ns(member):
    text = member.pax_headers.get("mtime", str(member.mtime))
    return int((decimal.Decimal(text) + EPOCH_1601) * 10_000_000 // 1)


def expected(path):
    entries, left_out = [], []
    with tarfile.open(path) as t:
        for m in t.getmembers():
            if m.isfifo() or m.ischr() or m.isblk():
                left_out.append(normalised(m.name, False))
                continue
            name = normalised(m.name, m.isdir())
            if name is None:
                continue
            if m.isdir():
                kind, data = stat.S_IFDIR, b""
            elif m.issym():
                kind, data = stat.S_IFLNK, m.linkname.encode()
            else:
                kind, data = stat.S_IFREG, t.extractfile(m).read()
            entries.append((name, kind | (m.mode & 0o7777), hundred_ns(m), data))
    return entries, left_out


def ntfs_mtime(extra):
    at = 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, at)
        if tag == 0x000A:
            field = extra[at + 4:at + 4 + size]
            inner = 4
            while inner + 4 <= len(field):
                t, s = struct.unpack_from("<HH", field, inner)
                if t == 1:
                    return struct.unpack_from("<Q", field, inner + 4)[0]
                inner += 4 + s
        at += 4 + size
    return None


def compare(source, zip_path):
    want, _ = expected(source)
    with zipfile.ZipFile(zip_path) as z:
        got = z.infolist()
        if len(got) != len(want):
            return "%d entries, expected %d: %s" % (len(got), len(want), [i.filename for i in got])
        for info, (name, mode, mtime, data) in zip(got, want):
            if info.filename != name:
                return "name %r, expected %r" % (info.filename, name)
            if info.external_attr >> 16 != mode:
                return "%s: mode %o, expected %o" % (name, info.external_attr >> 16, mode)
            found = ntfs_mtime(info.extra)
            if found != mtime:
                return "%s: time %s, expected %s (100 ns since 1601)" % (name, found, mtime)
            if z.read(info) != data:
                return "%s: data differs" % name
    return ""


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "compare":
        problem = compare(sys.argv[2], sys.argv[3])
        if problem:
            print(problem)
            sys.exit(1)
    elif sys.argv[1] == "left-out":
        print("\n".join(expected(sys.argv[2])[1]))
