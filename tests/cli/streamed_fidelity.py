#!/usr/bin/env python3
"""Fixtures for the streamed conversion, and the entry-for-entry comparison of a ZIP with its source.

  streamed_fidelity.py make CASE FILE     writes the fixture CASE into FILE; exits 3 with a message when a
                                          tool it needs is missing (a 7z fixture keeps its tree in FILE.tree)
  streamed_fidelity.py compare FILE ZIP   exits 0 when ZIP holds FILE's entries exactly; else prints the
                                          first difference and exits 1
  streamed_fidelity.py left-out FILE      the entries a ZIP cannot hold, one "name<TAB>type" a line

The reference is read with a reader of the source's own format, never with the converter's: tarfile,
zipfile, the decompressors, and small readers of cpio "newc" and ISO 9660 with Rock Ridge below; a 7z
archive is compared with the tree it was made from.
"""
import bz2
import calendar
import decimal
import gzip
import io
import lzma
import os
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

EPOCH_1601 = 11644473600  # seconds from 1601 to 1970
SKIP = 3  # exit code of "make" when a tool is missing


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


def links(t):
    # Links that stay inside: a pair pointing at each other leads nowhere, so nowhere outside either.
    add(t, "f", data=b"the target")
    add(t, "sub", "dir", mode=0o755)
    add(t, "sub/l", "sym", link="../f", mode=0o777)
    add(t, "a", "sym", link="b", mode=0o777)
    add(t, "b", "sym", link="a", mode=0o777)


def need(tool):
    path = shutil.which(tool)
    if not path:
        print("%s is not installed (scripts/dev.sh test installs it)" % tool)
        sys.exit(SKIP)
    return path


def run(args, cwd=None, stdin=None, stdout=None):
    subprocess.run(args, cwd=cwd, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, check=True)


def disk_tree(root, entries):
    """Makes files, folders and links under root from (name, kind, data or target, mode, mtime in ns);
    times are set last, deepest first, so adding an entry does not move its folder's time."""
    for name, kind, data, mode, _ in entries:
        path = os.path.join(root, name)
        if kind == "dir":
            os.makedirs(path, exist_ok=True)
        elif kind == "sym":
            os.symlink(data, path)
        elif kind == "fifo":
            os.mkfifo(path)
        elif kind == "socket":
            with socket.socket(socket.AF_UNIX) as s:
                s.bind(path)
        elif kind == "hard":
            os.link(os.path.join(root, data), path)
        else:
            with open(path, "wb") as f:
                f.write(data)
    for name, kind, data, mode, mtime in sorted(entries, key=lambda e: -e[0].count("/")):
        path = os.path.join(root, name)
        if kind not in ("sym", "hard"):
            os.chmod(path, mode)
        if mtime is not None:
            os.utime(path, ns=(mtime, mtime), follow_symlinks=kind != "sym")


def make_cpio(path):
    cpio = need("cpio")
    with tempfile.TemporaryDirectory() as root:
        disk_tree(root, [
            ("x", "file", b"plain file\n", 0o644, 1700000000_000000000),
            ("d", "dir", None, 0o2750, 1600000000_000000000),
            ("d/suid", "file", b"#!/bin/sh\n", 0o4755, 1500000000_000000000),
            ("d/first", "file", b"one file, two names\n" * 50, 0o640, 1400000000_000000000),
            ("second", "hard", "d/first", None, None),
            ("lnk", "sym", "d/first", None, 1300000000_000000000),
            ("fifo", "fifo", None, 0o600, None),
            ("sock", "socket", None, 0o755, None),
            ("empty", "file", b"", 0o600, None),
        ])
        # newc gives a hard link's data with its last name.
        names = subprocess.run(["find", "."], cwd=root, stdout=subprocess.PIPE, check=True).stdout
        made = subprocess.run([cpio, "-o", "-H", "newc", "--quiet"], cwd=root, input=names, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=True).stdout
    # GNU cpio 2.13 drops the "./" find puts before each name; other writers (bsdcpio, busybox) keep it.
    blob = b""
    for fields, name, data in newc_records(made):
        if name not in (".", "TRAILER!!!"):
            name = "./" + name
        fields[11] = len(name) + 1
        header = b"070701" + b"".join(b"%08X" % f for f in fields)
        blob += pad4(header + name.encode() + b"\0") + pad4(data)
    with open(path, "wb") as out:
        out.write(blob + b"\0" * (-len(blob) % 512))


