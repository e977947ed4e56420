/*
 * Tests LibarchiveSource, the entry source that reads tar, cpio, ISO 9660, xar and single
 * compressed streams through libarchive. The archives are built at test time by outside tools such
 * as python3, tar, cpio, genisoimage, the compressors and mke2fs. Most tests drain the source with
 * readAll and compare names, types, modes, times, link targets and data with what the making tool
 * recorded, then check the source's failure report. Many also check that chooseReader sends the
 * file to libarchive, and some use sevenZipField to show what the 7-Zip archiver would lose. When
 * a needed tool is missing or its run fails, the test is usually skipped rather than failed.
 */
#include "Convert.h"
#include "ConvertTestSupport.h"
#include "LibarchiveSource.h"
#include "ReaderChoice.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <archive.h>

using Convert::SourceEntry;
using Type = Convert::SourceEntry::Type;

namespace {

// One entry's header as next() filled it, plus every byte read for that entry.
struct Read
{
    SourceEntry entry;
    QByteArray data;
};

// Every entry with its data, reading in odd-sized pieces so that holes and blocks meet mid-read.
QList<Read> readAll(Convert::EntrySource& source)
{
    QList<Read> out;
    SourceEntry e;
    // The loop ends when next returns false, at the end or after a failure; callers look at
    // failure() afterwards.
    while (source.next(e)) {
        Read r{e, {}};
        char buffer[7777];
        // Reading stops at the first result that is not positive; a negative result is not told
        // apart from the end here.
        for (qint64 n; (n = source.read(buffer, sizeof buffer)) > 0;)
            r.data.append(buffer, n);
        out.append(r);
    }
    return out;
}

// Looks up an entry by its name exactly as the source gave it, with no normalising; returns
// nullptr when no entry has that name. The pointer refers into entries and lives only as long as
// that list.
const Read* byName(const QList<Read>& entries, const QByteArray& name)
{
    for (const Read& r : entries)
        if (r.entry.name == name)
            return &r;
    return nullptr;
}

// Runs a tool in dir; false (with the reason in why) when it is missing or fails.
bool run(const QString& dir, const QString& program, const QStringList& args, QString* why,
         const QString& stdinFile = {}, const QString& stdoutFile = {})
{
    // Looks the program up on PATH first, so a missing tool is reported as "not installed" rather
    // than as a failed start.
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        *why = program + QStringLiteral(" is not installed");
        return false;
    }
    QProcess p;
    p.setWorkingDirectory(dir);
    // Optional files stand in for stdin and stdout; this is how the compressors read a file and
    // write the compressed one.
    if (!stdinFile.isEmpty())
        p.setStandardInputFile(stdinFile);
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    p.start(program, args);
    // Waits at most 60 s; a timeout, a crash or a nonzero exit code all count as failure, with the
    // tool's stderr as the reason.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

// 3 MiB + 17 bytes of zeros, with "MID" at 1 MiB and "END" at 2 MiB + 5. sparseHolesReadAsZeros
// writes the same layout by seeking, so the two must change together.
QByteArray sparseContent()
{
    QByteArray data(3 * 1024 * 1024 + 17, '\0');
    data.replace(1024 * 1024, 3, "MID");
    data.replace(2 * 1024 * 1024 + 5, 3, "END");
    return data;
}

// Python writes the tar dialects and reads them back as its own judgement of every member.
const char* kTarScript = R"(
import io, json, sys, tarfile
fmt = {'pax': tarfile.PAX_FORMAT, 'gnu': tarfile.GNU_FORMAT, 'ustar': tarfile.USTAR_FORMAT}[sys.argv[1]]
pax = fmt == tarfile.PAX_FORMAT
t = tarfile.open('a.tar', 'w', format=fmt)
def add(name, data=b'', **kw):
    ti = tarfile.TarInfo(name)
    for k, v in kw.items(): setattr(ti, k, v)
    if ti.type == tarfile.REGTYPE: ti.size = len(data)
    t.addfile(ti, io.BytesIO(data))
add('dir', type=tarfile.DIRTYPE, mode=0o1777, mtime=1000000000)
add('dir/setid', b'sid', mode=0o6755, mtime=1234567890)
add('dir/none', b'', mode=0o000, mtime=1)
add('dir/wo', b'w' * 70000, mode=0o200, mtime=2)
add('./dot', b'dot')
add('c/./d', b'cd')
add('long/' + 'n' * (90 if fmt == tarfile.USTAR_FORMAT else 200), b'long name', mode=0o640)
add('hard', type=tarfile.LNKTYPE, linkname='dir/setid')
add('sym', type=tarfile.SYMTYPE, linkname='dir/' + 'target' * (10 if fmt == tarfile.USTAR_FORMAT else 30))
add('cdev', type=tarfile.CHRTYPE, devmajor=1, devminor=3, mode=0o666)
add('bdev', type=tarfile.BLKTYPE, devmajor=8, devminor=1)
add('fifo', type=tarfile.FIFOTYPE)
if fmt != tarfile.USTAR_FORMAT:
    add('old', b'1960', mtime=-300000000)
    add('future', b'2100', mtime=5000000000)
if pax:
    add('subsecond', b's', mtime=1500000000.125)
    add('oldfraction', b'f', mtime=-300000000.25)
    add('caf\u00e9', b'utf8')
t.close()
out = []
for m in tarfile.open('a.tar'):
    out.append({'type': m.type.decode(), 'mode': m.mode,
                'mtime': m.pax_headers.get('mtime', str(int(m.mtime))), 'link': m.linkname})
with tarfile.open('a.tar') as r:
    for o, m in zip(out, r.getmembers()):
        o['data'] = r.extractfile(m).read().hex() if m.isreg() else ''
        o['rawname'] = m.name.encode('utf-8', 'surrogateescape').hex()
json.dump(out, open('a.json', 'w'))
)";

