/*
 * Checks how the window reports the end of a conversion run to the desktop. The notice* cases call
 * RunEndNotice's wanted, body and folder directly. The other cases need a session bus and an X
 * display of their own, so onAPrivateBusAndDisplay reruns this executable under dbus-run-session
 * and xvfb-run with kInner set, and init skips those cases in any process without it. In that copy
 * each case makes a DesktopStub, opens the window over three archives, runs them with
 * convertAndWait and then reads what reached the stub. TEMP points at m_temp, and m_out is emptied
 * after each case.
 */
#include "ConversionRun.h"
#include "DesktopSignals.h"
#include "Form1Fixture.h"
#include "JobListView.h"
#include "RarWriter.h"
#include "RunEndNotice.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

namespace {

// Used as the bus name the stub claims, as the interface of the ActionInvoked signals it sends,
// and as the name whose registration aDeafDesktopDoesNotHoldTheRun checks.
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
// Set in the copy of this test that runs on a private session bus and a virtual display.
const char* const kInner = "FQ_DESKTOP_TEST_INNER";

// Only the variable's presence counts, not its value.
bool inner()
{
    return qEnvironmentVariableIsSet(kInner);
}

} // namespace

// A notification service and a taskbar on their own bus connection: every call and signal of the window
// crosses the bus daemon to reach them.
class DesktopStub : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // The arguments of one Notify call as received, without the replaced id and the timeout, which
    // Notify drops.
    struct Notification
    {
        QString app, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
    };

    // A connection apart from QDBusConnection::sessionBus(), which the window uses, so each
    // message between the two passes through the bus daemon.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stub"));
    QList<Notification> notifications;
    QStringList taskbar; // "URI PROGRESS VISIBLE" per LauncherEntry update
    bool silent = false; // takes calls but never answers

    // Releasing the path and the name lets a later case's DesktopStub register them again.
    ~DesktopStub() override
    {
        bus.unregisterObject(kNotificationsPath);
        bus.unregisterService(kNotifications);
    }

    // Succeeds only if all three steps do, and && stops at the first failure. The empty service
    // and path in connect match Update signals from any sender and any object path.
    bool serve()
    {
        return bus.registerObject(kNotificationsPath, this, QDBusConnection::ExportScriptableSlots) &&
               bus.registerService(kNotifications) &&
               bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                           QStringLiteral("Update"), this, SLOT(update(QString, QVariantMap)));
    }

    // Sent as a broadcast with no destination, so the window receives every pair and must check
    // the id and the action key itself.
    void invoke(uint id, const QString& action)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(kNotificationsPath, kNotifications, QStringLiteral("ActionInvoked"));
        signal << id << action;
        bus.send(signal);
    }

    // True once the latest Update had progress-visible false, since a bool's toString gives
    // "false". It is false while no update has arrived.
    bool taskbarCleared() const { return !taskbar.isEmpty() && taskbar.last().endsWith(QLatin1String(" false")); }

public Q_SLOTS:
    // Exported through ExportScriptableSlots. Ids count up from 41: the first call returns 41 and
    // the second 42, which is why notifiesAwayFromTheWindow invokes id 41.
    Q_SCRIPTABLE uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                             const QStringList& actions, const QVariantMap& hints, int)
    {
        notifications.append({app, icon, summary, body, actions, hints});
        // With a delayed reply the returned id is dropped, and nothing sends a reply later, so the
        // caller waits until its call times out.
        if (silent)
            setDelayedReply(true);
        return 40 + uint(notifications.size());
    }

private Q_SLOTS:
    // Missing keys leave empty fields. A progress of 0.5 with visible true gives "URI 0.5 true".
    void update(const QString& uri, const QVariantMap& properties)
    {
        taskbar << QStringLiteral("%1 %2 %3")
                       .arg(uri, properties.value(QStringLiteral("progress")).toString(),
                            properties.value(QStringLiteral("progress-visible")).toString());
    }
};

// Members used here but not declared (m_form, m_prompts, m_opened, m_random, m_appFolder,
// initForm, cleanupForm, control, convertAndWait) come from Form1Fixture.
class TestDesktop : public QObject, private Form1Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void noticeWanted_data();
    void noticeWanted();
    void noticeBody_data();
    void noticeBody();
    void noticeFolder_data();
    void noticeFolder();
    void onAPrivateBusAndDisplay();
    // These run in the copy that onAPrivateBusAndDisplay starts.
    void notifiesAwayFromTheWindow();
    void quietWhileTheWindowIsActive();
    void aDeafDesktopDoesNotHoldTheRun_data();
    void aDeafDesktopDoesNotHoldTheRun();

