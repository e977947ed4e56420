#include "TempFolder.h"

#include <QDir>

namespace TempFolder {

QString path()
{
    const QString temp = qEnvironmentVariable("TEMP");
    return temp.isEmpty() ? QDir::tempPath() : temp;
}

} // namespace TempFolder