// Parses decimal seconds with an optional fraction, as found in a pax mtime header or a whole
// number from Python.
Convert::Timestamp parseTime(const QString& text)
{
    // "-300000000.25" is 0.25 s before -300000000.
    const bool negative = text.startsWith(u'-');
    const QStringList parts = text.mid(negative ? 1 : 0).split(u'.');
    qint64 seconds = parts[0].toLongLong();
    // The fraction is padded or cut to 9 digits, so ".125" becomes 125000000 ns.
    quint32 nanos = parts.size() > 1 ? (parts[1] + QStringLiteral("000000000")).left(9).toUInt() : 0;
    // For "-300000000.25", the parts are "300000000" and "25", giving nanos 250000000. The
    // negative branch then gives seconds -300000001 and nanos 750000000, which keeps nanos within
    // 0..999999999.
    if (negative) {
        seconds = -seconds;
        if (nanos) {
            seconds -= 1;
            nanos = 1000000000 - nanos;
        }
    }
    return {seconds, nanos};
}

// Python's m.type is the tar header's type-flag character, and only its first character is used.
// An empty string, '0' and any flag not listed all become File.
Type typeOf(const QString& pythonType)
{
    const QChar c = pythonType.isEmpty() ? u'0' : pythonType[0];
    switch (c.unicode()) {
    case '1':
        return Type::HardLink;
    case '2':
        return Type::Symlink;
    case '3':
        return Type::CharDevice;
    case '4':
        return Type::BlockDevice;
    case '5':
        return Type::Folder;
    case '6':
        return Type::Fifo;
    default:
        return Type::File;
    }
}

QString sevenZipField(const QString& archive, const QByteArray& path, const QByteArray& field)
{
    QProcess p;
    p.start(TestSupport::archiver(), {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("--"), archive});
    p.waitForFinished(60000);
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    bool inEntry = false;
    for (const QByteArray& line : lines) {
        if (line.startsWith("Path = "))
            inEntry = line.mid(7) == path;
        else if (inEntry && line.startsWith(field + " = "))
            return QString::fromUtf8(line.mid(field.size() + 3));
    }
    return QStringLiteral("<none>");
}

} // namespace

class TestLibarchiveSource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tarAsPythonReadsIt_data();
    void tarAsPythonReadsIt();
    void sparseHolesReadAsZeros_data();
    void sparseHolesReadAsZeros();
    void cpioHardLinksAndTypes_data();
    void cpioHardLinksAndTypes();
    void isoRockRidge();
    void oneCompressedFile_data();
    void oneCompressedFile();
    void damagedFails_data();
    void damagedFails();
    void readerChoice_data();
    void readerChoice();
    void zerosAreAnEmptyTarOnlyWhenTheyAreOne_data();
    void zerosAreAnEmptyTarOnlyWhenTheyAreOne();
    void loopingHeadersEnd_data();
    void loopingHeadersEnd();
};

void TestLibarchiveSource::tarAsPythonReadsIt_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("compressor"); // program and its arguments; empty: plain tar
    QTest::addColumn<QString>("suffix");

    // The three plain dialects, with an empty compressor, so the tar is read uncompressed.
    for (const char* dialect : {"pax", "gnu", "ustar"})
        QTest::addRow("%s", dialect) << dialect << ""
                                     << "";
    const struct
    {
        const char* program;
        const char* suffix;
    } compressors[] = {{"gzip", ".gz"},
                       {"bzip2", ".bz2"},
                       {"xz", ".xz"},
                       {"zstd", ".zst"},
                       {"lz4", ".lz4"},
                       {"lzip", ".lz"},
                       {"xz --format=lzma", ".lzma"}};
    // Every compressed row wraps a pax archive; a compressor given as several words is split on
    // spaces by the test.
    for (const auto& c : compressors)
        QTest::addRow("pax %s", c.program) << "pax" << c.program << c.suffix;
}

