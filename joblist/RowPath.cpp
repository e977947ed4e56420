#include "RowPath.h"

#include "Main.h"

namespace RowPath {

QString joined(const QString& folder, const QString& name)
{
    return folder + Main::separator() + name;
}

QString normalized(const QString& folder, const QString& name)
{
    const QString path = joined(folder, name);
#ifdef Q_OS_WIN
    return Main::NormalizeBackslashes(path); // a leading pair opens a network path there
#endif
    const QChar sep = Main::separator();
    qsizetype k = 0;
    while (k < path.size() && path.at(k) == sep)
        ++k;
    if (k == 0)
        return Main::NormalizeBackslashes(path);
    // The rest does not start with a separator, so only the doubled ones inside it are collapsed.
    return sep + Main::NormalizeBackslashes(path.mid(k));
}

} // namespace RowPath
