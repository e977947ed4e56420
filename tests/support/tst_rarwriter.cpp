// Checks the RAR fixture writer against real readers: the archiver named by FQ_TEST_ARCHIVER (a 7zzs binary)
// and bsdtar.

#include "RarWriter.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <time.h>

using namespace Qt::StringLiterals;
using rarfixture::Entry;
using rarfixture::Format;
using rarfixture::Naming;

Q_DECLARE_METATYPE(rarfixture::Format)
Q_DECLARE_METATYPE(rarfixture::Naming)

namespace {

// Outcome of one child process. finished is false when the process did not start or timed out;
// exitCode stays -1 in those cases and after a crash.
struct RunResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// stdinData == nullptr: the child's stdin is /dev/null, so a password prompt sees end of input.
RunResult run(const QString& program, const QStringList& args, const QByteArray* stdinData = nullptr,
              const QString& workDir = {}, int timeoutMs = 30000)
{
    // A fixed locale and zone keep the readers' listings and printed times the same on every
    // machine.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    if (!stdinData)
        p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    RunResult r;
    // A program that cannot start comes back with finished false, which the callers'
    // QVERIFY(list.finished) turns into a failure.
    if (!p.waitForStarted(10000))
        return r;
    // All input is written and then the channel is closed, so the child reads end of file after
    // the data. bsdtar reading "-" needs this to stop.
    if (stdinData) {
        p.write(*stdinData);
        p.closeWriteChannel();
    }
    r.finished = p.waitForFinished(timeoutMs);
    // A child that hangs is killed and reported as unfinished, so the test fails instead of
    // blocking.
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    // A crash maps to -1, so QCOMPARE(exitCode, 0) fails, while the "exitCode != 0" checks count a
    // crash as a failed extraction.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Fixed seed, so every run gives the same bytes; each byte is the top 8 bits of the generator
// state after one step.
QByteArray binaryData(int size)
{
    QByteArray b(size, '\0');
    quint32 x = 12345;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 24);
    }
    return b;
}

// The defaults give an empty file or link target and an unset time, which expectedTime maps to
// defaultTime().
Entry makeEntry(const QString& name, Entry::Kind kind, const QByteArray& data = {}, const QDateTime& mtime = {})
{
    Entry e;
    e.name = name;
    e.kind = kind;
    e.data = data;
    e.mtime = mtime;
    return e;
}

// Directories (one empty), Unicode and hidden names, odd seconds and milliseconds, Windows attributes, an empty
// file, a symlink and a file large enough to span three 2000 byte volumes.
QList<Entry> fixtureEntries()
{
    QList<Entry> entries;
    entries << makeEntry(QStringLiteral("Docs"), Entry::Dir);
    entries << makeEntry(QStringLiteral("Empty Folder"), Entry::Dir);
    entries << makeEntry(QStringLiteral("Docs/readme.txt"), Entry::File, "Hello, fixture!\n",
                         QDateTime(QDate(2021, 7, 9), QTime(8, 7, 5, 250), Qt::UTC));
    entries << makeEntry(QString::fromUtf8("Docs/Ünïcödé Ω 日本.txt"), Entry::File, "unicode name\n",
                         QDateTime(QDate(2020, 1, 2), QTime(3, 4, 7), Qt::UTC));
    entries << makeEntry(QStringLiteral(".hidden"), Entry::File, "dot file\n");
    Entry winHidden = makeEntry(QStringLiteral("Docs/win hidden.txt"), Entry::File, "hidden on Windows\n");
    winHidden.host = rarfixture::Host::Windows;
    winHidden.attributes = rarfixture::WinHidden | rarfixture::WinArchive;
    entries << winHidden;
    entries << makeEntry(QStringLiteral("empty.txt"), Entry::File);
    // 5000 bytes with 2000-byte volumes forces big.bin across volume ends; its time is the last
    // second of 1999.
    entries << makeEntry(QStringLiteral("big.bin"), Entry::File, binaryData(5000),
                         QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC));
    // A link's data is its target, relative to the link's folder; verifyTree reads it back with
    // readlink and compares it.
    entries << makeEntry(QStringLiteral("Docs/link"), Entry::Symlink, "readme.txt");
    entries << makeEntry(QStringLiteral("z-last.txt"), Entry::File, "after the split file\n");
    return entries;
}

