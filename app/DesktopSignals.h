#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// What the window tells the desktop about a run: its progress on the taskbar entry and a notification when it
// ends. Nothing here may wait for the desktop, nor fail when no one listens.
class DesktopAnnouncer
{
public:
    virtual ~DesktopAnnouncer() = default;
    // fraction: the share of the run done, 0 to 1.
    virtual void showProgress(double fraction) = 0;
    virtual void hideProgress() = 0;
    // folder: opened by the notification's default action (a click on it); no action when empty.
    virtual void notify(const QString& summary, const QString& body, const QString& folder) = 0;
};

// The freedesktop way, on the session bus: the Notifications service, and the LauncherEntry signal that
// taskbars (KDE Plasma, Dash to Dock, Plank) read for the application's desktop file. Calls are asynchronous,
// and the bus is reached only once there is something to say.
class DesktopSignals : public QObject, public DesktopAnnouncer
{
    Q_OBJECT

public:
    // The desktop-file id without ".desktop", which the application also gives Qt at start-up.
    static constexpr auto kDesktopFileName = "ferrowick-quandel";

    // desktopFileName: names the taskbar entry; the progress goes nowhere when empty. openUrl opens a folder.
    DesktopSignals(const QString& desktopFileName, std::function<void(const QUrl&)> openUrl, QObject* parent = nullptr);

    void showProgress(double fraction) override;
    void hideProgress() override;
    void notify(const QString& summary, const QString& body, const QString& folder) override;

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    bool reachBus();
    void sendProgress(double fraction, bool visible);

    QString m_desktopFileName;
    std::function<void(const QUrl&)> m_openUrl;
    bool m_triedBus = false;
    bool m_onBus = false;
    bool m_listening = false;
    int m_shownPercent = -1;         // -1 while the taskbar shows no progress
    QHash<uint, QString> m_folderOf; // notification id -> the folder its default action opens
};