private:
    // The window with the real session-bus signals, results going to m_out, and two good archives and a broken one.
    void openWithArchives();
    void activate(QWidget& window);

    QTemporaryDir m_src;
    // The chosen output folder typed into Text1; cleanup empties it so each case counts only its
    // own zips.
    QTemporaryDir m_out;
    QTemporaryDir m_temp;
    // A second top-level window; activating it takes the active state from the form.
    QWidget m_other;
};

// Only onAPrivateBusAndDisplay and the notice* cases run outside the copy. A new case whose name
// does not start with "notice" is skipped here, and it runs only if onAPrivateBusAndDisplay also
// passes its name to the copy.
void TestDesktop::init()
{
    const bool wantsBus = QByteArray(QTest::currentTestFunction()) != "onAPrivateBusAndDisplay" &&
                          !QByteArray(QTest::currentTestFunction()).startsWith("notice");
    if (wantsBus && !inner())
        QSKIP("runs on a private session bus, started by onAPrivateBusAndDisplay");
    initForm();
    qputenv("TEMP", m_temp.path().toLocal8Bit());
}

void TestDesktop::cleanup()
{
    m_other.hide();
    cleanupForm();
    QDir(m_out.path()).removeRecursively();
    QDir().mkpath(m_out.path());
}

// A notice is wanted when the window is inactive, or when it is minimised even though still
// active. Only an active window that is not minimised stays quiet.
void TestDesktop::noticeWanted_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<Qt::WindowStates>("states");
    QTest::addColumn<bool>("wanted");
    QTest::newRow("active") << true << Qt::WindowStates(Qt::WindowNoState) << false;
    QTest::newRow("active, maximised") << true << Qt::WindowStates(Qt::WindowMaximized) << false;
    QTest::newRow("another window active") << false << Qt::WindowStates(Qt::WindowNoState) << true;
    QTest::newRow("minimised, still active") << true << Qt::WindowStates(Qt::WindowMinimized) << true;
    QTest::newRow("minimised") << false << Qt::WindowStates(Qt::WindowMinimized) << true;
}

void TestDesktop::noticeWanted()
{
    QFETCH(bool, active);
    QFETCH(Qt::WindowStates, states);
    QFETCH(bool, wanted);
    QCOMPARE(RunEndNotice::wanted(active, states), wanted);
}

// One archive is singular and more are plural. The second sentence appears only when an archive
// failed, and zero converted reads "No archive".
void TestDesktop::noticeBody_data()
{
    QTest::addColumn<int>("converted");
    QTest::addColumn<int>("notConverted");
    QTest::addColumn<QString>("body");
    QTest::newRow("one") << 1 << 0 << QStringLiteral("1 archive converted.");
    QTest::newRow("several") << 12 << 0 << QStringLiteral("12 archives converted.");
    QTest::newRow("some not") << 3 << 1 << QStringLiteral("3 archives converted. 1 could not be converted.");
    QTest::newRow("none") << 0 << 2 << QStringLiteral("No archive converted. 2 could not be converted.");
}

void TestDesktop::noticeBody()
{
    QFETCH(int, converted);
    QFETCH(int, notConverted);
    QFETCH(QString, body);
    QCOMPARE(RunEndNotice::body(converted, notConverted), body);
}

// With a chosen folder the notice names it without its trailing separator, even if nothing was
// converted. Beside the sources it names the folder of the first zip ("/src/b/y.zip" gives
// "/src/b"), or else that of the first row ("/src/a"). With no rows it gives an empty string.
void TestDesktop::noticeFolder_data()
{
    QTest::addColumn<bool>("toChosenFolder");
    QTest::addColumn<QString>("outputFolder");
    QTest::addColumn<QStringList>("zips");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("folder");
    const QStringList rows{QStringLiteral("/src/a/x.rar"), QStringLiteral("/src/b/y.rar")};
    QTest::newRow("chosen folder") << true << QStringLiteral("/out/zips/")
                                   << QStringList{QStringLiteral("/out/zips/x.zip")} << rows
                                   << QStringLiteral("/out/zips");
    QTest::newRow("chosen folder, nothing converted")
        << true << QStringLiteral("/out/zips/") << QStringList() << rows << QStringLiteral("/out/zips");
    QTest::newRow("beside the sources") << false << QStringLiteral("/out/zips/")
                                        << QStringList{QStringLiteral("/src/b/y.zip")} << rows
                                        << QStringLiteral("/src/b");
    QTest::newRow("beside the sources, nothing converted")
        << false << QString() << QStringList() << rows << QStringLiteral("/src/a");
    QTest::newRow("no row reached") << false << QString() << QStringList() << QStringList() << QString();
}

