#include "Lifetime.h"

#include <QCoreApplication>

#include <atomic>

namespace {
// Set from a signal handler or the window's close, read by the run and its helpers on any thread. A handler
// may only touch it because it is lock-free.
std::atomic<bool> g_stopRequested = false;
static_assert(std::atomic<bool>::is_always_lock_free);
} // namespace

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

void withdrawStop()
{
    g_stopRequested = false;
}

void resetForTests()
{
    g_stopRequested = false;
}

} // namespace Lifetime
