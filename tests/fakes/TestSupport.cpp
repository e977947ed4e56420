#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace TestSupport {

QString native(const QString& path)
{
    QString result = path;
    result.replace(QLatin1Char('/'), QDir::separator());
    return result;
}

QString archiver()
{
    const QString path = qEnvironmentVariable("FQ_TEST_ARCHIVER");
    return QFileInfo(path).isExecutable() ? path : QString();
}

QString corpusDir()
{
    const QString path = qEnvironmentVariable("FQ_CORPUS_DIR");
    return QFileInfo(path + QStringLiteral("/expected.tsv")).exists() ? QDir(path).absolutePath() : QString();
}

QString helperProgram(const QString& name)
{
    QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
#ifdef Q_OS_WIN
    path += QStringLiteral(".exe");
#endif
    return path;
}

} // namespace TestSupport