void TestDesktop::noticeFolder()
{
    QFETCH(bool, toChosenFolder);
    QFETCH(QString, outputFolder);
    QFETCH(QStringList, zips);
    QFETCH(QStringList, rows);
    QFETCH(QString, folder);
    // Exactly one of the two save choices is set, and each outcome carries only its path.
    RunChoices choices;
    choices.toChosenFolder = toChosenFolder;
    choices.besideSource = !toChosenFolder;
    choices.outputFolder = outputFolder;
    RunReport report;
    report.zips = zips;
    for (const QString& row : rows) {
        JobOutcome outcome;
        outcome.path = row;
        report.outcomes.append(outcome);
    }
    QCOMPARE(RunEndNotice::folder(choices, report), folder);
}

// Starts the cases below in a copy of this test under dbus-run-session and Xvfb, and passes on how they went.
void TestDesktop::onAPrivateBusAndDisplay()
{
    // The copy must not start another copy.
    if (inner())
        QSKIP("this is the copy on the private bus");
    const QString runSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (runSession.isEmpty())
        QSKIP("dbus-run-session is not installed (Debian package dbus-bin)");
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xauth")).isEmpty())
        QSKIP("Xvfb is not installed (Debian packages xvfb and xauth)");
    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver for fixtures");

    QProcess copy;
    // Removing DBUS_SESSION_BUS_ADDRESS leaves the copy only the bus that dbus-run-session starts.
    // Setting xcb makes Qt draw on the Xvfb display whatever platform the outer run was given.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInner), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    copy.setProcessEnvironment(env);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    // "--" ends dbus-run-session's options. xvfb-run -a picks a free display number, and -s gives
    // the server a 1024x768 screen at 24-bit depth with TCP turned off. The three names limit the
    // copy to the bus cases.
    copy.start(runSession,
               {QStringLiteral("--"), xvfbRun, QStringLiteral("-a"), QStringLiteral("-s"),
                QStringLiteral("-screen 0 1024x768x24 -nolisten tcp"), QCoreApplication::applicationFilePath(),
                QStringLiteral("notifiesAwayFromTheWindow"), QStringLiteral("quietWhileTheWindowIsActive"),
                QStringLiteral("aDeafDesktopDoesNotHoldTheRun")});
    QVERIFY2(copy.waitForFinished(90000), "the copy on the private bus did not end");
    const QByteArray output = copy.readAll();
    // The merged output serves as the failure message. The expected total of 6 counts the four bus
    // cases (aDeafDesktopDoesNotHoldTheRun has two rows) plus initTestCase and cleanupTestCase,
    // which QtTest also reports.
    QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0, output.constData());
    // Every case ran there; none was skipped.
    QVERIFY2(output.contains("Totals: 6 passed, 0 failed, 0 skipped"), output.constData());
}

void TestDesktop::openWithArchives()
{
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DesktopSignals::kDesktopFileName));
    AppEnvironment env;
    env.appFolder = m_appFolder->path();
    // The form draws its random numbers from m_random and sends URLs to m_opened, so nothing
    // outside the process is launched.
    env.random = [this] { return m_random; };
    env.openUrl = [this](const QUrl& url) { m_opened << url; };
    m_form = std::make_unique<Form1>(env, &m_prompts);
    control<QLineEdit>("Text1")->setText(m_out.path() + QLatin1Char('/'));
    // Rows go in as a, broken, b, so the run meets the broken file between the two good ones.
    for (const char* name : {"a", "broken", "b"}) {
        const QString base = m_src.filePath(QString::fromLatin1(name));
        if (QByteArray(name) == "broken") {
            QFile file(base + QStringLiteral(".rar"));
            // A .rar holding plain text: it fails to convert but still counts as a row.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not an archive") > 0);
            m_form->jobList().append(file.fileName());
            continue;
        }
        rarfixture::Entry e;
        e.name = QString::fromLatin1(name) + QStringLiteral(".txt");
        e.data = QByteArray(name);
        m_form->jobList().append(rarfixture::writeRar(base, {e}).value(0));
    }
    m_form->show();
    activate(*m_form);
}

