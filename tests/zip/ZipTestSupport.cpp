/*
 * Builds fixture trees on disk, checks an extracted tree against them, and gives the ZIP tests
 * outside views of an archive: Python's zipfile run as a subprocess, libarchive read in-process,
 * and a direct parse of the end records. createTree and compareTree share the Item list and
 * pathOf, so a name is joined to the root the same way when written and when read back. Both work
 * on raw bytes through POSIX calls, so names that are not valid in the locale's encoding still
 * work. patchZip calls readEnd first to find the central directory, then edits one entry in memory
 * and writes the whole file back. text and noise are seeded, so the same seed gives the same bytes
 * on every run.
 */
#include "ZipTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QtEndian>

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

namespace ZipTest {

namespace {

// Reads the tree below root as raw names ("dir/", "dir/file"), never following links.
bool walk(const QByteArray& folder, const QByteArray& prefix, QSet<QByteArray>* names)
{
    // Recurses once per folder. On any failure it closes this level's handle and returns false,
    // and each caller up the chain closes its own handle too.
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return false;
    while (const dirent* d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        const QByteArray path = folder + '/' + d->d_name;
        struct stat st = {};
        // lstat reports a link as itself, so a link to a folder is recorded as a plain name and is
        // never entered.
        if (::lstat(path.constData(), &st) != 0) {
            ::closedir(dir);
            return false;
        }
        // Folders get the trailing '/' that Item names use, e.g. "docs/" and then "docs/big.bin"
        // below it.
        if (S_ISDIR(st.st_mode)) {
            names->insert(prefix + d->d_name + '/');
            if (!walk(path, prefix + d->d_name + '/', names)) {
                ::closedir(dir);
                return false;
            }
        } else {
            names->insert(prefix + d->d_name);
        }
    }
    ::closedir(dir);
    return true;
}

// QFile cannot open a name that is not valid in the locale's encoding.
QByteArray readRaw(const QByteArray& path)
{
    QByteArray data;
    // A name that cannot be opened yields a marker text rather than an error, so compareTree
    // reports it as a content difference.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "(cannot open)";
    char block[65536];
    // The loop stops at end of file (0) or on an error (-1); after an error the bytes read so far
    // are returned.
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;)
        data.append(block, n);
    ::close(fd);
    return data;
}

QByteArray pathOf(const QString& root, const QByteArray& name)
{
    // A folder name such as "docs/" becomes "root/docs", the form that mkdir, chmod and lstat
    // take.
    QByteArray path = QFile::encodeName(root) + '/' + name;
    if (path.endsWith('/'))
        path.chop(1);
    return path;
}

// Prints a single JSON object. For each entry it reads the 30-byte fixed local header and that
// header's name and extra fields at header_offset itself, because zipfile exposes only the central
// copy. With reading on, every unencrypted file is read to the end so zipfile checks its CRC, but
// only the first 4096 bytes are kept. An entry with flag bit 0 set is read without a password, so
// readError holds the name of the exception raised. An exception anywhere else ends up under
// "error" instead of a traceback.
const char* const kPythonView = R"(
import json, struct, sys, zipfile

def extra_fields(extra):
    fields, i = {}, 0
    while i + 4 <= len(extra):
        tag, size = struct.unpack_from('<HH', extra, i)
        fields[tag] = extra[i + 4:i + 4 + size]
        i += 4 + size
    return fields

def ut(extra):
    f = extra_fields(extra).get(0x5455)
    return struct.unpack_from('<i', f, 1)[0] if f and len(f) >= 5 and f[0] & 1 else None

def ut_fields(extra):
    f = extra_fields(extra).get(0x5455)
    return [f[0]] + [struct.unpack_from('<I', f, k)[0] for k in range(1, len(f) - 3, 4)] if f else None

def ntfs(extra):
    f = extra_fields(extra).get(0x000a)
    if not f or len(f) != 32 or struct.unpack_from('<HH', f, 4) != (1, 24):
        return None
    return [str(t) for t in struct.unpack_from('<QQQ', f, 8)]

path, read_data = sys.argv[1], sys.argv[2] == '1'
out = {'entries': []}
try:
    z = zipfile.ZipFile(path)
    out['comment'] = z.comment.hex()
    with open(path, 'rb') as f:
        for i in z.infolist():
            raw = i.orig_filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')
            f.seek(i.header_offset)
            sig, needed, flags, method, t, d, crc, csize, usize, nlen, xlen = struct.unpack('<IHHHHHIIIHH', f.read(30))
            lname, lextra = f.read(nlen), f.read(xlen)
            fields = extra_fields(i.extra)
            e = {'name': raw.hex(), 'flags': i.flag_bits, 'method': i.compress_type, 'crc': i.CRC,
                 'size': i.file_size, 'csize': i.compress_size, 'mode': i.external_attr >> 16,
                 'dosAttributes': i.external_attr & 0xFFFF, 'system': i.create_system,
                 'madeBy': i.create_version, 'needed': i.extract_version, 'date': list(i.date_time),
                 'ut': ut(i.extra), 'utFields': ut_fields(i.extra), 'ntfs': ntfs(i.extra),
                 'comment': i.comment.hex(), 'extraTags': sorted(fields.keys()),
                 'zip64': fields.get(1, b'').hex(), 'aes': fields.get(0x9901, b'').hex(),
                 'local': {'sig': sig, 'needed': needed, 'flags': flags, 'method': method, 'crc': crc,
                           'csize': csize, 'usize': usize, 'name': lname.hex(), 'ut': ut(lextra),
                           'utFields': ut_fields(lextra), 'ntfs': ntfs(lextra),
                           'extraTags': sorted(extra_fields(lextra).keys()),
                           'zip64': extra_fields(lextra).get(1, b'').hex(),
                           'aes': extra_fields(lextra).get(0x9901, b'').hex()},
                 'dataOffset': i.header_offset + 30 + nlen + xlen}
            if read_data and i.flag_bits & 1:
                try:
                    z.read(i)
                    e['readError'] = ''
                except Exception as ex:
                    e['readError'] = type(ex).__name__
            elif read_data and not i.is_dir():
                with z.open(i) as s:
                    data = b''
                    while True:
                        block = s.read(1 << 20)
                        if not block:
                            break
                        if len(data) < 4096:
                            data += block[:4096]
                e['data'] = data[:4096].hex()
            out['entries'].append(e)
except Exception as ex:
    out['error'] = '%s: %s' % (type(ex).__name__, ex)
print(json.dumps(out))
)";

} // namespace