QDateTime expectedTime(const Entry& e)
{
    // An entry with no time is expected back with the writer's default time; every time is
    // compared in UTC.
    return (e.mtime.isValid() ? e.mtime : rarfixture::defaultTime()).toUTC();
}

// Parses the item blocks of "7zzs l -slt".
QList<QMap<QString, QString>> parseSlt(const QByteArray& output)
{
    QList<QMap<QString, QString>> items;
    QMap<QString, QString> current;
    // Lines before the first line of dashes belong to the archive header and are skipped.
    bool inItems = false;
    for (QString line : QString::fromUtf8(output).split(QLatin1Char('\n'))) {
        line.remove(QLatin1Char('\r'));
        if (!inItems) {
            inItems = line.startsWith(QLatin1String("----------"));
            continue;
        }
        // A blank line ends an item block; extra blank lines add no empty items.
        if (line.isEmpty()) {
            if (!current.isEmpty())
                items << current;
            current.clear();
            continue;
        }
        // "Path = Docs/link" splits at " =": the key is "Path", and mid(eq + 2) gives "
        // Docs/link", which trimmed() turns into "Docs/link". Lines without " =", or starting with
        // it, are ignored.
        const qsizetype eq = line.indexOf(QLatin1String(" ="));
        if (eq > 0)
            current.insert(line.left(eq), line.mid(eq + 2).trimmed());
    }
    // The last block may have no blank line after it.
    if (!current.isEmpty())
        items << current;
    return items;
}

QString readLink(const QString& path)
{
    QByteArray buf(4096, '\0');
    // readlink adds no terminating null, so only the n bytes it returns are decoded. An error
    // gives an empty string, which cannot match a target.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf.data(), size_t(buf.size()));
    return n < 0 ? QString() : QFile::decodeName(buf.left(n));
}

QStringList treeOf(const QString& root)
{
    QStringList paths;
    // Hidden and System make dot files and links show up too, so .hidden and Docs/link are
    // counted.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QDir(root).relativeFilePath(it.next());
    // Sorted, so the comparison with namesOf() does not depend on iteration order.
    paths.sort();
    return paths;
}

QStringList namesOf(const QList<Entry>& entries)
{
    QStringList names;
    for (const Entry& e : entries)
        names << e.name;
    names.sort();
    return names;
}

QByteArray concatenated(const QStringList& volumes)
{
    QByteArray all;
    for (const QString& v : volumes) {
        QFile f(v);
        // A volume that cannot be opened adds nothing, which leaves a shorter stream.
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

// Compares an extracted tree with the entries; precise: milliseconds, else whole seconds.
void verifyTree(const QString& root, const QList<Entry>& entries, bool precise)
{
    // Equal sorted lists mean nothing is missing and nothing is extra, including the empty folder.
    QCOMPARE(treeOf(root), namesOf(entries));
    for (const Entry& e : entries) {
        const QString path = root + QLatin1Char('/') + e.name;
        const QFileInfo info(path);
        switch (e.kind) {
        case Entry::Dir:
            QVERIFY2(info.isDir() && !info.isSymLink(), qPrintable(e.name));
            break;
        case Entry::Symlink:
            QVERIFY2(info.isSymLink(), qPrintable(e.name));
            QCOMPARE(readLink(path), QString::fromUtf8(e.data));
            break;
        case Entry::File: {
            QVERIFY2(info.isFile() && !info.isSymLink(), qPrintable(e.name));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(f.readAll() == e.data, qPrintable(e.name));
            // Only file times are checked; folder and link times are not compared.
            const QDateTime actual = info.lastModified().toUTC();
            // precise compares milliseconds, so readme.txt must come back as 08:07:05.250;
            // otherwise only whole seconds must match.
            if (precise)
                QCOMPARE(actual.toMSecsSinceEpoch(), expectedTime(e).toMSecsSinceEpoch());
            else
                QCOMPARE(actual.toSecsSinceEpoch(), expectedTime(e).toSecsSinceEpoch());
            break;
        }
        }
    }
}

} // namespace

class TestRarWriter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void volumeNames_data();
    void volumeNames();
    void archiver_data();
    void archiver();
    void bsdtar_data();
    void bsdtar();
    void splitFlags_data();
    void splitFlags();
    void missingVolumeFails_data();
    void missingVolumeFails();
    void encryptedNeedsPassword_data();
    void encryptedNeedsPassword();
    void rawBackslashName();

private:
    void addLayouts();
    QStringList writeFixture(const QString& dir, QList<Entry>* entries);

    // Empty when that reader is not available; every test that needs it then skips.
    QString m_archiver;
    QString m_bsdtar;
};