void TestLibarchiveSource::tarAsPythonReadsIt()
{
    QFETCH(QString, dialect);
    QFETCH(QString, compressor);
    QFETCH(QString, suffix);

    QTemporaryDir dir;
    QString why;
    // The script writes a.tar and a.json into dir; the dialect reaches it as sys.argv[1].
    if (!run(dir.path(), QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kTarScript), dialect},
             &why))
        QSKIP(qPrintable(why));
    QString archive = dir.filePath(QStringLiteral("a.tar"));
    if (!compressor.isEmpty()) {
        // For example, "xz --format=lzma" becomes program xz with its arguments plus "-c". The
        // compressor then reads a.tar on stdin, and run sends its stdout to a.tar.lzma.
        QStringList args = compressor.split(u' ');
        const QString program = args.takeFirst();
        args << QStringLiteral("-c");
        if (!run(dir.path(), program, args, &why, archive, archive + suffix))
            QSKIP(qPrintable(why));
        archive += suffix;
    }

    QFile json(dir.filePath(QStringLiteral("a.json")));
    QVERIFY(json.open(QIODevice::ReadOnly));
    // One object per member, in archive order: type flag, mode, mtime (the pax text when there is
    // one, so fractions survive), link name, data as hex, and the raw name as hex.
    const QJsonArray expected = QJsonDocument::fromJson(json.readAll()).array();

    Convert::LibarchiveSource source(archive);
    const QList<Read> got = readAll(source);
    QVERIFY2(!source.failure().failed(), qPrintable(source.failure().reason() + source.failure().detail));
    QCOMPARE(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        const QJsonObject want = expected[i].toObject();
        const SourceEntry& e = got[i].entry;
        // The raw name is the hex of the bytes Python held; surrogateescape preserves bytes that
        // are not UTF-8.
        const QByteArray name = QByteArray::fromHex(want[u"rawname"].toString().toLatin1());
        // Python drops a folder's trailing '/'; libarchive keeps what the archive holds.
        QCOMPARE(e.name.endsWith('/') ? e.name.chopped(1) : e.name, name);
        QCOMPARE(e.type, typeOf(want[u"type"].toString()));
        // Every tar entry must report a mode, compared exactly, including the setuid, setgid and
        // sticky bits.
        QCOMPARE(e.mode, std::optional<quint16>(quint16(want[u"mode"].toInt())));
        QVERIFY(e.modified.has_value());
        // Comparing through parseTime lets negative, far-future and fractional pax times match
        // exactly.
        QCOMPARE(*e.modified, parseTime(want[u"mtime"].toString()));
        if (e.type == Type::HardLink || e.type == Type::Symlink)
            QCOMPARE(e.linkTarget, want[u"link"].toString().toUtf8());
        // A symlink's data, as read from the source, is its target bytes.
        if (e.type == Type::Symlink)
            QCOMPARE(got[i].data, e.linkTarget);
        else
            QCOMPARE(got[i].data, QByteArray::fromHex(want[u"data"].toString().toLatin1()));
        // The size must equal the bytes actually read: 0 for hard links and devices, the target's
        // length for a symlink.
        QCOMPARE(e.size, qint64(got[i].data.size()));
    }
    // Names are passed through as the archive holds them; the engine normalises them later.
    QVERIFY(byName(got, "./dot"));
    QVERIFY(byName(got, "c/./d"));
}

void TestLibarchiveSource::sparseHolesReadAsZeros_data()
{
    QTest::addColumn<QStringList>("tarOptions");
    // The old GNU sparse map, then the three pax sparse versions chosen with --sparse-version.
    QTest::newRow("old GNU") << QStringList{QStringLiteral("--format=gnu")};
    for (const char* v : {"0.0", "0.1", "1.0"})
        QTest::addRow("pax %s", v) << QStringList{QStringLiteral("--format=pax"),
                                                  QStringLiteral("--sparse-version=") + QLatin1String(v)};
}

void TestLibarchiveSource::sparseHolesReadAsZeros()
{
    QFETCH(QStringList, tarOptions);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("sparse")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray content = sparseContent();
    // Holes by seeking past them, so that tar finds them.
    QVERIFY(file.seek(1024 * 1024) && file.write("MID") == 3);
    QVERIFY(file.seek(2 * 1024 * 1024 + 5) && file.write("END") == 3);
    QVERIFY(file.resize(content.size()));
    file.close();
    QString why;
    if (!run(dir.path(), QStringLiteral("tar"),
             QStringList{QStringLiteral("--sparse")} + tarOptions +
                 QStringList{QStringLiteral("-cf"), QStringLiteral("s.tar"), QStringLiteral("sparse")},
             &why))
        QSKIP(qPrintable(why));
    const QString archive = dir.filePath(QStringLiteral("s.tar"));
    Convert::LibarchiveSource source(archive);
    const QList<Read> got = readAll(source);
    QVERIFY(!source.failure().failed());
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].entry.name, QByteArray("sparse"));
    QCOMPARE(got[0].entry.size, qint64(content.size()));
    QVERIFY(got[0].data == content);
    // A sparse tar must be sent to libarchive.
    QCOMPARE(Convert::chooseReader(archive), Convert::ArchiveReader::Libarchive);
}

