/*
 * Sends run progress and end-of-run notifications over the session bus, and reaches the bus only
 * when there is first something to send. Progress goes out as a LauncherEntry Update signal for
 * the desktop file, and only when the whole percent changes. A notification is an asynchronous
 * Notify call. When it names a folder, the id in the reply is kept so that the default action can
 * open that folder, and the id is dropped when the notification closes.
 */
#include "DesktopSignals.h"

#include "AppInfo.h"
#include "RunEndNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
// Taskbars read the signal from any path; this one only has to be valid and ours.
const QString kLauncherPath = QStringLiteral("/example/brakvel/FerrowickQuandel/LauncherEntry");

} // namespace

DesktopSignals::DesktopSignals(const QString& desktopFileName, std::function<void(const QUrl&)> openUrl,
                               QObject* parent)
    : QObject(parent), m_desktopFileName(desktopFileName), m_openUrl(std::move(openUrl))
{
}

bool DesktopSignals::reachBus()
{
    // The connection is checked once and the answer is kept, so a bus that was unreachable at
    // first is never tried again.
    if (!m_triedBus) {
        m_triedBus = true;
        m_onBus = QDBusConnection::sessionBus().isConnected();
    }
    return m_onBus;
}

void DesktopSignals::showProgress(double fraction)
{
    // The run moves in whole percent; anything finer would only load the bus.
    const int percent = int(std::lround(std::clamp(fraction, 0.0, 1.0) * 100));
    if (percent == m_shownPercent)
        return;
    m_shownPercent = percent;
    sendProgress(percent / 100.0, true);
}

void DesktopSignals::hideProgress()
{
    // Nothing is sent while no progress shows. Resetting to -1 also lets the next showProgress
    // send even 0%.
    if (m_shownPercent < 0)
        return;
    m_shownPercent = -1;
    sendProgress(0, false);
}

void DesktopSignals::sendProgress(double fraction, bool visible)
{
    if (m_desktopFileName.isEmpty() || !reachBus())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kLauncherPath, QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), fraction);
    properties.insert(QStringLiteral("progress-visible"), visible);
    signal << QStringLiteral("application://%1.desktop").arg(m_desktopFileName) << properties;
    QDBusConnection::sessionBus().send(signal);
}

void DesktopSignals::notify(const QString& summary, const QString& body, const QString& folder)
{
    if (!reachBus())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The two reply signals are subscribed on the first notification only.
    if (!m_listening) {
        m_listening = true;
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(notificationClosed(uint, uint)));
    }
    QStringList actions;
    // The default action is offered only when there is a folder to open.
    if (!folder.isEmpty())
        actions << kDefaultAction << QString::fromLatin1(RunEndNotice::kOpenFolder);
    QVariantMap hints;
    if (!m_desktopFileName.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), m_desktopFileName);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Notify's arguments in order: application name, replaces-id 0 for a new notification, icon
    // given as the desktop-file name, summary, body, actions, hints, and an expire timeout of -1,
    // which leaves the timeout to the server.
    call << QString::fromLatin1(AppInfo::kProductName) << uint(0) << m_desktopFileName << summary << body << actions
         << hints << int(-1);
    // A bus without the service answers with an error at once; a service that never answers costs nothing but
    // the watcher, which the bus's own timeout ends.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, folder](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError() && !folder.isEmpty())
            m_folderOf.insert(reply.value(), folder);
        w->deleteLater();
    });
}

void DesktopSignals::actionInvoked(uint id, const QString& action)
{
    const auto it = m_folderOf.constFind(id);
    // Ids without a kept folder and actions other than the default are ignored.
    if (it == m_folderOf.constEnd() || action != kDefaultAction)
        return;
    m_openUrl(QUrl::fromLocalFile(*it));
}

void DesktopSignals::notificationClosed(uint id, uint)
{
    m_folderOf.remove(id);
}
