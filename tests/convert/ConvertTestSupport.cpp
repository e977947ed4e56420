/*
 * Shared helpers for the conversion tests: the list of Convert reason texts, an archive's listing
 * got by running the archiver and parsing its output with Convert::parseListing, the sorted
 * entries under a folder, and the rows of the corpus's expected.tsv keyed by its header.
 */
#include "ConvertTestSupport.h"
#include "SevenZipDialect.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

namespace ConvertTest {

QStringList knownReasons()
{
    using namespace Convert::Reason;
    QStringList reasons;
    // Only these thirteen reasons are listed; others such as kCannotWriteWork or kStopped are not.
    for (const char* r : {kPassword, kDamaged, kMissingVolume, kNotArchive, kCannotWriteZip, kUnsafe, kNotFound,
                          kNotRegular, kNotUtf8, kPathTooLong, kNameTooLong, kPasswordTooLong, kUnsupportedMethod})
        reasons.append(QString::fromLatin1(r));
    return reasons;
}

Convert::Listing list(const QString& archiver, const QString& archive)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL is set to C.UTF-8 so the archiver's output does not depend on the caller's locale.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    // Standard input reads the null device, so the archiver cannot wait on input.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(archiver, SevenZip::listArguments(archive));
    // A run that takes over 60 seconds, fails to start or exits non-zero gives an empty Listing
    // rather than an error.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return Convert::parseListing(p.readAllStandardOutput());
}

QStringList entriesBelow(const QString& folder)
{
    QStringList result;
    const QDir base(folder);
    // Hidden and system entries are included at every depth.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        result.append(base.relativeFilePath(it.next()));
    // Paths are made relative to folder and sorted, so results compare equal whatever order the
    // walk visits entries in.
    result.sort();
    return result;
}

QList<QHash<QString, QString>> corpusRows()
{
    QList<QHash<QString, QString>> rows;
    const QString corpus = TestSupport::corpusDir();
    QFile tsv(corpus + QStringLiteral("/expected.tsv"));
    // No corpus folder, or no readable expected.tsv, gives no rows.
    if (corpus.isEmpty() || !tsv.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    const QStringList header = QString::fromUtf8(tsv.readLine()).trimmed().split(QLatin1Char('\t'));
    while (!tsv.atEnd()) {
        // chopped(1) drops the line's end before the fields are split on tabs.
        const QStringList fields = QString::fromUtf8(tsv.readLine()).chopped(1).split(QLatin1Char('\t'));
        // A line whose field count differs from the header's is skipped.
        if (fields.size() != header.size())
            continue;
        QHash<QString, QString> row;
        for (qsizetype i = 0; i < header.size(); ++i)
            row.insert(header.at(i), fields.at(i));
        rows.append(row);
    }
    return rows;
}

} // namespace ConvertTest
