#include "CaptionProgressBar.h"
#include "Form1Fixture.h"
#include "JobListView.h"
#include "Lifetime.h"
#include "RarWriter.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// "Start Converting" on the real window: the run reads the list and the options and shows its progress.
class TestFormRun : public QObject, private Form1Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void convertsTheListAndRestoresTheWindow();
    void secondClickAndLaterJobsDuringARun();
    void closingDuringARunStopsBeforeTheNextJob();
    void theDesktopHearsOfTheRun_data();
    void theDesktopHearsOfTheRun();

private:
    QString archive(const QString& name);
    QStringList zips() const { return QDir(m_out.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir m_src;
    QTemporaryDir m_out;
    QTemporaryDir m_temp;
};

void TestFormRun::initTestCase()
{
    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver for fixtures");
}

void TestFormRun::init()
{
    initForm();
    qputenv("TEMP", m_temp.path().toLocal8Bit());
    open();
    control<QLineEdit>("Text1")->setText(m_out.path() + QLatin1Char('/'));
}

void TestFormRun::cleanup()
{
    cleanupForm();
    QCOMPARE(QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    for (const QString& zip : zips())
        QFile::remove(m_out.filePath(zip));
}

QString TestFormRun::archive(const QString& name)
{
    rarfixture::Entry e;
    e.name = name + QStringLiteral(".txt");
    e.data = name.toUtf8();
    return rarfixture::writeRar(m_src.filePath(name), {e}).value(0);
}

void TestFormRun::convertsTheListAndRestoresTheWindow()
{
    m_form->jobList().append(archive(QStringLiteral("a")));
    m_form->jobList().append(archive(QStringLiteral("b")));
    // What the bar shows, and what it tells a screen reader, each time its value moves.
    QStringList shown;
    auto* bar = control<CaptionProgressBar>("ProgressBar1");
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
        shown << QStringLiteral("%1 %2 (%3)")
                     .arg(value)
                     .arg(bar->caption(), QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Name));
    });

    control<QPushButton>("PushButton2")->click();
    QCOMPARE(zips(), (QStringList{QStringLiteral("a.zip"), QStringLiteral("b.zip")}));
    QCOMPARE(m_prompts.messages(), QStringList{QStringLiteral("Done.")});
    // Each job ends at its share of the bar, whatever the bar showed on its way there; a screen reader hears
    // the caption with it.
    QVERIFY(shown.size() >= 3);
    QCOMPARE(shown.last(), QStringLiteral("0 Progress Bar (Progress Bar)"));
    QCOMPARE(shown.at(shown.size() - 2), QStringLiteral("100 Processing: b.rar (Processing: b.rar)"));
    QVERIFY(shown.contains(QStringLiteral("50 Processing: a.rar (Processing: a.rar)")));
    for (const QString& line : std::as_const(shown).first(shown.size() - 1)) {
        const int value = line.section(QLatin1Char(' '), 0, 0).toInt();
        const bool first = line.contains(QLatin1String("a.rar"));
        QVERIFY2(first ? value <= 50 : value >= 50, qPrintable(line));
        QVERIFY2(line.endsWith(first ? QLatin1String("(Processing: a.rar)") : QLatin1String("(Processing: b.rar)")),
                 qPrintable(line));
    }
    QCOMPARE(bar->value(), 0);
    QCOMPARE(bar->caption(), QStringLiteral("Progress Bar"));
    QVERIFY(!m_form->isBusy());
    QCOMPARE(m_form->jobList().count(), 2); // the list stays as it was
}

void TestFormRun::secondClickAndLaterJobsDuringARun()
{
    m_form->jobList().append(archive(QStringLiteral("a")));
    m_form->jobList().append(archive(QStringLiteral("b")));
    const QString late = archive(QStringLiteral("late"));
    auto* start = control<QPushButton>("PushButton2");
    bool sawBusy = false;
    QTimer::singleShot(0, this, [&] {
        sawBusy = m_form->isBusy();
        m_form->jobList().append(late);
        start->click(); // a second run must not start inside the first
    });
    start->click();
    QVERIFY(sawBusy);
    QCOMPARE(m_prompts.messages(), QStringList{QStringLiteral("Done.")});
    QCOMPARE(zips(), (QStringList{QStringLiteral("a.zip"), QStringLiteral("b.zip")}));
}

void TestFormRun::closingDuringARunStopsBeforeTheNextJob()
{
    m_form->show();
    m_form->jobList().append(archive(QStringLiteral("a")));
    m_form->jobList().append(archive(QStringLiteral("b")));
    auto* bar = control<CaptionProgressBar>("ProgressBar1");
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
        if (value == 50) // the first job has ended
            QTimer::singleShot(0, m_form.get(), [&] { m_form->close(); });
    });
    control<QPushButton>("PushButton2")->click();
    QCOMPARE(zips(), QStringList{QStringLiteral("a.zip")});
    QCOMPARE(m_prompts.messages(), QStringList()); // closing ends the run without its final message
    QVERIFY(Lifetime::stopRequested());
}

void TestFormRun::theDesktopHearsOfTheRun_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("notified");
    QTest::newRow("active") << QStringLiteral("active") << false;
    QTest::newRow("another window active") << QStringLiteral("other") << true;
    QTest::newRow("minimised") << QStringLiteral("minimised") << true;
}

// The taskbar follows the run and is cleared at its end; a user looking elsewhere is told how it went.
void TestFormRun::theDesktopHearsOfTheRun()
{
    QFETCH(QString, window);
    QFETCH(bool, notified);
    m_form->jobList().append(archive(QStringLiteral("a")));
    const QString broken = m_src.filePath(QStringLiteral("broken.rar"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not an archive") > 0);
    file.close();
    m_form->jobList().append(broken);
    m_form->jobList().append(archive(QStringLiteral("b")));
    QWidget other;
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    if (window == QLatin1String("other")) {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    } else if (window == QLatin1String("minimised")) {
        m_form->showMinimized();
    }

    control<QPushButton>("PushButton2")->click();
    QCOMPARE(zips(), (QStringList{QStringLiteral("a.zip"), QStringLiteral("b.zip")}));
    QCOMPARE(m_prompts.messages().size(), 1);
    const QStringList calls = m_desktop->calls;
    QVERIFY2(calls.contains(QStringLiteral("progress 33")), qPrintable(calls.join(QLatin1Char('\n'))));
    QCOMPARE(calls.last(), QStringLiteral("hide"));
    QCOMPARE(calls.filter(QStringLiteral("hide")).size(), 1);
    const QString notice =
        QStringLiteral("notify Conversion finished | 2 archives converted. 1 could not be converted. | %1")
            .arg(QDir::cleanPath(m_out.path()));
    QCOMPARE(m_desktop->notifications(), notified ? QStringList{notice} : QStringList());
}

QTEST_MAIN(TestFormRun)
#include "tst_formrun.moc"