void TestLibarchiveSource::cpioHardLinksAndTypes_data()
{
    QTest::addColumn<QString>("format");
    // The four cpio header formats that cpio selects with -H.
    for (const char* f : {"newc", "crc", "odc", "bin"})
        QTest::newRow(f) << f;
}

void TestLibarchiveSource::cpioHardLinksAndTypes()
{
    QFETCH(QString, format);
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("t"));
    QString why;
    // Builds t holding: a ("hello", mode 4751) with hard links b and c; the empty file e0 with
    // hard link e1; the fifo f; the symlink s to a; and the folder d with mode 1777.
    if (!run(dir.path(), QStringLiteral("sh"),
             {QStringLiteral("-c"), QStringLiteral("mkdir t && cd t && printf hello > a && ln a b && ln a c && "
                                                   ": > e0 && ln e0 e1 && mkfifo f && ln -s a s && chmod 4751 a && "
                                                   "mkdir d && chmod 1777 d")},
             &why))
        QSKIP(qPrintable(why));
    const QString archive = dir.filePath(QStringLiteral("a.cpio"));
    if (!run(
            tree, QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("printf 'a\\nb\\nc\\ne0\\ne1\\nf\\ns\\nd\\n' | cpio --quiet -o -H ") +
                                       format + QStringLiteral(" > ") + archive},
            &why))
        QSKIP(qPrintable(why));

    Convert::LibarchiveSource source(archive);
    const QList<Read> got = readAll(source);
    QVERIFY(!source.failure().failed());
    // Eight names were given, so eight entries are expected.
    QCOMPARE(got.size(), 8);
    // One of a, b, c holds the data; the other two link to it.
    QByteArray file;
    int links = 0;
    // Which of a, b and c carries the data is left open; the loop accepts any one of them, but
    // only one, as File.
    for (const char* n : {"a", "b", "c"}) {
        const Read* r = byName(got, n);
        QVERIFY(r);
        // a, b and c share one inode, so each reports mode 04751.
        QCOMPARE(r->entry.mode, std::optional<quint16>(04751));
        if (r->entry.type == Type::File) {
            QVERIFY(file.isEmpty());
            file = n;
            QCOMPARE(r->data, QByteArray("hello"));
        } else {
            QCOMPARE(r->entry.type, Type::HardLink);
            ++links;
        }
    }
    QCOMPARE(links, 2);
    for (const char* n : {"a", "b", "c"})
        if (file != n)
            QCOMPARE(byName(got, n)->entry.linkTarget, file);
    QCOMPARE(byName(got, "e0")->entry.type, Type::File);
    // Even for an empty file, the later name is a hard link to the earlier.
    QCOMPARE(byName(got, "e1")->entry.type, Type::HardLink);
    QCOMPARE(byName(got, "e1")->entry.linkTarget, QByteArray("e0"));
    QCOMPARE(byName(got, "f")->entry.type, Type::Fifo);
    QCOMPARE(byName(got, "s")->entry.type, Type::Symlink);
    // The symlink's data is its target, "a".
    QCOMPARE(byName(got, "s")->data, QByteArray("a"));
    QCOMPARE(byName(got, "d")->entry.type, Type::Folder);
    QCOMPARE(byName(got, "d")->entry.mode, std::optional<quint16>(01777));

    QCOMPARE(Convert::chooseReader(archive), Convert::ArchiveReader::Libarchive);
    if (TestSupport::archiver().isEmpty())
        return;
    // The loss that sends cpio here: 7-Zip lists each name of a hard-linked file as a copy of its own.
    QCOMPARE(sevenZipField(archive, "b", "Hard Link"), QStringLiteral("<none>"));
}