ScratchDir::~ScratchDir()
{
    // An invalid QTemporaryDir created nothing, so there is nothing to remove.
    if (!m_dir.isValid())
        return;
    // nftw runs depth-first (FTW_DEPTH), so children are removed before their folders. FTW_PHYS
    // removes links themselves and never their targets. Level 0 is the root itself, which is left
    // for QTemporaryDir's own removal. The 16 limits how many descriptors nftw keeps open.
    const QByteArray root = QFile::encodeName(m_dir.path());
    ::nftw(
        root.constData(),
        [](const char* path, const struct stat*, int, FTW* where) { return where->level > 0 ? ::remove(path) : 0; }, 16,
        FTW_DEPTH | FTW_PHYS);
}

QByteArray text(qint64 size, quint32 seed)
{
    // About one token in four is a number below 100000 followed by a space; the rest are these
    // words. The result therefore compresses, but not to almost nothing.
    static const char* const words[] = {"archive ", "volume ", "comic ", "backup ",  "holiday ", "photo ",
                                        "zip ",     "rar ",    "page\n", "chapter ", "2021 ",    "file "};
    QRandomGenerator random(seed);
    QByteArray data;
    // The last token can overshoot by a few bytes before truncate cuts the result to exactly size.
    data.reserve(size + 16);
    while (data.size() < size) {
        if (random.bounded(4) == 0)
            data.append(QByteArray::number(random.bounded(100000))).append(' ');
        else
            data.append(words[random.bounded(int(std::size(words)))]);
    }
    data.truncate(size);
    return data;
}