def pad4(b):
    return b + b"\0" * (-len(b) % 4)


def newc_records(blob):
    """GNU cpio's "newc": a 110-byte ASCII header (magic and 13 hex fields), the name and the data, each
    padded to 4 bytes; ends with "TRAILER!!!"."""
    at = 0
    while True:
        header = blob[at:at + 110]
        if header[:6] != b"070701":
            raise SystemExit("not a newc cpio archive at %d" % at)
        fields = [int(header[6 + 8 * i:14 + 8 * i], 16) for i in range(13)]
        name_end = at + 110 + fields[11]
        name = blob[at + 110:name_end - 1].decode()
        at = (name_end + 3) & ~3
        data = blob[at:at + fields[6]]
        at = (at + fields[6] + 3) & ~3
        yield fields, name, data
        if name == "TRAILER!!!":
            return


def long_iso_name(i):
    # Longer than Joliet's 64 characters and the same in ISO 9660's 8.3 form and in Joliet's.
    return "a_name_longer_than_any_that_joliet_or_iso_9660_can_hold_the_same_up_to_here_" + "x" * 30 + "_%d.txt" % i


def make_iso(path):
    xorriso = need("xorriso")
    with tempfile.TemporaryDirectory() as root:
        disk_tree(root, [
            ("readme.txt", "file", b"read me\n" * 100, 0o644, 1700000000_000000000),
            (long_iso_name(1), "file", b"first", 0o644, 1600000001_000000000),
            (long_iso_name(2), "file", b"second", 0o600, 1600000002_000000000),
            (long_iso_name(3), "file", b"third", 0o755, 1600000003_000000000),
            ("sub", "dir", None, 0o750, 1500000000_000000000),
            ("sub/tool", "file", b"#!/bin/sh\n", 0o4755, 1400000000_000000000),
            ("sub/up", "sym", "../readme.txt", None, 1300000000_000000000),
            ("empty", "file", b"", 0o644, 1200000000_000000000),
        ])
        run([xorriso, "-as", "mkisofs", "-R", "-J", "-o", path, root])


def zip_info(name, date_time=(2020, 1, 2, 3, 4, 6), mode=None, system=3, comment=b"", utc=None):
    info = zipfile.ZipInfo(name, date_time)
    info.create_system = system
    info.comment = comment
    if mode is not None:
        info.external_attr = mode << 16 | (0x10 if stat.S_ISDIR(mode) else 0)
    elif name.endswith("/"):
        info.external_attr = 0x10
    if utc is not None:
        info.extra = struct.pack("<HHBl", 0x5455, 5, 1, utc)
    return info


