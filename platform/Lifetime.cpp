#include "Lifetime.h"

#include <QCoreApplication>

namespace {
bool g_stopRequested = false;
}

namespace Lifetime {

bool yieldEvents()
{
    if (!g_stopRequested)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return !g_stopRequested;
}

void requestStop()
{
    g_stopRequested = true;
}

bool stopRequested()
{
    return g_stopRequested;
}

void resetForTests()
{
    g_stopRequested = false;
}

} // namespace Lifetime