QByteArray noise(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    // fillRange writes size/4 whole 32-bit words, and the loop fills the 0 to 3 bytes left over.
    // For (5 << 19) + 17 = 2621457 bytes, 655364 words cover 2621456 bytes and one byte is set
    // alone.
    random.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    for (qint64 i = size / 4 * 4; i < size; ++i)
        data[i] = char(random.bounded(256));
    return data;
}

QList<Item> mixedTree()
{
    using Zip::Kind;
    const qint64 t = 1700000000; // 2023-11-14
    // Fields in order: name, kind, data (the target for links), permissions, mtime, utf8 flag,
    // deflate. "caf\xe9.txt" holds a byte that is not valid UTF-8 there, so its utf8 stays false.
    // docs/big.bin (2621457 bytes) and docs/big.txt (3145733) are the two files above 1 MiB.
    // docs/half.bin is 65536 bytes of noise followed by text. old.txt's mtime of 2 * 86400 + 1
    // lies before 1980, so dosTime clamps it.
    return {
        {"caf\xe9.txt", Kind::File, text(3000, 1), 0644, t + 1, false, true},
        {"dangling", Kind::Symlink, "nowhere/at all", 0777, t + 2, false, false},
        {"docs/", Kind::Folder, {}, 0755, t + 4, false, false},
        {"docs/big.bin", Kind::File, noise((5 << 19) + 17, 2), 0644, t + 6, false, false},
        {"docs/big.txt", Kind::File, text((3 << 20) + 5, 3), 0644, t + 8, false, true},
        {"docs/half.bin", Kind::File, noise(64 * 1024, 4) + text(200000, 4), 0644, t + 10, false, false},
        {"docs/random.bin", Kind::File, noise(300000, 5), 0644, t + 12, false, false},
        {"docs/run.sh", Kind::File, QByteArray("#!/bin/sh\necho ready\n").repeated(40), 0755, t + 14, false, true},
        {"docs/text.txt", Kind::File, text(200000, 6), 0644, t + 16, false, true},
        {"docs/tiny.txt", Kind::File, "hi\n", 0644, t + 18, false, false},
        {"empty folder/", Kind::Folder, {}, 0700, t + 20, false, false},
        {"empty.txt", Kind::File, {}, 0600, t + 22, false, false},
        {"link", Kind::Symlink, "docs/text.txt", 0777, t + 24, false, false},
        {"na\xc3\xafve/", Kind::Folder, {}, 0755, t + 26, true, false},
        {"na\xc3\xafve/\xc3\xbcn\xc3\xaf \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac.txt", Kind::File, text(10000, 7), 0644,
         t + 28, true, true},
        {"old.txt", Kind::File, text(1000, 8), 0644, 2 * 86400 + 1, false, true},
    };
}

QString createTree(const QString& root, const QList<Item>& items)
{
    // Items are created in list order, so a folder must come before its content. Folders start at
    // 0700 and files at 0600 so that later steps can still write into them; the final modes come
    // in the second pass.
    for (const Item& item : items) {
        const QByteArray path = pathOf(root, item.name);
        bool ok = true;
        switch (item.kind) {
        case Zip::Kind::Folder:
            ok = ::mkdir(path.constData(), 0700) == 0;
            break;
        case Zip::Kind::Symlink:
            ok = ::symlink(item.data.constData(), path.constData()) == 0;
            break;
        case Zip::Kind::File: {
            // O_EXCL makes a name that already exists, such as a duplicate item, fail instead of
            // being overwritten.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            // A short write counts as a failure just like an error does.
            ok = fd >= 0 && ::write(fd, item.data.constData(), size_t(item.data.size())) == item.data.size();
            if (fd >= 0)
                ::close(fd);
            break;
        }
        }
        if (!ok)
            return QStringLiteral("cannot create %1: %2")
                .arg(QFile::decodeName(path), QString::fromLocal8Bit(strerror(errno)));
    }
    // Modes and times last, folders after their content, so that nothing changes them afterwards.
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        const Item& item = items.at(i);
        const QByteArray path = pathOf(root, item.name);
        if (item.kind != Zip::Kind::Symlink && ::chmod(path.constData(), item.permissions) != 0)
            return QStringLiteral("cannot chmod %1").arg(QFile::decodeName(path));
        const timespec times[2] = {{item.mtime, 0}, {item.mtime, 0}};
        if (::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return QStringLiteral("cannot set the time of %1").arg(QFile::decodeName(path));
    }
    return {};
}

