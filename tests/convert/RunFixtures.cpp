/*
 * Builds the RAR fixtures that the conversion-run tests write, and the maps they compare. A
 * SetFixture describes a set by its base name, writer options and volume count. partSet, oldSet
 * and single fill those in, and writeSet passes the set's entries to rarfixture::writeRar below
 * the source folder. zipContents extracts a ZIP with the staged archiver into a throwaway folder.
 * expectedContents turns fixture entries into the same path-to-bytes map, so the two compare
 * directly. folderDigest and namesIn look at folders on disk.
 */
#include "RunFixtures.h"

#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace RunFixtures {

namespace {

// Volume size for partSet and oldSet. It is small, so a few hundred bytes of data.bin already span
// several volumes.
constexpr qint64 kFixtureVolumeSize = 200;

} // namespace

QString SetFixture::zipName() const
{
    // Names the ZIP after the first volume's file name without its last extension:
    // "Photos.part01.rar" gives "Photos.part01.zip" and "B.rar" gives "B.zip". The folder is
    // dropped, so a part set with base "a/x" gives "x.part1.zip".
    return QFileInfo(volume(0)).completeBaseName() + QStringLiteral(".zip");
}

QList<rarfixture::Entry> SetFixture::entries() const
{
    using rarfixture::Entry;
    // One byte more than the volumes before the last hold, so the set has exactly the volumes asked for.
    const qint64 spread = options.volumeSize > 0 ? options.volumeSize * (volumes - 1) + 1 : 100;
    // With a volume size of 200 and 3 volumes, spread is 401. A base of "Photos" (6 bytes) is
    // repeated 401 / 6 + 1 = 67 times, giving 402 bytes, and then cut to 401. Without a positive
    // volume size, data.bin is 100 bytes.
    const QByteArray pattern = base.toUtf8();
    QByteArray data = pattern.repeated(int(spread / pattern.size()) + 1);
    data.truncate(spread);
    Entry bulk;
    bulk.name = QStringLiteral("data.bin");
    bulk.data = data;
    Entry tag;
    tag.name = QStringLiteral("tag.txt");
    // tag.txt repeats the base name, so the contents of each set's ZIP differ and show which set
    // it came from.
    tag.data = base.toUtf8();
    return {bulk, tag};
}

QString SetFixture::volume(int index) const
{
    return rarfixture::volumePath(base, index, volumes, options);
}

SetFixture partSet(const QString& base, int volumes, int digits, rarfixture::Format format)
{
    SetFixture set{base, {}, volumes};
    set.options.format = format;
    set.options.volumeSize = kFixtureVolumeSize;
    set.options.naming = rarfixture::Naming::Part;
    set.options.partDigits = digits;
    return set;
}

SetFixture oldSet(const QString& base, int volumes, rarfixture::Format format)
{
    // Starts from partSet to get its volume size and format, then switches only the naming.
    SetFixture set = partSet(base, volumes, 2, format);
    set.options.naming = rarfixture::Naming::Old;
    return set;
}

SetFixture single(const QString& base, rarfixture::Format format)
{
    SetFixture set{base, {}, 1};
    set.options.format = format;
    return set;
}

QStringList writeSet(const QString& folder, const SetFixture& set)
{
    const QString path = folder + QLatin1Char('/') + set.base;
    // The base may hold subfolders such as "a/x", so its parent is made first. When that fails,
    // nothing is written and the empty list makes callers' volume-count checks fail.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return {};
    return rarfixture::writeRar(path, set.entries(), set.options);
}

QList<rarfixture::Entry> sampleEntries(const QString& tag)
{
    using rarfixture::Entry;
    // One fixed UTC time is used for every entry, so the modification times do not depend on when
    // the test runs.
    const QDateTime when(QDate(2021, 8, 31), QTime(12, 30, 44), Qt::UTC);
    QList<Entry> entries;
    Entry dir;
    dir.name = QStringLiteral("docs");
    dir.kind = Entry::Dir;
    dir.mtime = when;
    entries << dir;
    // Copies dir, so "empty" is a second folder with the same time and no entry below it.
    Entry empty = dir;
    empty.name = QStringLiteral("empty");
    entries << empty;
    const auto file = [&](const QString& name, const QByteArray& data) {
        Entry e;
        e.name = name;
        e.data = data;
        e.mtime = when;
        return e;
    };
    entries << file(QStringLiteral("docs/readme.txt"), "readme of " + tag.toUtf8());
    entries << file(QStringLiteral("docs/.hidden"), "hidden");
    // 3000 bytes plus the tag, so this file differs per tag. Its name mixes accented Latin and CJK
    // letters.
    entries << file(QStringLiteral("Grüße 名前.txt"), QByteArray(3000, 'x') + tag.toUtf8());
    return entries;
}

QMap<QString, QByteArray> zipContents(const QString& zipPath)
{
    QMap<QString, QByteArray> result;
    QTemporaryDir out;
    QProcess p;
    // Input is closed, so an archiver prompt cannot wait on the test.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(TestSupport::archiver(), {QStringLiteral("x"), QStringLiteral("-o") + out.path(), QStringLiteral("-y"),
                                      QStringLiteral("--"), zipPath});
    // On a timeout or failure, the map holds only "<unreadable>" with the archiver's output. No
    // expected map equals that, so a failed comparison prints the output.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {{QStringLiteral("<unreadable>"), p.readAll()}};
    QDirIterator it(out.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        const QString rel = QDir(out.path()).relativeFilePath(info.filePath());
        if (info.isDir()) {
            // Folders get a trailing slash and no content, in the same form that expectedContents
            // uses.
            result.insert(rel + QLatin1Char('/'), {});
        } else {
            QFile f(info.filePath());
            f.open(QIODevice::ReadOnly);
            result.insert(rel, f.readAll());
        }
    }
    return result;
}

QMap<QString, QByteArray> expectedContents(const QList<rarfixture::Entry>& entries)
{
    QMap<QString, QByteArray> result;
    for (const auto& e : entries) {
        if (e.kind == rarfixture::Entry::Dir)
            result.insert(e.name + QLatin1Char('/'), {});
        else
            result.insert(e.name, e.data);
    }
    return result;
}

QMap<QString, QByteArray> folderDigest(const QString& folder)
{
    QMap<QString, QByteArray> result;
    // Keys are the full paths the iterator returns, so two digests of the same folder compare path
    // by path.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isFile())
            continue; // a link to a FIFO would block the open
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        result.insert(path, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    }
    return result;
}

QStringList namesIn(const QString& folder)
{
    // Returns only the folder's own entries, not those below it, with folders and hidden entries
    // included and sorted by name.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace RunFixtures
