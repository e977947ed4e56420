#include "RunFixtures.h"

#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace RunFixtures {

QList<rarfixture::Entry> sampleEntries(const QString& tag)
{
    using rarfixture::Entry;
    const QDateTime when(QDate(2021, 8, 31), QTime(12, 30, 44), Qt::UTC);
    QList<Entry> entries;
    Entry dir;
    dir.name = QStringLiteral("docs");
    dir.kind = Entry::Dir;
    dir.mtime = when;
    entries << dir;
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
    entries << file(QStringLiteral("Grüße 名前.txt"), QByteArray(3000, 'x') + tag.toUtf8());
    return entries;
}

QMap<QString, QByteArray> zipContents(const QString& zipPath)
{
    QMap<QString, QByteArray> result;
    QTemporaryDir out;
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(TestSupport::archiver(), {QStringLiteral("x"), QStringLiteral("-o") + out.path(), QStringLiteral("-y"),
                                      QStringLiteral("--"), zipPath});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {{QStringLiteral("<unreadable>"), p.readAll()}};
    QDirIterator it(out.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        const QString rel = QDir(out.path()).relativeFilePath(info.filePath());
        if (info.isDir()) {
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
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace RunFixtures