QString compareTree(const QString& root, const QList<Item>& items)
{
    QSet<QByteArray> found;
    // Every name found is collected first. Each item then removes its own name, and whatever
    // remains afterwards was extracted without being in the source.
    if (!walk(QFile::encodeName(root), {}, &found))
        return QStringLiteral("cannot read the extracted tree");
    for (const Item& item : items) {
        const QString name = QString::fromUtf8(item.name);
        if (!found.remove(item.name))
            return QStringLiteral("missing: ") + name;
        const QByteArray path = pathOf(root, item.name);
        struct stat st = {};
        ::lstat(path.constData(), &st);
        // Only the first difference is reported. Times are compared for files alone, and only to
        // the second; folder and link times are not checked.
        switch (item.kind) {
        case Zip::Kind::Folder:
            if (!S_ISDIR(st.st_mode))
                return QStringLiteral("not a folder: ") + name;
            break;
        case Zip::Kind::Symlink: {
            char target[4096];
            // readlink does not terminate the target, so it is built from exactly n bytes.
            const ssize_t n = ::readlink(path.constData(), target, sizeof target);
            if (!S_ISLNK(st.st_mode) || n < 0 || QByteArray(target, n) != item.data)
                return QStringLiteral("not the link: ") + name;
            break;
        }
        case Zip::Kind::File: {
            if (!S_ISREG(st.st_mode) || readRaw(path) != item.data)
                return QStringLiteral("content differs: ") + name;
            if (st.st_mtim.tv_sec != item.mtime)
                return QStringLiteral("time differs: %1 (%2, not %3)")
                    .arg(name)
                    .arg(qint64(st.st_mtim.tv_sec))
                    .arg(item.mtime);
            break;
        }
        }
        // Modes are compared on the permission bits, 07777, and printed in octal. For example,
        // 0755 extracted as 0644 reads "mode differs: docs/run.sh (644)".
        if (item.kind != Zip::Kind::Symlink && (st.st_mode & 07777) != item.permissions)
            return QStringLiteral("mode differs: %1 (%2)").arg(name).arg(st.st_mode & 07777, 0, 8);
    }
    // QSet has no order, so when several extra names remain, which one is named can vary between
    // runs.
    if (!found.isEmpty())
        return QStringLiteral("not in the source: ") + QString::fromUtf8(*found.begin());
    return {};
}

Ran run(const QString& program, const QStringList& arguments, int timeoutSeconds)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fixed UTF-8 locale makes the tools print names the same way on every machine.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The standard input is the null device, so a tool that asks for input reads end of file
    // instead of waiting until the timeout.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, arguments);
    Ran ran;
    // On a timeout or failed start the process is killed and reaped, and exitCode stays -1.
    if (!p.waitForStarted() || !p.waitForFinished(timeoutSeconds * 1000)) {
        p.kill();
        p.waitForFinished();
        ran.output = "did not run or did not finish: " + program.toUtf8();
        return ran;
    }
    ran.output = p.readAll();
    // A crash also gives -1, so only a normal exit reports its own code.
    ran.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return ran;
}