void TestRarWriter::initTestCase()
{
    // RAR4 stores local time and 7-Zip converts it with today's DST offset; UTC keeps both sides exact.
    qputenv("TZ", "UTC");
    tzset();
    m_archiver = qEnvironmentVariable("FQ_TEST_ARCHIVER");
    m_bsdtar = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
}

void TestRarWriter::volumeNames_data()
{
    QTest::addColumn<qint64>("volumeSize");
    QTest::addColumn<Naming>("naming");
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");

    // volumeSize 0 with a count of 1 is one archive with a plain .rar name, whatever the naming or
    // digits.
    QTest::newRow("single") << qint64(0) << Naming::Part << 2 << 1 << 0 << "d/a.rar";
    QTest::newRow("part1") << qint64(10) << Naming::Part << 1 << 3 << 0 << "d/a.part1.rar";
    QTest::newRow("part02") << qint64(10) << Naming::Part << 2 << 3 << 1 << "d/a.part02.rar";
    QTest::newRow("part003") << qint64(10) << Naming::Part << 3 << 3 << 2 << "d/a.part003.rar";
    // Twelve parts need two digits, so partDigits 1 is widened and gives part01.
    QTest::newRow("part widened") << qint64(10) << Naming::Part << 1 << 12 << 0 << "d/a.part01.rar";
    QTest::newRow("old first") << qint64(10) << Naming::Old << 2 << 3 << 0 << "d/a.rar";
    // Old naming: index 0 is .rar and index 1 is r00; index 100 is r99, and index 101 moves on to
    // s00.
    QTest::newRow("old r00") << qint64(10) << Naming::Old << 2 << 3 << 1 << "d/a.r00";
    QTest::newRow("old r99") << qint64(10) << Naming::Old << 2 << 200 << 100 << "d/a.r99";
    QTest::newRow("old s00") << qint64(10) << Naming::Old << 2 << 200 << 101 << "d/a.s00";
}

void TestRarWriter::volumeNames()
{
    QFETCH(qint64, volumeSize);
    QFETCH(Naming, naming);
    QFETCH(int, digits);
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(QString, expected);

    rarfixture::Options o;
    o.volumeSize = volumeSize;
    o.naming = naming;
    o.partDigits = digits;
    QCOMPARE(rarfixture::volumePath(QStringLiteral("d/a"), index, count, o), expected);
    // The base path must give the same name whether or not it already ends in .rar.
    QCOMPARE(rarfixture::volumePath(QStringLiteral("d/a.rar"), index, count, o), expected);
}