void TestDesktop::activate(QWidget& window)
{
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

void TestDesktop::notifiesAwayFromTheWindow()
{
    DesktopStub stub;
    QVERIFY(stub.serve());
    openWithArchives();
    // With m_other active the form is inactive, so the end of the run should be notified.
    activate(m_other);
    QVERIFY(!m_form->isActiveWindow());

    QVERIFY(convertAndWait());
    QCOMPARE(m_prompts.messages().size(), 1);
    // Bus signals arrive asynchronously, so the case waits for the clearing update before it
    // counts notifications.
    QTRY_VERIFY(stub.taskbarCleared());
    QCOMPARE(stub.notifications.size(), 1);
    const DesktopStub::Notification& n = stub.notifications.first();
    QCOMPARE(n.app, QStringLiteral("Ferrowick Quandel"));
    QCOMPARE(n.icon, QStringLiteral("ferrowick-quandel"));
    QCOMPARE(n.summary, QStringLiteral("Conversion finished"));
    QCOMPARE(n.body, QStringLiteral("2 archives converted. 1 could not be converted."));
    // Actions come as key and label pairs; the key here is "default".
    QCOMPARE(n.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open Folder")}));
    QCOMPARE(n.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("ferrowick-quandel"));

    // The bar's course on the taskbar entry: rising while visible, then cleared.
    const QString uri = QStringLiteral("application://ferrowick-quandel.desktop ");
    // At least two visible updates must come before the clearing one. Every update but the last
    // must carry the URI, be visible, and neither fall nor pass 1. The check last > 0 rules out a
    // run that only ever reported zero.
    QVERIFY2(stub.taskbar.size() >= 3, qPrintable(stub.taskbar.join(QLatin1Char('\n'))));
    double last = 0;
    for (const QString& update : std::as_const(stub.taskbar).first(stub.taskbar.size() - 1)) {
        QVERIFY2(update.startsWith(uri) && update.endsWith(QLatin1String(" true")), qPrintable(update));
        const double progress = update.section(QLatin1Char(' '), 1, 1).toDouble();
        QVERIFY2(progress >= last && progress <= 1, qPrintable(update));
        last = progress;
    }
    QVERIFY(last > 0);
    QVERIFY2(stub.taskbar.last().startsWith(uri), qPrintable(stub.taskbar.last()));

    // Only the default action of our own notification opens the output folder.
    stub.invoke(7, QStringLiteral("default"));
    stub.invoke(41, QStringLiteral("other"));
    stub.invoke(41, QStringLiteral("default"));
    QTRY_VERIFY(!m_opened.isEmpty());
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(QDir::cleanPath(m_out.path()))});
}

void TestDesktop::quietWhileTheWindowIsActive()
{
    DesktopStub stub;
    QVERIFY(stub.serve());
    // m_other is never activated, so the form stays active through the run.
    openWithArchives();

    QVERIFY(convertAndWait());
    QCOMPARE(m_prompts.messages().size(), 1);
    // A notification would have been sent before the taskbar was cleared.
    QTRY_VERIFY(stub.taskbarCleared());
    QCOMPARE(stub.notifications.size(), 0);
}

void TestDesktop::aDeafDesktopDoesNotHoldTheRun_data()
{
    QTest::addColumn<bool>("service");
    QTest::newRow("no notification service") << false;
    QTest::newRow("a service that never answers") << true;
}

void TestDesktop::aDeafDesktopDoesNotHoldTheRun()
{
    // Without serve no one owns the name, so the window's call finds no service. With serve the
    // stub takes the call and never replies.
    QFETCH(bool, service);
    DesktopStub stub;
    stub.silent = true;
    if (service)
        QVERIFY(stub.serve());
    QCOMPARE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kNotifications).value(), service);
    openWithArchives();
    activate(m_other);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(convertAndWait());
    QCOMPARE(m_prompts.messages().size(), 1);
    // Two zips, for a and b; the broken archive yields none.
    QCOMPARE(QDir(m_out.path()).entryList(QDir::Files).size(), 2);
    // A call that waited for its answer would hold the run for the bus's 25 seconds.
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    if (service)
        QTRY_COMPARE(stub.notifications.size(), 1);
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