QString tool(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

QJsonObject pythonView(const QString& zip, bool readData)
{
    const QString python = tool(QStringLiteral("python3"));
    if (python.isEmpty())
        return {{QStringLiteral("error"), QStringLiteral("python3 is not installed")}};
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    // The script is passed with -c; the archive and "1" or "0" for readData become sys.argv[1] and
    // [2].
    p.start(python, {QStringLiteral("-c"), QString::fromUtf8(kPythonView), zip,
                     readData ? QStringLiteral("1") : QStringLiteral("0")});
    if (!p.waitForFinished(600 * 1000))
        return {{QStringLiteral("error"), QStringLiteral("python3 did not finish")}};
    // The script reports its own failures as "error" inside the JSON. Output that is not a JSON
    // object, such as a Python traceback, falls back to the standard error text.
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    if (!doc.isObject())
        return {{QStringLiteral("error"), QString::fromUtf8(p.readAllStandardError())}};
    return doc.object();
}

QList<LibarchiveTimes> libarchiveTimes(const QString& zip, bool streaming, QString* error)
{
    QList<LibarchiveTimes> out;
    archive* a = archive_read_new();
    if (streaming)
        archive_read_support_format_zip_streamable(a);
    else
        archive_read_support_format_zip_seekable(a);
    // Reads in 64 KiB blocks. When the open fails, rc is not ARCHIVE_OK, so the loop never runs
    // and the error path below applies.
    int rc = archive_read_open_filename(a, QFile::encodeName(zip).constData(), 64 * 1024);
    archive_entry* e = nullptr;
    // The loop stops at the first result that is not ARCHIVE_OK, so a warning ends it just as an
    // error does.
    while (rc == ARCHIVE_OK && (rc = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        out.append({archive_entry_pathname(e), qint64(archive_entry_mtime(e)), archive_entry_mtime_nsec(e),
                    qint64(archive_entry_atime(e)), qint64(archive_entry_ctime(e))});
    }
    // Only a clean ARCHIVE_EOF counts as success. Otherwise the entries read so far are dropped,
    // and error must not be null.
    if (rc != ARCHIVE_EOF) {
        *error = QString::fromUtf8(archive_error_string(a));
        out.clear();
    }
    archive_read_free(a);
    return out;
}

QList<QByteArray> pythonNames(const QString& zip, QString* error)
{
    // Each name is turned back into its stored bytes (UTF-8 when flag bit 11 is set, else cp437)
    // and printed as hex, one per line, so any byte survives the text pipe.
    static const char* const script = R"(
import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    print(i.orig_filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437').hex())
)";
    const QString python = tool(QStringLiteral("python3"));
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(python, {QStringLiteral("-c"), QString::fromUtf8(script), zip});
    // A missing python3 also ends here, because the process never starts.
    if (python.isEmpty() || !p.waitForFinished(600 * 1000) || p.exitCode() != 0) {
        *error = QStringLiteral("zipfile: ") + QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    QList<QByteArray> names;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            names.append(QByteArray::fromHex(line));
    }
    return names;
}

End readEnd(const QString& zip)
{
    End end;
    QFile file(zip);
    // 22 bytes is the size of the smallest end record. A shorter or unreadable file returns the
    // default End: count 0 and no ZIP64.
    if (!file.open(QIODevice::ReadOnly) || file.size() < 22)
        return end;
    // Without an archive comment the classic record is the last 22 bytes.
    const qint64 tailSize = std::min<qint64>(file.size(), 22 + 20 + 56);
    file.seek(file.size() - tailSize);
    const QByteArray tail = file.read(tailSize);
    const auto u16 = [&](qsizetype at) { return quint64(qFromLittleEndian<quint16>(tail.constData() + at)); };
    const auto u32 = [&](qsizetype at) { return quint64(qFromLittleEndian<quint32>(tail.constData() + at)); };
    const auto u64 = [&](qsizetype at) { return qFromLittleEndian<quint64>(tail.constData() + at); };
    const qsizetype eocd = tail.size() - 22;
    // An archive with a comment does not have its record here, so the default End comes back.
    if (u32(eocd) != 0x06054b50)
        return end;
    // In the classic record, offset 10 holds the total entry count and offset 16 the central
    // directory offset.
    end.count16 = u16(eocd + 10);
    end.centralOffset32 = u32(eocd + 16);
    const qsizetype locator = eocd - 20;
    const qsizetype record = locator - 56;
    // With fewer than 98 bytes, record is negative and the ZIP64 check is skipped. Offsets 32 and
    // 48 of the ZIP64 record hold the total count and the central directory offset.
    if (record >= 0 && u32(locator) == 0x07064b50 && u32(record) == 0x06064b50) {
        end.zip64 = true;
        end.count64 = u64(record + 32);
        end.centralOffset64 = u64(record + 48);
    }
    return end;
}

bool patchZip(const QString& zip, const QByteArray& name, Patch patch)
{
    const End end = readEnd(zip);
    QFile file(zip);
    // Only the 32-bit offsets of the classic record are followed, so ZIP64 archives are refused.
    if (end.zip64 || !file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    // The modification time in one header's extra fields, an hour later.
    const auto laterIn = [&](qsizetype extra, qsizetype size) {
        bool found = false;
        // Each extra field is a 4-byte header (id, size) followed by size bytes, so the walk steps
        // 4 + size at a time.
        for (qsizetype at = extra; at + 4 <= extra + size; at += 4 + u16(at + 2)) {
            const quint16 id = u16(at);
            if (id == 0x000a && u16(at + 2) >= 32) { // NTFS: reserved, tag 1, its size, then the mtime in 100 ns
                // 36000000000 is 3600 s in 100 ns units. The value at +12 is the first time after
                // the 4 reserved bytes and the tag and size of 2 bytes each.
                qToLittleEndian<quint64>(qFromLittleEndian<quint64>(bytes.constData() + at + 12) + 36000000000ULL,
                                         bytes.data() + at + 12);
                found = true;
            } else if (id == 0x5455 && u16(at + 2) >= 5 && (bytes.at(at + 4) & 1)) { // "UT": flags, then the mtime
                qToLittleEndian<quint32>(u32(at + 5) + 3600, bytes.data() + at + 5);
                found = true;
            }
        }
        return found;
    };
    qsizetype central = qsizetype(end.centralOffset32);
    // The walk stops after count16 entries, at the end of the data, or at the first bytes that are
    // not a central header signature.
    for (quint64 i = 0; i < end.count16 && central + 46 <= bytes.size() && u32(central) == 0x02014b50; ++i) {
        const qsizetype nameSize = u16(central + 28);
        const qsizetype extraSize = u16(central + 30);
        // The 46-byte fixed central header is followed by the name, the extra fields and the
        // comment, with their lengths at offsets 28, 30 and 32.
        if (bytes.mid(central + 46, nameSize) != name) {
            central += 46 + nameSize + extraSize + u16(central + 32);
            continue;
        }
        // Offset 42 holds the local header's offset. The local header must start with its own
        // signature before anything is changed.
        const qsizetype local = u32(central + 42);
        if (local + 30 > bytes.size() || u32(local) != 0x04034b50)
            return false;
        switch (patch) {
        case Patch::Mode:
            // Byte 40 is the low byte of the upper half of the external attributes, the Unix mode.
            // XOR 0100 flips the owner's execute bit, e.g. 0644 becomes 0744.
            bytes[central + 40] = char(bytes.at(central + 40) ^ 0100);
            break;
        case Patch::Time:
            // Both the central and the local header must carry a time field that can be moved;
            // otherwise the file is left as it was.
            if (!laterIn(central + 46 + nameSize, extraSize) || !laterIn(local + 30 + u16(local + 26), u16(local + 28)))
                return false;
            break;
        case Patch::DataByte: {
            // Offset 20 holds the compressed size. The data begins after the 30-byte local header,
            // its name (length at 26) and its extra fields (length at 28). For 840 stored bytes,
            // byte 420 is inverted.
            const qsizetype stored = u32(central + 20);
            const qsizetype data = local + 30 + u16(local + 26) + u16(local + 28);
            if (stored == 0 || data + stored > bytes.size())
                return false;
            bytes[data + stored / 2] = char(bytes.at(data + stored / 2) ^ 0xff);
            break;
        }
        }
        // The file keeps its size, so writing everything from offset 0 replaces every byte and
        // leaves no old tail.
        return file.seek(0) && file.write(bytes) == bytes.size();
    }
    return false;
}

QList<int> dosTime(qint64 mtime)
{
    std::tm tm{};
    const std::time_t t = std::time_t(mtime);
    // DOS fields carry no time zone, so local time is used.
    localtime_r(&t, &tm);
    // tm_year counts from 1900: below 80 means before 1980, and above 207 means after 2107.
    if (tm.tm_year < 80)
        return {1980, 1, 1, 0, 0, 0};
    if (tm.tm_year > 207)
        return {2107, 12, 31, 23, 59, 58};
    // DOS time stores seconds in steps of 2, so an odd second rounds down, e.g. 59 becomes 58.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec / 2 * 2};
}

} // namespace ZipTest