def make_zip(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.comment = b"the archive's comment\non two lines"
        # A file's comment holds no line break: 7-Zip's listing, which the converter reads, prints one as "_".
        z.writestr(zip_info("./", mode=0o40755), b"")
        z.writestr(zip_info("./x", mode=0o100644, comment=b"a file's comment", utc=1700000000), b"x data\n" * 40)
        z.writestr(zip_info(".", mode=0o40700), b"")
        z.writestr(zip_info("tools/", mode=0o42750, utc=1600000000), b"")
        z.writestr(zip_info("tools/run", mode=0o104755, comment=b"setuid", utc=1500000000), b"#!/bin/sh\n")
        z.writestr(zip_info("tools/link", mode=0o120777, utc=1400000000), b"run")
        z.writestr(zip_info("private", mode=0o100600, date_time=(1999, 12, 31, 23, 59, 58)), b"no time zone")
        z.writestr(zip_info("dir\\file", system=0, date_time=(2010, 6, 7, 8, 9, 10)), b"written on DOS")
        z.writestr(zip_info("empty", mode=0o100644, utc=1300000000), b"")


def make_7z(path):
    archiver = os.environ.get("FQ_TEST_ARCHIVER", "")
    if not os.access(archiver, os.X_OK):
        print("no 7-Zip archiver (FQ_TEST_ARCHIVER)")
        sys.exit(SKIP)
    path = os.path.abspath(path)
    root = path + ".tree"
    os.mkdir(root)
    # 7z keeps times to 100 ns: the tree's are whole multiples of that.
    disk_tree(root, [
        ("x", "file", b"plain\n" * 30, 0o644, 1700000000_123456700),
        ("d", "dir", None, 0o2750, 1600000000_000000100),
        ("d/suid", "file", b"#!/bin/sh\n", 0o4755, 1500000000_999999900),
        ("d/private", "file", b"nobody", 0o000, 1400000000_000000000),
        ("lnk", "sym", "d/suid", None, 1300000000_500000000),
        ("empty", "file", b"", 0o600, 1200000000_000000000),
    ])
    # 7-Zip drops "./" from the names it is given, so no 7z holds one; -snl keeps a link as a link. A 7z
    # archive has no comment 7-Zip can set.
    run([archiver, "a", "-t7z", "-snl", "-bd", path, "./x", "./d", "./lnk", "./empty"], cwd=root,
        stdout=subprocess.DEVNULL)


SINGLE = {  # case: (suffix, tool or None for Python's own, tool's arguments)
    "xz": ("xz", None, None),
    "bz2": ("bz2", None, None),
    "lzma": ("lzma", None, None),
    "zst": ("zst", "zstd", ["-q", "-c"]),
    "lz4": ("lz4", "lz4", ["-q", "-c"]),
    "lz": ("lz", "lzip", ["-q", "-c"]),
}
SINGLE_DATA = b"".join(b"line %d of one compressed file\n" % i for i in range(20000))


def make_single(case, path):
    if case == "gz2":
        # Two members joined, as "cat a.gz b.gz" makes; gunzip gives both, and the first one's time.
        half = len(SINGLE_DATA) // 2
        data = gzip.compress(SINGLE_DATA[:half], mtime=1600000000) + gzip.compress(SINGLE_DATA[half:], mtime=1700000000)
    elif case == "gz-named":
        # The name and time the file had, kept in the header as "gzip -N" keeps them.
        buffer = io.BytesIO()
        with gzip.GzipFile("original.txt", "wb", fileobj=buffer, mtime=1500000000) as f:
            f.write(SINGLE_DATA)
        data = buffer.getvalue()
    elif SINGLE[case][1] is None:
        data = {"xz": lzma.compress, "bz2": bz2.compress,
                "lzma": lambda d: lzma.compress(d, format=lzma.FORMAT_ALONE)}[case](SINGLE_DATA)
    else:
        _, tool, args = SINGLE[case]
        data = subprocess.run([need(tool)] + args, input=SINGLE_DATA, stdout=subprocess.PIPE, check=True).stdout
    with open(path, "wb") as f:
        f.write(data)


def make(case, path):
    if case in ("pax", "gnu"):
        with tarfile.open(path, "w", format=tarfile.PAX_FORMAT if case == "pax" else tarfile.GNU_FORMAT) as t:
            tree(t, case == "pax")
    elif case == "links":
        with tarfile.open(path, "w", format=tarfile.PAX_FORMAT) as t:
            links(t)
    elif case in ("pax.gz", "pax.xz", "pax.bz2"):
        buffer = io.BytesIO()
        with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as t:
            tree(t, True)
        compress = {"gz": gzip.compress, "xz": lzma.compress, "bz2": bz2.compress}[case.split(".")[1]]
        with open(path, "wb") as f:
            f.write(compress(buffer.getvalue()))
    elif case == "cpio":
        make_cpio(path)
    elif case == "iso":
        make_iso(path)
    elif case == "zip":
        make_zip(path)
    elif case == "7z":
        make_7z(path)
    elif case in SINGLE or case in ("gz2", "gz-named"):
        make_single(case, path)
    else:
        raise SystemExit("unknown case " + case)


def normalised(name, folder):
    parts = [p for p in name.split("/") if p not in ("", ".")]
    if not parts:
        return None
    return "/".join(parts) + ("/" if folder else "")


class Entry:
    """What a ZIP entry must hold. mode: type and all 12 bits, or None where the source keeps no mode;
    mtime: 100 ns since 1601 (UTC), a DOS date_time tuple (a wall-clock time without a zone), or None."""

    def __init__(self, name, kind, data=b"", mode=None, mtime=None, comment=b""):
        self.name, self.kind, self.data, self.comment = name, kind, data, comment
        self.mode = None if mode is None else kind | (mode & 0o7777)
        self.mtime = mtime


class Reference:
    def __init__(self, ordered=True):
        self.entries, self.left_out, self.comment, self.ordered = [], [], b"", ordered

    def leave_out(self, name, mode):
        kind = {stat.S_IFIFO: "FIFO", stat.S_IFCHR: "character device", stat.S_IFBLK: "block device",
                stat.S_IFSOCK: "socket"}.get(stat.S_IFMT(mode))
        if kind is None:
            return False
        self.left_out.append((normalised(name, False), kind))
        return True


def hundred_ns(seconds):
    return int((decimal.Decimal(seconds) + EPOCH_1601) * 10_000_000 // 1)


def read_tar(path):
    ref = Reference()
    with tarfile.open(path) as t:
        for m in t.getmembers():
            if ref.leave_out(m.name, {tarfile.FIFOTYPE: stat.S_IFIFO, tarfile.CHRTYPE: stat.S_IFCHR,
                                      tarfile.BLKTYPE: stat.S_IFBLK}.get(m.type, 0)):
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
            ref.entries.append(Entry(name, kind, data, m.mode, hundred_ns(m.pax_headers.get("mtime", str(m.mtime)))))
    return ref


def read_cpio(path):
    """Hard links share an inode; the data comes with the last of their names."""
    # The ZIP gives a group's data with the name written first, not the archive's last one.
    ref = Reference(ordered=False)
    with open(path, "rb") as f:
        records = [r for r in newc_records(f.read()) if r[1] != "TRAILER!!!"]
    # ino, mode, uid, gid, nlink, mtime, filesize, devmajor, devminor, rdevmajor, rdevminor, namesize, check
    data_of = {(f[7], f[8], f[0]): data for f, _, data in records if f[6]}
    for fields, name, data in records:
        mode, nlink, mtime = fields[1], fields[4], fields[5]
        if ref.leave_out(name, mode):
            continue
        plain = normalised(name, stat.S_ISDIR(mode))
        if plain is None:
            continue
        if stat.S_ISREG(mode) and nlink > 1:
            data = data_of.get((fields[7], fields[8], fields[0]), b"")
        ref.entries.append(Entry(plain, stat.S_IFMT(mode), data, mode, hundred_ns(mtime)))
    return ref


def read_iso(path):
    """ISO 9660 directories with the Rock Ridge names, modes, times and links of their System Use fields
    (NM, PX, TF, SL, continued through CE)."""
    ref = Reference(ordered=False)
    with open(path, "rb") as f:
        image = f.read()

    def extent(block, length):
        return image[block * 2048:block * 2048 + length]

    def system_use(record):
        length = record[32]
        area = record[33 + length + (1 - length % 2):record[0]]
        fields = {}
        while len(area) >= 4:
            sig, size = area[:2], area[2]
            if size < 4:
                break
            body = area[4:size]
            if sig == b"CE":
                block, offset, more = struct.unpack_from("<I4xI4xI", body)
                area = area[size:] + extent(block, offset + more)[offset:]
                continue
            fields.setdefault(sig, []).append(body)
            area = area[size:]
        return fields

    def rock_ridge_name(parts):
        return b"".join(p[1:] for p in parts).decode()

    def link_target(parts):
        out, component, absolute = [], b"", False
        for body in parts:
            at = 1
            while at + 2 <= len(body):
                flags, size = body[at], body[at + 1]
                text = body[at + 2:at + 2 + size]
                at += 2 + size
                if flags & 8:
                    absolute = True
                    continue
                component += b"." if flags & 2 else b".." if flags & 4 else text
                if not flags & 1:  # the component does not go on in the next one
                    out.append(component)
                    component = b""
        return (b"/" if absolute else b"") + b"/".join(out)

    def modified(parts):
        body = parts[0]
        flags, at = body[0], 1
        size = 17 if flags & 0x80 else 7
        if flags & 1:  # a creation time comes first
            at += size
        stamp = body[at:at + size]
        if size == 7:
            y, mo, d, h, mi, s, zone = struct.unpack("<6Bb", stamp)
            seconds = calendar.timegm((1900 + y, mo, d, h, mi, s)) - zone * 15 * 60
            return hundred_ns(seconds)
        digits = stamp[:16].decode()
        zone = struct.unpack("<b", stamp[16:17])[0]
        fields = ((0, 4), (4, 2), (6, 2), (8, 2), (10, 2), (12, 2))
        seconds = calendar.timegm(tuple(int(digits[i:i + w]) for i, w in fields))
        return hundred_ns(decimal.Decimal(seconds - zone * 15 * 60) + decimal.Decimal(int(digits[14:16])) / 100)

    def walk(block, length, folder):
        data, at = extent(block, length), 0
        while at < len(data):
            size = data[at]
            if size == 0:
                at = (at // 2048 + 1) * 2048
                continue
            record = data[at:at + size]
            at += size
            if record[33] in (0, 1) and record[32] == 1:  # "." and ".."
                continue
            fields = system_use(record)
            if b"RE" in fields:  # a relocated folder appears where its CL field puts it
                continue
            name = folder + rock_ridge_name(fields[b"NM"])
            mode = struct.unpack_from("<I", fields[b"PX"][0])[0]
            child_block, child_length = struct.unpack_from("<I4xI", record, 2)
            if stat.S_ISDIR(mode):
                ref.entries.append(Entry(name + "/", stat.S_IFDIR, b"", mode, modified(fields[b"TF"])))
                walk(child_block, child_length, name + "/")
            elif stat.S_ISLNK(mode):
                ref.entries.append(Entry(name, stat.S_IFLNK, link_target(fields[b"SL"]), mode, modified(fields[b"TF"])))
            elif not ref.leave_out(name, mode):
                ref.entries.append(Entry(name, stat.S_IFREG, extent(child_block, child_length), mode,
                                         modified(fields[b"TF"])))

    pvd = extent(16, 2048)
    if pvd[1:6] != b"CD001":
        raise SystemExit("no ISO 9660 volume descriptor")
    root = pvd[156:156 + 34]
    root_block, root_length = struct.unpack_from("<I4xI", root, 2)
    walk(root_block, root_length, "")
    return ref


def dos_seconds(date_time):
    return int(time.mktime(date_time + (0, 0, -1)))


def read_zip(path):
    ref = Reference()
    with zipfile.ZipFile(path) as z:
        ref.comment = z.comment
        for info in z.infolist():
            raw = info.filename
            # A DOS or Windows host writes '\' between a name's components.
            if info.create_system in (0, 6, 11, 14):  # FAT, HPFS, NTFS, VFAT as Info-ZIP numbers them
                raw = raw.replace("\\", "/")
            unix = info.external_attr >> 16 if info.create_system == 3 else 0
            folder = raw.endswith("/") or stat.S_ISDIR(unix) or bool(info.external_attr & 0x10)
            name = normalised(raw, folder)
            if name is None:
                continue
            kind = stat.S_IFDIR if folder else stat.S_IFLNK if stat.S_ISLNK(unix) else stat.S_IFREG
            utc = ut_mtime(info.extra)
            mtime = hundred_ns(utc) if utc is not None else info.date_time
            ref.entries.append(Entry(name, kind, b"" if folder else z.read(info), unix if unix else None, mtime,
                                     info.comment))
    return ref


def read_tree(path):
    ref = Reference(ordered=False)
    root = path + ".tree"
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            full = os.path.join(folder, name)
            st = os.lstat(full)
            rel = os.path.relpath(full, root)
            mtime = st.st_mtime_ns // 100 + EPOCH_1601 * 10_000_000
            if stat.S_ISDIR(st.st_mode):
                entry = Entry(rel + "/", stat.S_IFDIR, b"", st.st_mode, mtime)
            elif stat.S_ISLNK(st.st_mode):
                entry = Entry(rel, stat.S_IFLNK, os.readlink(full).encode(), st.st_mode, mtime)
            else:
                with open(full, "rb") as f:
                    entry = Entry(rel, stat.S_IFREG, f.read(), st.st_mode, mtime)
            ref.entries.append(entry)
    return ref


def gzip_header(path):
    """The name and time in the first member's header (RFC 1952), as "gunzip -N" reads them; a time of 0 is
    none."""
    with open(path, "rb") as f:
        head = f.read(64 * 1024)
    flags, mtime = head[3], struct.unpack_from("<I", head, 4)[0]
    at = 10
    if flags & 4:  # FEXTRA
        at += 2 + struct.unpack_from("<H", head, at)[0]
    name = None
    if flags & 8:  # FNAME
        name = os.path.basename(head[at:head.index(b"\0", at)].decode("latin-1"))
    return name, mtime or None


def read_single(path):
    with open(path, "rb") as f:
        head = f.read(6)
    readers = [(b"\x1f\x8b", "gz", lambda: gzip.open(path).read()),
               (b"\xfd7zXZ", "xz", lambda: lzma.open(path).read()),
               (b"BZh", "bz2", lambda: bz2.open(path).read()),
               (b"\x28\xb5\x2f\xfd", "zst", lambda: tool_output("zstd", path)),
               (b"\x04\x22\x4d\x18", "lz4", lambda: tool_output("lz4", path)),
               (b"LZIP", "lz", lambda: tool_output("lzip", path)),
               (b"\x5d\x00\x00", "lzma", lambda: lzma.open(path, format=lzma.FORMAT_ALONE).read())]
    for magic, suffix, read in readers:
        if head.startswith(magic):
            base = os.path.basename(path)
            name, seconds = gzip_header(path) if suffix == "gz" else (None, None)
            if name is None:
                # Named as the decompressor names its output.
                name = base[:-len(suffix) - 1] if base.endswith("." + suffix) else base
            # No mode in any of these streams; without a time of its own the entry takes the file's.
            mtime = hundred_ns(seconds) if seconds else os.stat(path).st_mtime_ns // 100 + EPOCH_1601 * 10_000_000
            ref = Reference()
            ref.entries.append(Entry(name, stat.S_IFREG, read(), None, mtime))
            return ref
    raise SystemExit("no reader for " + path)


def tool_output(tool, path):
    return subprocess.run([tool, "-d", "-c", "-q", path], stdout=subprocess.PIPE, check=True).stdout


def expected(path):
    with open(path, "rb") as f:
        head = f.read(0x8006)
    if head.startswith(b"070701"):
        return read_cpio(path)
    if head[0x8001:0x8006] == b"CD001":
        return read_iso(path)
    if head.startswith(b"PK\x03\x04"):
        return read_zip(path)
    if head.startswith(b"7z\xbc\xaf\x27\x1c"):
        return read_tree(path)
    try:
        return read_tar(path)
    except tarfile.ReadError:
        return read_single(path)


def extra_field(extra, wanted):
    at = 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, at)
        if tag == wanted:
            return extra[at + 4:at + 4 + size]
        at += 4 + size
    return None


def ntfs_mtime(extra):
    field = extra_field(extra, 0x000A)
    inner = 4
    while field is not None and inner + 4 <= len(field):
        t, s = struct.unpack_from("<HH", field, inner)
        if t == 1:
            return struct.unpack_from("<Q", field, inner + 4)[0]
        inner += 4 + s
    return None


def ut_mtime(extra):
    field = extra_field(extra, 0x5455)
    if field is None or len(field) < 5 or not field[0] & 1:
        return None
    return struct.unpack_from("<l", field, 1)[0]


def utc_mtime(extra):
    """The UTC time a ZIP entry holds: its NTFS time, else its "UT" seconds (written alone for a whole second
    in 1970..2038), in 100 ns since 1601; None without either."""
    ntfs = ntfs_mtime(extra)
    if ntfs is not None:
        return ntfs
    ut = ut_mtime(extra)
    return None if ut is None else hundred_ns(ut)


def differs(info, want, data):
    name = want.name
    if info.filename != name:
        return "name %r, expected %r" % (info.filename, name)
    mode = info.external_attr >> 16
    if want.mode is not None and mode != want.mode:
        return "%s: mode %o, expected %o" % (name, mode, want.mode)
    if want.mode is None and stat.S_IFMT(mode) not in (0, want.kind):
        return "%s: type %o, expected %o" % (name, stat.S_IFMT(mode), want.kind)
    if isinstance(want.mtime, tuple):
        # A time without a zone stays one: the same wall-clock time, and no UTC time made up for it.
        if info.date_time != want.mtime or utc_mtime(info.extra) not in (None, hundred_ns(dos_seconds(want.mtime))):
            return "%s: time %s, expected %s (no zone)" % (name, info.date_time, want.mtime)
    elif want.mtime is not None and utc_mtime(info.extra) != want.mtime:
        return "%s: time %s, expected %s (100 ns since 1601)" % (name, utc_mtime(info.extra), want.mtime)
    if info.comment != want.comment:
        return "%s: comment %r, expected %r" % (name, info.comment, want.comment)
    if data != want.data:
        return "%s: data differs (%d bytes, expected %d)" % (name, len(data), len(want.data))
    return ""


def compare(source, zip_path):
    ref = expected(source)
    want = ref.entries if ref.ordered else sorted(ref.entries, key=lambda e: e.name)
    with zipfile.ZipFile(zip_path) as z:
        got = z.infolist() if ref.ordered else sorted(z.infolist(), key=lambda i: i.filename)
        if len(got) != len(want):
            return "%d entries, expected %d: %s, expected %s" % (len(got), len(want), [i.filename for i in got],
                                                                [e.name for e in want])
        for info, entry in zip(got, want):
            problem = differs(info, entry, z.read(info))
            if problem:
                return problem
        if z.comment != ref.comment:
            return "archive comment %r, expected %r" % (z.comment, ref.comment)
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
        print("\n".join("%s\t%s" % item for item in expected(sys.argv[2]).left_out))