void TestRarWriter::addLayouts()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<qint64>("volumeSize");
    QTest::addColumn<Naming>("naming");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QStringList>("volumes");

    // Expected file names per layout; with 2000-byte volumes the fixture fills three volumes.
    const QStringList part1{u"fixture.part1.rar"_s, u"fixture.part2.rar"_s, u"fixture.part3.rar"_s};
    const QStringList part01{u"fixture.part01.rar"_s, u"fixture.part02.rar"_s, u"fixture.part03.rar"_s};
    const QStringList part001{u"fixture.part001.rar"_s, u"fixture.part002.rar"_s, u"fixture.part003.rar"_s};
    const QStringList old{u"fixture.rar"_s, u"fixture.r00"_s, u"fixture.r01"_s};
    // volumeSize 0 writes one archive, named fixture.rar even with Part naming.
    QTest::newRow("rar5") << Format::Rar5 << qint64(0) << Naming::Part << 2 << QStringList{u"fixture.rar"_s};
    QTest::newRow("rar4") << Format::Rar4 << qint64(0) << Naming::Part << 2 << QStringList{u"fixture.rar"_s};
    QTest::newRow("rar5 part1") << Format::Rar5 << qint64(2000) << Naming::Part << 1 << part1;
    QTest::newRow("rar5 part01") << Format::Rar5 << qint64(2000) << Naming::Part << 2 << part01;
    QTest::newRow("rar5 old") << Format::Rar5 << qint64(2000) << Naming::Old << 2 << old;
    QTest::newRow("rar4 part01") << Format::Rar4 << qint64(2000) << Naming::Part << 2 << part01;
    QTest::newRow("rar4 part001") << Format::Rar4 << qint64(2000) << Naming::Part << 3 << part001;
    QTest::newRow("rar4 old") << Format::Rar4 << qint64(2000) << Naming::Old << 2 << old;
}

// Writes fixtureEntries() with the current layout row into dir and checks the volume names.
QStringList TestRarWriter::writeFixture(const QString& dir, QList<Entry>* entries)
{
    // QFETCH reads the current data row, so this helper works only inside a test function whose
    // data comes from addLayouts().
    QFETCH(Format, format);
    QFETCH(qint64, volumeSize);
    QFETCH(Naming, naming);
    QFETCH(int, digits);
    QFETCH(QStringList, volumes);

    rarfixture::Options o;
    o.format = format;
    o.volumeSize = volumeSize;
    o.naming = naming;
    o.partDigits = digits;
    *entries = fixtureEntries();
    const QStringList written = rarfixture::writeRar(dir + QStringLiteral("/fixture"), *entries, o);
    QStringList names;
    for (const QString& path : written)
        names << QFileInfo(path).fileName();
    // Returning an empty list makes the caller's QVERIFY(!volumes.isEmpty()) fail; the warning
    // shows which names differed.
    if (names != volumes) {
        qWarning() << "written" << names << "expected" << volumes;
        return {};
    }
    return written;
}

void TestRarWriter::archiver_data()
{
    addLayouts();
}

void TestRarWriter::archiver()
{
    if (m_archiver.isEmpty())
        QSKIP("FQ_TEST_ARCHIVER is not set");
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QList<Entry> entries;
    const QStringList volumes = writeFixture(tmp.path(), &entries);
    QVERIFY(!volumes.isEmpty());

    // Only the first volume is named, so the archiver has to find the other volumes itself.
    const RunResult list = run(m_archiver, {u"l"_s, u"-slt"_s, volumes.first()});
    QVERIFY(list.finished);
    QCOMPARE(list.exitCode, 0);
    const auto items = parseSlt(list.out);
    QStringList listed;
    for (const auto& item : items) {
        const QString path = item.value(QStringLiteral("Path"));
        listed << path;
        // Each listed path must equal an entry name exactly, so a changed or unexpected name fails
        // here.
        const auto it = std::find_if(entries.cbegin(), entries.cend(), [&](const Entry& e) { return e.name == path; });
        QVERIFY2(it != entries.cend(), qPrintable(path));
        QCOMPARE(item.value(QStringLiteral("Folder")), QLatin1String(it->kind == Entry::Dir ? "+" : "-"));
        // A prefix match checks the time down to the milliseconds and allows anything the listing
        // prints after them.
        const QString modified = expectedTime(*it).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        QVERIFY2(item.value(QStringLiteral("Modified")).startsWith(modified),
                 qPrintable(path + u": "_s + item.value(QStringLiteral("Modified"))));
        // A link entry must show attributes starting with "lr".
        if (it->kind == Entry::Symlink)
            QCOMPARE(item.value(QStringLiteral("Attributes")).left(2), QStringLiteral("lr"));
        if (it->kind == Entry::File)
            QCOMPARE(item.value(QStringLiteral("Size")).toLongLong(), qint64(it->data.size()));
        // The entry written with a Windows host and the hidden attribute must be listed with an H.
        if (it->host == rarfixture::Host::Windows)
            QVERIFY(item.value(QStringLiteral("Attributes")).contains(QLatin1Char('H')));
    }
    // Sorting and comparing with all names also catches entries that the listing left out.
    listed.sort();
    QCOMPARE(listed, namesOf(entries));

    // "t" tests the archive contents; both the exit code and the success text are checked.
    const RunResult test = run(m_archiver, {u"t"_s, volumes.first()});
    QVERIFY(test.finished);
    QCOMPARE(test.exitCode, 0);
    QVERIFY(test.out.contains("Everything is Ok"));

    const QString outDir = tmp.path() + QStringLiteral("/x");
    const RunResult extract = run(m_archiver, {u"x"_s, u"-y"_s, u"-bd"_s, u"-o"_s + outDir, volumes.first()});
    QVERIFY(extract.finished);
    QCOMPARE(extract.exitCode, 0);
    // This extraction keeps millisecond times, so the precise comparison is used.
    verifyTree(outDir, entries, true);
}