void TestLibarchiveSource::isoRockRidge()
{
    QTemporaryDir dir;
    QString why;
    // A 150-character file name, which only the Rock Ridge names hold in full.
    const QString longName(150, u'L');
    // f gets mode 4750 and an mtime of 1965-01-01 UTC, before the epoch; link is a symlink to f.
    if (!run(
            dir.path(), QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("mkdir t && cd t && printf hi > f && chmod 4750 f && ln -s f link && "
                                                  "touch -d '1965-01-01 00:00:00 UTC' f && printf x > ") +
                                       longName},
            &why))
        QSKIP(qPrintable(why));
    // -R adds Rock Ridge, which carries modes, links and long names, and -J adds Joliet names.
    if (!run(dir.path(), QStringLiteral("genisoimage"),
             {QStringLiteral("-quiet"), QStringLiteral("-R"), QStringLiteral("-J"), QStringLiteral("-o"),
              QStringLiteral("a.iso"), QStringLiteral("t")},
             &why))
        QSKIP(qPrintable(why));
    const QString archive = dir.filePath(QStringLiteral("a.iso"));
    Convert::LibarchiveSource source(archive);
    const QList<Read> got = readAll(source);
    QVERIFY(!source.failure().failed());
    // The image's root appears as an entry named ".".
    QVERIFY(byName(got, "."));
    const Read* f = byName(got, "f");
    QVERIFY(f);
    QCOMPARE(f->entry.mode, std::optional<quint16>(04750));
    // 1965-01-01 is 1826 days before 1970-01-01 (five years, one of them the leap year 1968):
    // -1826 × 86400 = -157766400.
    QCOMPARE(f->entry.modified->seconds, qint64(-157766400));
    QCOMPARE(f->data, QByteArray("hi"));
    QCOMPARE(byName(got, "link")->entry.type, Type::Symlink);
    QCOMPARE(byName(got, "link")->entry.linkTarget, QByteArray("f"));
    QVERIFY(byName(got, longName.toUtf8()));

    QCOMPARE(Convert::chooseReader(archive), Convert::ArchiveReader::Libarchive);
    if (TestSupport::archiver().isEmpty())
        return;
    // 7-Zip reads the Joliet names and nothing of Rock Ridge.
    QCOMPARE(sevenZipField(archive, "link", "Symbolic Link"), QString());
    QCOMPARE(sevenZipField(archive, "f", "Mode"), QString());
    QCOMPARE(sevenZipField(archive, longName.toUtf8(), "Size"), QStringLiteral("<none>"));
}

void TestLibarchiveSource::oneCompressedFile_data()
{
    QTest::addColumn<QString>("compressor");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("sevenZipSizes"); // 7-Zip lists the right size
    // Rows where 7-Zip reports the right size skip the 7-Zip comparison at the end.
    QTest::newRow("gzip") << "gzip"
                          << ".gz" << true;
    QTest::newRow("joined gzip members") << "gzip twice"
                                         << ".gz" << false;
    QTest::newRow("bzip2") << "bzip2"
                           << ".bz2" << false;
    QTest::newRow("xz") << "xz"
                        << ".xz" << true;
    QTest::newRow("lzma") << "xz --format=lzma"
                          << ".lzma" << false;
    QTest::newRow("zstd") << "zstd"
                          << ".zst" << false;
    QTest::newRow("lz4") << "lz4"
                         << ".lz4" << false;
    QTest::newRow("lzip") << "lzip"
                          << ".lz" << false;
}

