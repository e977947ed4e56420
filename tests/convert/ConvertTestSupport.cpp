#include "ConvertTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>

namespace ConvertTest {

QStringList knownReasons()
{
    using namespace Convert::Reason;
    QStringList reasons;
    for (const char* r : {kPassword, kDamaged, kMissingVolume, kNotRar, kCannotWriteZip, kUnsafe, kNotFound,
                          kNotRegular, kNotUtf8, kNameTooLong, kPathTooLong})
        reasons.append(QString::fromLatin1(r));
    return reasons;
}

Convert::Listing list(const QString& archiver, const QString& archive)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(archiver, Convert::listArguments(archive));
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return Convert::parseListing(p.readAllStandardOutput());
}

QStringList entriesBelow(const QString& folder)
{
    QStringList result;
    const QDir base(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        result.append(base.relativeFilePath(it.next()));
    result.sort();
    return result;
}

} // namespace ConvertTest