void TestRarWriter::bsdtar_data()
{
    addLayouts();
}

void TestRarWriter::bsdtar()
{
    if (m_bsdtar.isEmpty())
        QSKIP("bsdtar not found");
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QList<Entry> entries;
    const QStringList volumes = writeFixture(tmp.path(), &entries);
    QVERIFY(!volumes.isEmpty());

    // bsdtar opens one file only; the volumes concatenated make one stream it follows across volume ends.
    const QByteArray stream = concatenated(volumes);
    const RunResult list = run(m_bsdtar, {u"-tf"_s, u"-"_s}, &stream);
    QVERIFY(list.finished);
    QCOMPARE(list.exitCode, 0);
    // Split on newlines with empty parts dropped, then sorted to match namesOf().
    QStringList listed = QString::fromUtf8(list.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    listed.sort();
    QCOMPARE(listed, namesOf(entries));

    const QString outDir = tmp.path() + QStringLiteral("/x");
    QVERIFY(QDir().mkpath(outDir));
    // bsdtar extracts into its working directory, so outDir is passed as workDir and created
    // beforehand.
    const RunResult extract = run(m_bsdtar, {u"-xf"_s, u"-"_s}, &stream, outDir);
    QVERIFY(extract.finished);
    QVERIFY2(extract.exitCode == 0, extract.err.constData());
    // Only whole seconds are compared for files that bsdtar extracted.
    verifyTree(outDir, entries, false);
}

void TestRarWriter::splitFlags_data()
{
    QTest::addColumn<Format>("format");
    QTest::newRow("rar5") << Format::Rar5;
    QTest::newRow("rar4") << Format::Rar4;
}

// Listed from the last volume alone, the tail of big.bin must say it continues from a previous volume.
void TestRarWriter::splitFlags()
{
    if (m_archiver.isEmpty())
        QSKIP("FQ_TEST_ARCHIVER is not set");
    QFETCH(Format, format);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    rarfixture::Options o;
    o.format = format;
    o.volumeSize = 2000;
    // The naming is not set here, so only the volume count and the last volume matter, not the
    // names.
    const QStringList volumes = rarfixture::writeRar(tmp.path() + QStringLiteral("/set"), fixtureEntries(), o);
    QCOMPARE(volumes.size(), 3);

    // Listing the last volume on its own shows only what that volume holds.
    const RunResult list = run(m_archiver, {u"l"_s, u"-slt"_s, volumes.last()});
    QVERIFY(list.finished);
    bool seen = false;
    for (const auto& item : parseSlt(list.out)) {
        if (item.value(QStringLiteral("Path")) != QLatin1String("big.bin"))
            continue;
        seen = true;
        // "+" before and "-" after mean big.bin began in an earlier volume and ends in this one.
        QCOMPARE(item.value(QStringLiteral("Split Before")), QStringLiteral("+"));
        QCOMPARE(item.value(QStringLiteral("Split After")), QStringLiteral("-"));
    }
    // Fails if big.bin is not listed in the last volume at all.
    QVERIFY(seen);
}

void TestRarWriter::missingVolumeFails_data()
{
    addLayouts();
}

void TestRarWriter::missingVolumeFails()
{
    if (m_archiver.isEmpty())
        QSKIP("FQ_TEST_ARCHIVER is not set");
    QFETCH(qint64, volumeSize);
    // The single-archive rows have no volume to remove.
    if (volumeSize == 0)
        QSKIP("single archive");
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QList<Entry> entries;
    const QStringList volumes = writeFixture(tmp.path(), &entries);
    QCOMPARE(volumes.size(), 3);
    // Removing the middle volume breaks the chain from the first volume to the last.
    QVERIFY(QFile::remove(volumes.at(1)));

    const QString outDir = tmp.path() + u"/x"_s;
    const RunResult extract = run(m_archiver, {u"x"_s, u"-y"_s, u"-bd"_s, u"-o"_s + outDir, volumes.first()});
    QVERIFY(extract.finished);
    // Any nonzero exit passes; the test only requires that extraction does not report success.
    QVERIFY(extract.exitCode != 0);
}

void TestRarWriter::encryptedNeedsPassword_data()
{
    QTest::addColumn<Format>("format");
    QTest::newRow("rar5") << Format::Rar5;
    QTest::newRow("rar4") << Format::Rar4;
}

void TestRarWriter::encryptedNeedsPassword()
{
    if (m_archiver.isEmpty())
        QSKIP("FQ_TEST_ARCHIVER is not set");
    QFETCH(Format, format);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    Entry secret = makeEntry(QStringLiteral("secret.txt"), Entry::File, "the plain text never reaches the file\n");
    secret.encrypted = true;
    rarfixture::Options o;
    o.format = format;
    // No volume size is set, so a single archive is expected.
    const QStringList volumes = rarfixture::writeRar(tmp.path() + QStringLiteral("/locked"), {secret}, o);
    QCOMPARE(volumes.size(), 1);

    const RunResult list = run(m_archiver, {u"l"_s, u"-slt"_s, volumes.first()});
    QVERIFY(list.finished);
    const auto items = parseSlt(list.out);
    QCOMPARE(items.size(), 1);
    // Listing works without a password; only the encrypted flag is checked.
    QCOMPARE(items.first().value(QStringLiteral("Encrypted")), QStringLiteral("+"));

    // No password on stdin: the archiver must give up rather than wait.
    const QString outDir = tmp.path() + u"/x"_s;
    const RunResult extract =
        run(m_archiver, {u"x"_s, u"-y"_s, u"-bd"_s, u"-o"_s + outDir, volumes.first()}, nullptr, {}, 20000);
    QVERIFY(extract.finished);
    QVERIFY(extract.exitCode != 0);
}

void TestRarWriter::rawBackslashName()
{
    if (m_archiver.isEmpty())
        QSKIP("FQ_TEST_ARCHIVER is not set");
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // A name with ".." and a backslash, which is an ordinary name character on this platform.
    const QString name = QStringLiteral("..\\x.txt");
    const QStringList volumes =
        rarfixture::writeRar(tmp.path() + QStringLiteral("/raw"), {makeEntry(name, Entry::File, "x\n")});
    QCOMPARE(volumes.size(), 1);

    QFile f(volumes.first());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The name's UTF-8 bytes must appear in the archive file unchanged.
    QVERIFY(f.readAll().contains(name.toUtf8()));

    const RunResult list = run(m_archiver, {u"l"_s, u"-slt"_s, volumes.first()});
    QVERIFY(list.finished);
    QCOMPARE(list.exitCode, 0);
    const auto items = parseSlt(list.out);
    QCOMPARE(items.size(), 1);
    // The archiver must report the name exactly as stored, backslash included.
    QCOMPARE(items.first().value(QStringLiteral("Path")), name);
}

QTEST_GUILESS_MAIN(TestRarWriter)

#include "tst_rarwriter.moc"