void TestLibarchiveSource::oneCompressedFile()
{
    QFETCH(QString, compressor);
    QFETCH(QString, suffix);
    QFETCH(bool, sevenZipSizes);
    QTemporaryDir dir;
    QByteArray content;
    // Numbers i × 7919 mod 10007 separated by spaces: about 100 KB of text.
    for (int i = 0; i < 20000; ++i)
        content += QByteArray::number(i * 7919 % 10007) + ' ';
    QFile plain(dir.filePath(QStringLiteral("notes.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write(content) == content.size());
    plain.close();
    const QString archive = dir.filePath(QStringLiteral("notes.txt") + suffix);
    QStringList args = compressor.split(u' ');
    const QString program = args.takeFirst();
    // "twice" is a marker, not an argument: it is removed, and it asks for a second gzip member to
    // be appended.
    const bool twice = args.removeAll(QStringLiteral("twice")) > 0;
    QString why;
    if (!run(dir.path(), program, args + QStringList{QStringLiteral("-c")}, &why, plain.fileName(), archive))
        QSKIP(qPrintable(why));
    if (twice) {
        // A second member after the first: gzip -d gives both, one after the other.
        const QString second = dir.filePath(QStringLiteral("second.gz"));
        // QVERIFY rather than a skip, since the first run has just shown the tool works.
        QVERIFY(run(dir.path(), program, args + QStringList{QStringLiteral("-c")}, &why, plain.fileName(), second));
        QFile a(archive), b(second);
        QVERIFY(a.open(QIODevice::Append) && b.open(QIODevice::ReadOnly));
        a.write(b.readAll());
        // Both members decompress one after the other, so the expected text is the content twice.
        content += content;
    }

    Convert::LibarchiveSource source(archive);
    const QList<Read> got = readAll(source);
    QVERIFY2(!source.failure().failed(), qPrintable(source.failure().reason() + source.failure().detail));
    QCOMPARE(got.size(), 1);
    // The single entry is named after the file without its compression suffix.
    QCOMPARE(got[0].entry.name, QByteArray("notes.txt"));
    QCOMPARE(got[0].entry.type, Type::File);
    // A bare compressed stream carries no mode, so the entry has none.
    QVERIFY(!got[0].entry.mode.has_value());
    QCOMPARE(got[0].entry.size, qint64(content.size()));
    QVERIFY(got[0].data == content);
    QCOMPARE(Convert::chooseReader(archive), Convert::ArchiveReader::Libarchive);

    if (TestSupport::archiver().isEmpty() || sevenZipSizes)
        return;
    // What 7-Zip would give: no listing, no size, or a size the stream does not have.
    const QString sevenZipSize = sevenZipField(archive, twice ? "notes.txt" : "", "Size");
    QVERIFY2(sevenZipSize != QString::number(content.size()), qPrintable(sevenZipSize));
}

void TestLibarchiveSource::damagedFails_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("entry"); // the entry the failure names
    // The entry column is empty for plain text, where the failure names no entry.
    QTest::newRow("truncated") << "truncated"
                               << "payload";
    QTest::newRow("flipped byte (CRC)") << "flipped"
                                        << "payload";
    QTest::newRow("not an archive") << "text"
                                    << "";
}

void TestLibarchiveSource::damagedFails()
{
    QFETCH(QString, damage);
    QFETCH(QString, entry);
    QTemporaryDir dir;
    QFile payload(dir.filePath(QStringLiteral("payload")));
    QVERIFY(payload.open(QIODevice::WriteOnly));
    QByteArray bytes;
    quint32 x = 12345;
    for (int i = 0; i < 200000; ++i) {
        // A fixed seed makes the payload the same on every run; only the letters a to g appear.
        x = x * 1103515245u + 12345u;
        bytes += char((x >> 16) % 7 + 'a'); // compressible, so a flipped byte lands in Deflate data
    }
    payload.write(bytes);
    payload.close();
    QString why;
    if (!run(dir.path(), QStringLiteral("tar"),
             {QStringLiteral("-czf"), QStringLiteral("a.tgz"), QStringLiteral("payload")}, &why))
        QSKIP(qPrintable(why));
    QFile archive(dir.filePath(QStringLiteral("a.tgz")));
    QVERIFY(archive.open(QIODevice::ReadWrite));
    QByteArray data = archive.readAll();
    if (damage == QLatin1String("truncated")) {
        // Half the file remains, so the Deflate stream ends partway through.
        data.truncate(data.size() / 2);
    } else if (damage == QLatin1String("flipped")) {
        // A byte of the CRC-32 in the trailer: only gzip's own check can tell.
        data[data.size() - 6] = char(data[data.size() - 6] ^ 0x55);
    } else {
        data = "plain text, no archive\n";
    }
    // Rewrites the file in place: emptied, then written from the start.
    QVERIFY(archive.resize(0) && archive.seek(0) && archive.write(data) == data.size());
    archive.close();

    Convert::LibarchiveSource source(archive.fileName());
    // The entries read are ignored; only the failure state is checked.
    readAll(source);
    QVERIFY(source.failure().failed());
    // Text that is no archive gives kNotArchive; both kinds of damage give kDamaged.
    QCOMPARE(source.failure().what, QString::fromLatin1(damage == QLatin1String("text") ? Convert::Reason::kNotArchive
                                                                                        : Convert::Reason::kDamaged));
    QCOMPARE(source.failure().path, archive.fileName());
    QVERIFY(damage == QLatin1String("text") || !source.failure().detail.isEmpty());
    QCOMPARE(source.failure().entry, entry);
    SourceEntry e;
    // Once the source has failed, next keeps returning false.
    QVERIFY(!source.next(e));
}

void TestLibarchiveSource::readerChoice_data()
{
    QTest::addColumn<QString>("command"); // run in a folder holding f (a file), d/ and l (a link); makes x
    QTest::addColumn<bool>("libarchive");
    // true rows must go to libarchive; false rows (ZIP, 7z, ar, text) go to 7-Zip. A ZIP inside
    // gzip counts as gzip.
    QTest::newRow("ustar by bsdtar") << "bsdtar --format ustar -cf x f d" << true;
    QTest::newRow("v7 tar by bsdtar") << "bsdtar --format v7tar -cf x f" << true;
    QTest::newRow("GNU tar") << "tar --format=gnu -cf x f d l" << true;
    QTest::newRow("tar.zst named .zip") << "tar -cf - f | zstd -c > x" << true;
    QTest::newRow("cpio odc") << "echo f | cpio --quiet -o -H odc > x" << true;
    QTest::newRow("xar") << "bsdtar --format xar -cf x f l d" << true;
    QTest::newRow("gzip of a ZIP") << "bsdtar --format zip -cf - f | gzip -c > x" << true;
    QTest::newRow("ZIP") << "bsdtar --format zip -cf x f l" << false;
    QTest::newRow("7z") << "bsdtar --format 7zip -cf x f" << false;
    QTest::newRow("ar") << "ar rc x f" << false;
    QTest::newRow("plain text") << "cp f x" << false;
}

void TestLibarchiveSource::readerChoice()
{
    QFETCH(QString, command);
    QFETCH(bool, libarchive);
    QTemporaryDir dir;
    QString why;
    // Only the command's first word is checked here; a missing tool later in a pipe makes the
    // shell line fail, and run's failure skips the test.
    const QString tool = command.section(u' ', 0, 0);
    if (QStandardPaths::findExecutable(tool).isEmpty())
        QSKIP(qPrintable(tool + QStringLiteral(" is not installed")));
    if (!run(dir.path(), QStringLiteral("sh"),
             {QStringLiteral("-c"), QStringLiteral("printf 'some text\\n' > f && mkdir d && ln -s f l && ") + command},
             &why))
        QSKIP(qPrintable(why));
    // The name says ZIP whatever the content: only the content counts.
    const QString archive = dir.filePath(QStringLiteral("x.zip"));
    QVERIFY(QFile::rename(dir.filePath(QStringLiteral("x")), archive));
    QCOMPARE(Convert::chooseReader(archive),
             libarchive ? Convert::ArchiveReader::Libarchive : Convert::ArchiveReader::SevenZip);
    // Every choice comes with a reason that is not empty.
    QVERIFY(!Convert::readerChoiceReason(archive).isEmpty());
    if (libarchive) {
        Convert::LibarchiveSource source(archive);
        const QList<Read> got = readAll(source);
        QVERIFY2(!source.failure().failed(), qPrintable(source.failure().reason() + source.failure().detail));
        QVERIFY(!got.isEmpty());
    }
}

void TestLibarchiveSource::zerosAreAnEmptyTarOnlyWhenTheyAreOne_data()
{
    QTest::addColumn<QString>("command"); // run in a folder holding t/f; makes x
    QTest::addColumn<int>("family");      // what detect() finds; 0: none (the file goes to 7-Zip)
    QTest::addColumn<int>("entries");     // what the source gives; -1: it fails as "not an archive"

    // A disk image: zeros where a boot block would be, then data.
    const QString image = QStringLiteral("head -c 4096 /dev/zero > x && printf 'data of a disk' >> x && "
                                         "head -c 100000 /dev/zero >> x");
    const QString ext = QStringLiteral("mke2fs -q -t ext4 -d t x 256k");
    // Uncompressed, the zero-led image matches no format, so the source fails as not an archive.
    QTest::newRow("zero-led image") << image << 0 << -1;
    // Compressed, the image becomes a raw single-file stream with one entry.
    QTest::newRow("zero-led image, gzip")
        << image + QStringLiteral(" && gzip x && mv x.gz x") << int(ARCHIVE_FORMAT_RAW) << 1;
    QTest::newRow("zero-led image, xz") << image + QStringLiteral(" && xz x && mv x.xz x") << int(ARCHIVE_FORMAT_RAW)
                                        << 1;
    // 1 MiB of zeros, more than one tar record, is not accepted as an empty tar.
    QTest::newRow("zeros past a record") << "head -c 1048576 /dev/zero > x" << 0 << -1;
    QTest::newRow("ext4 image") << ext << 0 << -1;
    QTest::newRow("ext4 image, xz") << ext + QStringLiteral(" && xz x && mv x.xz x") << int(ARCHIVE_FORMAT_RAW) << 1;
    // An empty tar is its end marker padded with zeros to a record: nothing in it, and no failure.
    QTest::newRow("empty tar") << "tar -cf x -T /dev/null" << int(ARCHIVE_FORMAT_TAR) << 0;
    QTest::newRow("empty tar, gzip") << "tar -cf - -T /dev/null | gzip -c > x" << int(ARCHIVE_FORMAT_TAR) << 0;
    // 1024 zeros, exactly tar's two-block end marker, read as an empty tar.
    QTest::newRow("bare end marker") << "head -c 1024 /dev/zero > x" << int(ARCHIVE_FORMAT_TAR) << 0;
}

void TestLibarchiveSource::zerosAreAnEmptyTarOnlyWhenTheyAreOne()
{
    QFETCH(QString, command);
    QFETCH(int, family);
    QFETCH(int, entries);
    QTemporaryDir dir;
    QString why;
    // Skips only for tools the command names, found by substring.
    for (const char* tool : {"mke2fs", "xz", "gzip", "tar"})
        if (command.contains(QLatin1String(tool)) &&
            QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QString::fromLatin1(tool) + QStringLiteral(" is not installed")));
    if (!run(dir.path(), QStringLiteral("sh"),
             {QStringLiteral("-c"), QStringLiteral("mkdir t && printf 'in the image' > t/f && ") + command}, &why))
        QSKIP(qPrintable(why));
    const QString file = dir.filePath(QStringLiteral("x"));

    // family is libarchive's ARCHIVE_FORMAT_* value; 0 means detect found nothing.
    QCOMPARE(Convert::LibarchiveSource::detect(file).family, family);
    Convert::LibarchiveSource source(file);
    const QList<Read> got = readAll(source);
    if (entries < 0) {
        QVERIFY(got.isEmpty());
        QCOMPARE(source.failure().what, QString::fromLatin1(Convert::Reason::kNotArchive));
        // A source that failed never reports itself empty.
        QVERIFY(!source.saysEmpty());
        return;
    }
    QVERIFY2(!source.failure().failed(), qPrintable(source.failure().reason() + source.failure().detail));
    QCOMPARE(got.size(), entries);
    // saysEmpty is true only when the archive was recognised and had no entries.
    QCOMPARE(source.saysEmpty(), entries == 0);
    if (entries == 1) {
        // The one file the stream compresses, whole.
        QCOMPARE(got[0].entry.name, QByteArray("x"));
        // More than the image's trailing 100000 zeros, so the whole image came through.
        QVERIFY(got[0].data.size() > 100000);
    }
}

void TestLibarchiveSource::loopingHeadersEnd_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("family");
    // The root's Rock Ridge continuation area starts with a continuation entry pointing at itself.
    QTest::newRow("ISO continuation area leading to itself") << "iso" << int(ARCHIVE_FORMAT_ISO9660);
    // A hard link named twice in one file's table of contents entry.
    QTest::newRow("xar with a doubled link") << "xar" << int(ARCHIVE_FORMAT_XAR);
}

