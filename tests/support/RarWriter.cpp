/*
 * Builds store-only RAR 5.0 or RAR 4.x archives byte by byte for test fixtures. writeRar turns
 * each Entry into a Prepared record holding its resolved attributes, time and CRC and the bytes to
 * store. planVolumes then cuts those bytes into Pieces so that no volume holds more than
 * volumeSize data bytes. rar5Volume or rar4Volume renders each volume as a signature, a main
 * header, an optional comment in the first volume, one file header followed by its data for each
 * Piece, and an end block. ByteWriter is the little-endian and vint byte sink that every header
 * builder uses, and volumePath names the written files.
 */
#include "RarWriter.h"

#include "Crc32.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <limits>

namespace rarfixture {

namespace {


// Appends little-endian integers and RAR5 variable-length integers to a growing buffer. Every
// width is built from u8, so only the low bits of each argument survive.
class ByteWriter {
public:
    void u8(quint32 v) { m_bytes.append(char(v & 0xFF)); }
    void u16(quint32 v)
    {
        u8(v);
        u8(v >> 8);
    }
    void u32(quint32 v)
    {
        u16(v);
        u16(v >> 16);
    }
    void u64(quint64 v)
    {
        u32(quint32(v));
        u32(quint32(v >> 32));
    }
    // RAR5 vint: seven bits per byte, lowest group first, with the top bit set on every byte but
    // the last. Example: 300 is written as 0xAC then 0x02.
    void vint(quint64 v)
    {
        while (v >= 0x80) {
            u8(quint32(v & 0x7F) | 0x80);
            v >>= 7;
        }
        u8(quint32(v));
    }
    void bytes(const QByteArray& b) { m_bytes.append(b); }
    const QByteArray& data() const { return m_bytes; }
    qsizetype size() const { return m_bytes.size(); }

private:
    QByteArray m_bytes;
};

// POSIX st_mode file type values in octal. UnixTypeMask selects the type bits, so prepare can tell
// whether the caller already supplied a type.
constexpr quint32 UnixFile = 0100000;
constexpr quint32 UnixDir = 0040000;
constexpr quint32 UnixLink = 0120000;
constexpr quint32 UnixTypeMask = 0170000;

// The entry as written: resolved defaults and the bytes that go into data areas.
struct Prepared {
    // Points into the caller's entry list, which must outlive every use of this record.
    const Entry* entry = nullptr;
    Host host = Host::Unix;
    quint32 attributes = 0;
    QDateTime mtime;
    QByteArray packed;     // bytes stored in data areas, split across volumes
    quint64 unpackedSize = 0;
    quint32 wholeCrc = 0;  // CRC32 of the unpacked data
};

// Resolves an entry's defaults and picks the bytes to store. Example: a Unix file with attributes
// 0 gets 0644 | UnixFile, and a Windows directory with attributes WinHidden gets WinHidden |
// WinDirectory. Directories return early with empty packed data, size 0 and CRC 0.
Prepared prepare(const Entry& e, Format format)
{
    Prepared p;
    p.entry = &e;
    // Symlinks always get Unix attributes, so the UnixLink type bits can mark them.
    p.host = e.kind == Entry::Symlink ? Host::Unix : e.host;
    p.mtime = e.mtime.isValid() ? e.mtime : defaultTime();
    if (p.host == Host::Unix) {
        const quint32 type = e.kind == Entry::Dir ? UnixDir : e.kind == Entry::Symlink ? UnixLink : UnixFile;
        const quint32 perms = e.kind == Entry::Dir ? 0755 : e.kind == Entry::Symlink ? 0777 : 0644;
        p.attributes = e.attributes ? e.attributes : perms;
        // Type bits are added only when the given attributes carry none, so a caller-supplied type
        // is kept.
        if ((p.attributes & UnixTypeMask) == 0)
            p.attributes |= type;
    } else {
        p.attributes = e.attributes ? e.attributes : (e.kind == Entry::Dir ? WinDirectory : WinArchive);
        if (e.kind == Entry::Dir)
            p.attributes |= WinDirectory;
    }
    if (e.kind == Entry::Dir)
        return p;
    // RAR5 keeps a link target in the redirection record, RAR4 as file data.
    const QByteArray content = e.kind == Entry::Symlink && format == Format::Rar5 ? QByteArray() : e.data;
    // Size and CRC always describe the plain content, even when packed is replaced by random bytes
    // below.
    p.unpackedSize = quint64(content.size());
    p.wholeCrc = crc32(content);
    p.packed = content;
    if (e.encrypted) {
        // Seeded by the name so fixtures stay reproducible; AES data is a whole number of 16 byte blocks.
        QRandomGenerator rng(crc32(e.name.toUtf8()) ^ 0x5EED5EEDu);
        // Rounds up to a multiple of 16, with a minimum of 16: 0 bytes give 16, 16 give 16, and 17
        // give 32.
        const qsizetype size = std::max<qsizetype>(16, (content.size() + 15) / 16 * 16);
        p.packed.resize(size);
        for (qsizetype i = 0; i < size; ++i)
            p.packed[i] = char(rng.bounded(256));
    }
    return p;
}

// One header's share of an entry's packed data.
struct Piece {
    int entry = 0;
    qint64 offset = 0;
    qint64 size = 0;
    bool splitBefore = false;
    bool splitAfter = false;
};

using Volume = QList<Piece>;

// Fills volumes greedily in entry order. room is the data budget left in the current volume, and a
// new volume starts only when an entry still has bytes left and room is zero. Example: volumeSize
// 10 with entries of 6 and 8 bytes gives a first volume with 6 bytes plus the first 4 of the
// second entry (splitAfter), then a second volume with its last 4 (splitBefore). With volumeSize 0
// the budget is effectively unlimited.
QList<Volume> planVolumes(const QList<Prepared>& prepared, qint64 volumeSize)
{
    QList<Volume> volumes(1);
    qint64 room = volumeSize > 0 ? volumeSize : std::numeric_limits<qint64>::max();
    for (int i = 0; i < prepared.size(); ++i) {
        const qint64 total = prepared[i].packed.size();
        // Empty files and directories use no room and get one unsplit piece in the current volume,
        // even when that volume is already full.
        if (total == 0) {
            volumes.last().append({i, 0, 0, false, false});
            continue;
        }
        qint64 offset = 0;
        while (offset < total) {
            if (room == 0) {
                volumes.append(Volume());
                room = volumeSize;
            }
            const qint64 chunk = std::min(room, total - offset);
            volumes.last().append({i, offset, chunk, offset > 0, offset + chunk < total});
            offset += chunk;
            room -= chunk;
        }
    }
    return volumes;
}

QByteArray pieceData(const Prepared& p, const Piece& piece)
{
    return p.packed.mid(piece.offset, piece.size);
}

// Non-final parts of a split file carry the CRC of their own packed bytes, the final part the whole file's CRC.
quint32 pieceCrc(const Prepared& p, const Piece& piece)
{
    return piece.splitAfter ? crc32(pieceData(p, piece)) : p.wholeCrc;
}

// ---- RAR 5.0 ----

const QByteArray rar5Signature("Rar!\x1A\x07\x01\x00", 8);

// RAR5 block framing: the header size as a vint, then the body, all preceded by a 32-bit CRC that
// covers the size field and the body but not itself.
QByteArray rar5Block(const QByteArray& body)
{
    ByteWriter sized;
    sized.vint(quint64(body.size()));
    sized.bytes(body);
    ByteWriter block;
    block.u32(crc32(sized.data()));
    block.bytes(sized.data());
    return block.data();
}

// Extra-area record: a vint size that counts the type vint and the payload, followed by those
// bytes.
QByteArray rar5Record(quint64 type, const QByteArray& payload)
{
    ByteWriter typed;
    typed.vint(type);
    typed.bytes(payload);
    ByteWriter record;
    record.vint(quint64(typed.size()));
    record.bytes(typed.data());
    return record.data();
}

// Converts to Windows FILETIME in 100 ns ticks: milliseconds times 10000, plus the FILETIME value
// of the Unix epoch.
quint64 fileTime(const QDateTime& t)
{
    return quint64(t.toMSecsSinceEpoch() * 10000 + Q_INT64_C(116444736000000000));
}

// The extra area is assembled first because its size must be written in the body ahead of the
// fixed fields. The data size is this piece's share, while the unpacked size and attributes belong
// to the whole entry.
QByteArray rar5FileHeader(const Prepared& p, const Piece& piece)
{
    const Entry& e = *p.entry;
    // Time first: libarchive stops reading the extra area at an encryption record.
    QByteArray extra;
    ByteWriter time;
    time.vint(0x0002);  // mtime present, Windows FILETIME
    time.u64(fileTime(p.mtime));
    extra += rar5Record(0x03, time.data());
    if (e.encrypted && e.kind != Entry::Dir) {
        ByteWriter enc;
        enc.vint(0);   // AES-256
        enc.vint(0);   // no password check value, plain checksums
        enc.u8(15);    // log2 of the PBKDF2 iterations
        // Seeded by the name alone, so reruns write the same salt and IV. The packed data uses a
        // different seed.
        QRandomGenerator rng(crc32(e.name.toUtf8()));
        for (int i = 0; i < 32; ++i)  // salt and IV
            enc.u8(rng.bounded(256));
        extra += rar5Record(0x01, enc.data());
    }
    if (e.kind == Entry::Symlink) {
        ByteWriter redir;
        redir.vint(0x0001);  // Unix symlink
        redir.vint(0);
        redir.vint(quint64(e.data.size()));
        redir.bytes(e.data);
        extra += rar5Record(0x05, redir.data());
    }

    // rawName bytes are written unchanged in place of the UTF-8 name.
    const QByteArray name = e.rawName.isEmpty() ? e.name.toUtf8() : e.rawName;
    // The data size is written even when zero: libarchive rejects file headers without it.
    quint64 headerFlags = 0x0001 | 0x0002;
    // The split flags come from the plan: one marks a continuation from the previous volume, the
    // other a continuation into the next.
    if (piece.splitBefore)
        headerFlags |= 0x0008;
    if (piece.splitAfter)
        headerFlags |= 0x0010;
    const bool isDir = e.kind == Entry::Dir;

    ByteWriter body;
    body.vint(2);  // file header
    body.vint(headerFlags);
    body.vint(quint64(extra.size()));
    body.vint(quint64(piece.size));
    body.vint(isDir ? 0x0001 : 0x0004);  // directory, or CRC32 present
    body.vint(p.unpackedSize);
    body.vint(p.attributes);
    // Directories get no CRC field, which matches the directory flag written instead of the CRC
    // flag.
    if (!isDir)
        body.u32(pieceCrc(p, piece));
    body.vint(0);  // compression: version 0, stored
    body.vint(p.host == Host::Unix ? 1 : 0);
    body.vint(quint64(name.size()));
    body.bytes(name);
    body.bytes(extra);
    return rar5Block(body.data());
}

// RAR 5's archive comment: a service header named CMT whose data is the stored text.
QByteArray rar5CommentService(const QByteArray& comment)
{
    ByteWriter body;
    body.vint(3);          // service header
    body.vint(0x0002);     // data size present
    body.vint(quint64(comment.size()));
    body.vint(0x0004);     // CRC32 present
    body.vint(quint64(comment.size()));
    body.vint(0);          // attributes
    body.u32(crc32(comment));
    body.vint(0);          // compression: version 0, stored
    body.vint(0);          // host OS
    body.vint(3);
    body.bytes("CMT");
    return rar5Block(body.data()) + comment;
}

// Renders volume index of count: the signature, the main header, the comment in the first volume
// only, then each piece's header directly followed by its data, and finally the end-of-archive
// block.
QByteArray rar5Volume(const QList<Prepared>& prepared, const Volume& volume, int index, int count, bool multi,
                      const Options& options)
{
    QByteArray out = rar5Signature;

    ByteWriter main;
    main.vint(1);  // main archive header
    main.vint(0);
    // 0x0001 marks a volume set. 0x0002 announces the volume number field, which is written for
    // every volume after the first.
    quint64 archiveFlags = multi ? 0x0001 : 0;
    if (index > 0)
        archiveFlags |= 0x0002;
    main.vint(archiveFlags);
    if (index > 0)
        main.vint(quint64(index));
    out += rar5Block(main.data());
    if (index == 0 && !options.comment.isEmpty())
        out += rar5CommentService(options.comment);

    for (const Piece& piece : volume) {
        const Prepared& p = prepared[piece.entry];
        out += rar5FileHeader(p, piece);
        out += pieceData(p, piece);
    }

    ByteWriter end;
    end.vint(5);  // end of archive
    end.vint(0);
    // Set on every volume but the last, marking that another volume follows.
    end.vint(index + 1 < count ? 0x0001 : 0);
    out += rar5Block(end.data());
    return out;
}

// ---- RAR 4.x ----

const QByteArray rar4Marker("Rar!\x1A\x07\x00", 7);

// RAR4 block: the low 16 bits of a CRC32 over type, flags, size and fields. The size counts these
// 7 fixed bytes too, so 6 field bytes give a size of 13.
QByteArray rar4Block(quint8 type, quint16 flags, const QByteArray& fields)
{
    ByteWriter rest;
    rest.u8(type);
    rest.u16(flags);
    rest.u16(quint32(7 + fields.size()));
    rest.bytes(fields);
    ByteWriter block;
    block.u16(crc32(rest.data()) & 0xFFFF);
    block.bytes(rest.data());
    return block.data();
}

// ASCII stays a plain name; anything else gets the "ascii\0encoded" form that LHD_UNICODE announces.
QByteArray rar4Name(const QString& name, bool* unicode)
{
    QString stored = name;
    stored.replace(QLatin1Char('/'), QLatin1Char('\\'));
    *unicode = std::any_of(stored.cbegin(), stored.cend(), [](QChar c) { return c.unicode() >= 0x80; });
    // Pure ASCII returns without the Unicode flag, and toLatin1 loses nothing because every char
    // is below 0x80.
    if (!*unicode)
        return stored.toLatin1();

    QByteArray out;
    // The ASCII part turns each non-ASCII char into '_' and ends with a NUL that separates it from
    // the encoded part.
    for (QChar c : stored)
        out += c.unicode() < 0x80 ? char(c.unicode()) : '_';
    out += '\0';
    out += '\0';  // high byte for the one-byte form, unused
    // Encodes four chars per group. Each group is led by a flags byte with a 2-bit code per char,
    // the first char in the top bits. Example: 'a' followed by U+0416 gives flags 0x20, then the
    // bytes 'a', 0x16, 0x04.
    for (qsizetype i = 0; i < stored.size(); i += 4) {
        const qsizetype flagsAt = out.size();
        out += '\0';
        quint8 flags = 0;
        for (qsizetype j = 0; j < 4 && i + j < stored.size(); ++j) {
            const ushort u = stored[i + j].unicode();
            if (u < 0x100) {
                out += char(u);  // code 0: one byte, high byte zero
            } else {
                flags |= quint8(2 << (6 - 2 * j));  // code 2: both bytes
                out += char(u & 0xFF);
                out += char(u >> 8);
            }
        }
        // The flags byte is filled in after the group, once every code is known.
        out[flagsAt] = char(flags);
    }
    return out;
}

// Packs a DOS date and time into 32 bits: years since 1980 in 7 bits, then month, day, hour,
// minute and halved seconds. Years outside the 7-bit range are clamped to its ends.
quint32 dosTime(const QDateTime& local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    const int year = std::clamp(d.year(), 1980, 2107);
    return quint32(year - 1980) << 25 | quint32(d.month()) << 21 | quint32(d.day()) << 16 | quint32(t.hour()) << 11
           | quint32(t.minute()) << 5 | quint32(t.second() / 2);
}

// DOS time keeps even seconds only; the extended time field adds the odd second and the 100 ns remainder.
QByteArray rar4ExtTime(const QDateTime& local)
{
    const quint32 remainder = quint32(local.time().msec()) * 10000;
    quint32 mode = 0x8;
    if (local.time().second() % 2)
        mode |= 0x4;
    if (remainder)
        mode |= 3;
    ByteWriter w;
    w.u16(mode << 12);
    if (remainder) {
        w.u8(remainder);
        w.u8(remainder >> 8);
        w.u8(remainder >> 16);
    }
    return w.data();
}

// All fields are fixed width, and sizes are written as 32-bit values. The time is converted to
// local time, and an encrypted entry gets an 8-byte salt after its name.
QByteArray rar4FileHeader(const Prepared& p, const Piece& piece)
{
    const Entry& e = *p.entry;
    const bool isDir = e.kind == Entry::Dir;
    const bool encrypted = e.encrypted && !isDir;
    bool unicode = false;
    // rawName has '/' turned into '\' and never gets the Unicode flag, because unicode stays false
    // on this path.
    const QByteArray name = e.rawName.isEmpty() ? rar4Name(e.name, &unicode) : QByteArray(e.rawName).replace('/', '\\');
    const QDateTime local = p.mtime.toLocalTime();

    quint16 flags = 0x8000 | 0x1000;  // data size present, extended time
    if (piece.splitBefore)
        flags |= 0x0001;
    if (piece.splitAfter)
        flags |= 0x0002;
    if (encrypted)
        flags |= 0x0004 | 0x0400;  // password, salt
    if (isDir)
        flags |= 0x00E0;
    if (unicode)
        flags |= 0x0200;

    ByteWriter f;
    f.u32(quint32(piece.size));
    f.u32(quint32(p.unpackedSize));
    f.u8(p.host == Host::Unix ? 3 : 2);
    // Directories store a CRC of zero instead of pieceCrc.
    f.u32(isDir ? 0 : pieceCrc(p, piece));
    f.u32(dosTime(local));
    f.u8(29);    // version needed: 2.9
    f.u8(0x30);  // stored
    f.u16(quint32(name.size()));
    f.u32(p.attributes);
    f.bytes(name);
    if (encrypted) {
        QRandomGenerator rng(crc32(e.name.toUtf8()));
        for (int i = 0; i < 8; ++i)
            f.u8(rng.bounded(256));
    }
    f.bytes(rar4ExtTime(local));
    return rar4Block(0x74, flags, f.data());
}

// The main header, with a comment block inside it the way RAR 1.5 to 2.x wrote one: each header's CRC
// covers its own fixed fields only.
QByteArray rar4MainWithComment(quint16 flags, const QByteArray& comment)
{
    ByteWriter block;
    block.u8(0x75);
    block.u16(0);
    block.u16(quint32(13 + comment.size()));
    block.u16(quint32(comment.size()));
    block.u8(20);   // version needed: 2.0
    block.u8(0x30); // stored
    block.u16(crc32(comment) & 0xFFFF);
    ByteWriter fixed;
    fixed.u8(0x73);
    fixed.u16(flags | 0x0002);
    fixed.u16(quint32(13 + 13 + comment.size()));
    fixed.bytes(QByteArray(6, '\0'));
    ByteWriter out;
    out.u16(crc32(fixed.data()) & 0xFFFF);
    out.bytes(fixed.data());
    out.u16(crc32(block.data()) & 0xFFFF);
    out.bytes(block.data());
    out.bytes(comment);
    return out.data();
}

// RAR 3.x's comment: a service block laid out as a file header, named CMT, its data the comment.
QByteArray rar4CommentService(const QByteArray& comment)
{
    ByteWriter f;
    f.u32(quint32(comment.size()));
    f.u32(quint32(comment.size()));
    f.u8(3);
    f.u32(crc32(comment));
    f.u32(0);
    f.u8(29);
    f.u8(0x30); // stored
    f.u16(3);
    f.u32(0);
    f.bytes("CMT");
    return rar4Block(0x7A, 0x8000, f.data()) + comment;
}

// Main flags are set only for a set: 0x0001 marks a volume, 0x0010 marks Part naming and 0x0100
// marks the first volume. The comment goes only into the first volume, either inside the main
// header or as a CMT service block after it.
QByteArray rar4Volume(const QList<Prepared>& prepared, const Volume& volume, int index, int count, bool multi,
                      const Options& options)
{
    QByteArray out = rar4Marker;
    const Naming naming = options.naming;
    const bool withComment = index == 0 && !options.comment.isEmpty();

    quint16 mainFlags = 0;
    if (multi) {
        mainFlags |= 0x0001;
        if (naming == Naming::Part)
            mainFlags |= 0x0010;
        if (index == 0)
            mainFlags |= 0x0100;
    }
    if (withComment && options.commentIn == CommentIn::MainHeader) {
        out += rar4MainWithComment(mainFlags, options.comment);
    } else {
        out += rar4Block(0x73, mainFlags, QByteArray(6, '\0'));
        if (withComment)
            out += rar4CommentService(options.comment);
    }

    for (const Piece& piece : volume) {
        const Prepared& p = prepared[piece.entry];
        out += rar4FileHeader(p, piece);
        out += pieceData(p, piece);
    }

    // In a set, the end block carries the 0-based volume number, and 0x0001 marks that another
    // volume follows.
    quint16 endFlags = 0;
    ByteWriter end;
    if (multi) {
        endFlags |= 0x0008;  // volume number present
        if (index + 1 < count)
            endFlags |= 0x0001;
        end.u16(quint32(index));
    }
    out += rar4Block(0x7B, endFlags, end.data());
    return out;
}

// The check is case-insensitive, so both NAME.RAR and NAME.rar give NAME.
QString stripRarSuffix(const QString& basePath)
{
    return basePath.endsWith(QLatin1String(".rar"), Qt::CaseInsensitive) ? basePath.chopped(4) : basePath;
}

} // namespace

// The fixed default is given in UTC, so it names the same instant on every machine.
QDateTime defaultTime()
{
    return QDateTime(QDate(2024, 3, 15), QTime(12, 34, 56), Qt::UTC);
}

// Old naming: index 0 is NAME.rar, index 1 NAME.r00, and index 101 NAME.s00, since the letter
// advances every hundred volumes. Part naming pads the 1-based number to partDigits or to the
// digit count of count, whichever is larger. Example: count 120 with partDigits 2 gives
// NAME.part001.rar for index 0.
QString volumePath(const QString& basePath, int index, int count, const Options& options)
{
    const QString base = stripRarSuffix(basePath);
    if (options.volumeSize <= 0)
        return base + QLatin1String(".rar");
    if (options.naming == Naming::Old) {
        if (index == 0)
            return base + QLatin1String(".rar");
        const int n = index - 1;
        // .r00 to .r99, then .s00 and on
        const QChar letter(char16_t(u'r' + n / 100));
        return base + QLatin1Char('.') + letter + QStringLiteral("%1").arg(n % 100, 2, 10, QLatin1Char('0'));
    }
    const int digits = std::max(options.partDigits, int(QString::number(count).size()));
    return base + QStringLiteral(".part%1.rar").arg(index + 1, digits, 10, QLatin1Char('0'));
}

// Prepares every entry first, because planVolumes needs all packed sizes, then writes the volumes
// in order. The plan always has at least one volume, so an empty entry list still writes one
// archive.
QStringList writeRar(const QString& basePath, const QList<Entry>& entries, const Options& options)
{
    QList<Prepared> prepared;
    prepared.reserve(entries.size());
    for (const Entry& e : entries)
        prepared.append(prepare(e, options.format));

    // Any positive volumeSize produces a set, even when everything fits in one volume.
    const bool multi = options.volumeSize > 0;
    const QList<Volume> volumes = planVolumes(prepared, options.volumeSize);
    const int count = int(volumes.size());

    QStringList written;
    for (int i = 0; i < count; ++i) {
        const QByteArray bytes = options.format == Format::Rar5
                                     ? rar5Volume(prepared, volumes[i], i, count, multi, options)
                                     : rar4Volume(prepared, volumes[i], i, count, multi, options);
        const QString path = volumePath(basePath, i, count, options);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            qWarning("rarfixture: cannot write %s: %s", qPrintable(path), qPrintable(file.errorString()));
            return {};
        }
        written.append(path);
    }
    return written;
}

} // namespace rarfixture