void TestLibarchiveSource::loopingHeadersEnd()
{
    QFETCH(QString, kind);
    QFETCH(int, family);
    QTemporaryDir dir;
    QString why;
    // a.iso or a.xar, after the row's kind.
    const QString archive = dir.filePath(QStringLiteral("a.") + kind);
    if (kind == QLatin1String("iso")) {
        // A long name puts the root's Rock Ridge signature in a continuation area.
        if (!run(dir.path(), QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("mkdir t && printf hi > t/") + QString(200, u'L')}, &why) ||
            !run(dir.path(), QStringLiteral("genisoimage"),
                 {QStringLiteral("-quiet"), QStringLiteral("-R"), QStringLiteral("-o"), archive, QStringLiteral("t")},
                 &why))
            QSKIP(qPrintable(why));
        QFile iso(archive);
        QVERIFY(iso.open(QIODevice::ReadWrite));
        QByteArray bytes = iso.readAll();
        // The first continuation entry, found by its signature bytes; it must exist.
        const qsizetype ce = bytes.indexOf(QByteArrayLiteral("CE\x1c\x01"));
        QVERIFY(ce > 0);
        // Reads an unsigned 32-bit little-endian value at the given offset.
        const auto le32 = [&](qsizetype at) {
            return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 |
                   quint32(quint8(bytes[at + 2])) << 16 | quint32(quint8(bytes[at + 3])) << 24;
        };
        // Reads the little-endian halves of the entry's fields: the area's block at +4, its offset
        // at +12 and its length at +20. The area starts at block × 2048 + offset; for example,
        // block 30 with offset 100 gives 61540.
        const qsizetype area = qsizetype(le32(ce + 4)) * 2048 + le32(ce + 12);
        // The area must hold at least 28 bytes and lie within the image.
        QVERIFY(le32(ce + 20) >= 28 && area + 28 <= bytes.size());
        // Copies the 28-byte continuation entry to the start of its own area, so the area's first
        // entry points back at the area.
        bytes.replace(area, 28, bytes.mid(ce, 28));
        // Same size as before, so writing from the start replaces the image completely.
        QVERIFY(iso.seek(0) && iso.write(bytes) == bytes.size());
    } else {
        // A header with the compressed and plain lengths of the table of contents, followed by its
        // zlib-compressed XML, in which b's hard link appears twice.
        const char* script = R"(
import struct, sys, zlib
toc = (b'<?xml version="1.0" encoding="UTF-8"?><xar><toc>'
       b'<file id="1"><name>a</name><type link="original">file</type></file>'
       b'<file id="2"><name>b</name><type link="1">hardlink</type><type link="1">hardlink</type></file>'
       b'</toc></xar>')
packed = zlib.compress(toc)
open(sys.argv[1], 'wb').write(struct.pack('>IHHQQI', 0x78617221, 28, 1, len(packed), len(toc), 0) + packed)
)";
        if (!run(dir.path(), QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script), archive},
                 &why))
            QSKIP(qPrintable(why));
    }

    // Both end, with the reason that the archive is damaged.
    QCOMPARE(Convert::LibarchiveSource::detect(archive).family, family);
    QCOMPARE(Convert::chooseReader(archive), Convert::ArchiveReader::Libarchive);
    Convert::LibarchiveSource source(archive);
    SourceEntry e;
    // The very first next() must return false: the looping header has to end reading rather than
    // repeat it.
    QVERIFY(!source.next(e));
    QCOMPARE(source.failure().what, QString::fromLatin1(Convert::Reason::kDamaged));
}

QTEST_GUILESS_MAIN(TestLibarchiveSource)
#include "tst_libarchivesource.moc"
