#include "CaptionProgressBar.h"
#include "Form1Fixture.h"
#include "JobListView.h"
#include "Lifetime.h"
#include "RarWriter.h"
#include "RunResults.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

namespace {

QString resultText(JobListView& list, int row)
{
    // As a screen reader reads it: the cell of the row's second column, once the view has laid out its rows.
    list.doItemsLayout();
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&list);
    QAccessibleInterface* cell =
        table && table->tableInterface() ? table->tableInterface()->cellAt(row - 1, 1) : nullptr;
    return cell ? cell->text(QAccessible::Name) : QStringLiteral("(no cell)");
}

} // namespace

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
    void theListStaysAsItWasDuringARun();
    void stopDuringALongJob();
    void eachRowShowsWhatBecameOfIt();
    void theEndMessageCounts_data();
    void theEndMessageCounts();
    void comicBooksBecomeCbz();
    void aRememberedPasswordThatFailsAsks();
    void rowTexts_data();
    void rowTexts();
    void theDesktopHearsOfTheRun_data();
    void theDesktopHearsOfTheRun();

private:
    QString archive(const QString& name);
    QString broken(const QString& name);
    QStringList rows() const;
    QStringList results() const;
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

QString TestFormRun::broken(const QString& name)
{
    const QString path = m_src.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("not an archive") <= 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QStringList TestFormRun::rows() const
{
    QStringList texts;
    for (int row = 1; row <= m_form->jobList().count(); ++row)
        texts.append(m_form->jobList().text(row));
    return texts;
}

QStringList TestFormRun::results() const
{
    QStringList texts;
    for (int row = 1; row <= m_form->jobList().count(); ++row)
        texts.append(resultText(m_form->jobList(), row));
    return texts;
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

    QVERIFY(convertAndWait());
    QCOMPARE(zips(), (QStringList{QStringLiteral("a.zip"), QStringLiteral("b.zip")}));
    QCOMPARE(m_prompts.messages(),
             QStringList{QStringLiteral("Done.\r\nConverted: 2. Already converted: 0. Skipped: 0.")});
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
        start->click(); // a second run must not start beside the first
    });
    QVERIFY(convertAndWait());
    QVERIFY(sawBusy);
    QCOMPARE(m_prompts.messages(),
             QStringList{QStringLiteral("Done.\r\nConverted: 2. Already converted: 0. Skipped: 0.")});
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
    QVERIFY(convertAndWait());
    // Closing waited for the run: nothing of the second job is left, nor anything of the run.
    QCOMPARE(QDir(m_out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("a.zip")});
    QCOMPARE(TestSupport::childrenOf(QCoreApplication::applicationPid()), QList<qint64>());
    QCOMPARE(zips(), QStringList{QStringLiteral("a.zip")});
    QCOMPARE(m_prompts.messages(), QStringList()); // closing ends the run without its final message
    QVERIFY(Lifetime::stopRequested());
}

// While a run goes, the gestures that change the list are refused, and the run converts the rows it started
// with whatever becomes of the list.
void TestFormRun::theListStaysAsItWasDuringARun()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    const QStringList started{archive(QStringLiteral("a")), archive(QStringLiteral("b")), archive(QStringLiteral("c")),
                              archive(QStringLiteral("d"))};
    for (const QString& path : started)
        m_form->jobList().append(path);
    const QString other = archive(QStringLiteral("other"));
    JobListView& list = m_form->jobList();
    QStringList during;
    bool tried = false;
    connect(control<CaptionProgressBar>("ProgressBar1"), &QProgressBar::valueChanged, this, [&] {
        if (tried || !m_form->isBusy())
            return;
        tried = true;
        // Add All (whose prompts are not scripted: none may show), then Clear List.
        for (const char* name : {"PushButton1", "PushButton4", "PushButton5", "PushButton6"}) {
            QVERIFY2(!control<QPushButton>(name)->isEnabled(), name);
            control<QPushButton>(name)->click();
        }
        // Dragging the first row down over the third.
        const auto centre = [&](int row) { return list.visualItemRect(list.topLevelItem(row - 1)).center(); };
        QTest::mousePress(list.viewport(), Qt::LeftButton, {}, centre(1));
        QTest::mouseMove(list.viewport(), centre(3));
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, centre(3));
        // Delete on the selected row.
        list.setCurrentItem(list.topLevelItem(1));
        QTest::keyClick(&list, Qt::Key_Delete);
        // A file dropped from a file manager.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(other)});
        const QPoint at = list.viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &drop);
        QVERIFY(!drop.isAccepted());
        QCoreApplication::processEvents();
        during = rows();
        // Rows changed behind the window's back do not change the run either.
        list.clear();
        list.append(other);
    });
    QVERIFY(convertAndWait());
    QVERIFY(tried);
    QCOMPARE(during, started);
    QCOMPARE(zips(), (QStringList{"a.zip", "b.zip", "c.zip", "d.zip"}));
    QCOMPARE(m_prompts.messages().size(), 1);
    QVERIFY2(m_prompts.messages().first().startsWith(
                 QStringLiteral("Done.\r\nConverted: 4. Already converted: 0. Skipped: 0.")),
             qPrintable(m_prompts.messages().first()));
    // Afterwards the list is the user's again.
    QVERIFY(!m_form->isBusy());
    QVERIFY(control<QPushButton>("PushButton5")->isEnabled());
    control<QPushButton>("PushButton5")->click();
    QCOMPARE(list.count(), 0);
}

// Stop ends the run as closing the window does, within the job under way: no ZIP, nothing pending, no
// archiver left, the rows not converted marked, and a message that says so. The window goes on.
void TestFormRun::stopDuringALongJob()
{
    rarfixture::Entry big;
    big.name = QStringLiteral("big.bin");
    big.data.resize(96 << 20);
    QRandomGenerator generator(29);
    generator.fillRange(reinterpret_cast<quint32*>(big.data.data()), big.data.size() / 4);
    const QString bigRar = rarfixture::writeRar(m_src.filePath(QStringLiteral("big")), {big}).value(0);
    big.data.clear();
    m_form->jobList().append(bigRar);
    m_form->jobList().append(archive(QStringLiteral("b")));
    auto* bar = control<CaptionProgressBar>("ProgressBar1");
    auto* stop = control<QPushButton>("PushButton8");
    QVERIFY(!stop->isEnabled());
    QString whenStopped;
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
        // Part of the way through the first job.
        if (whenStopped.isEmpty() && value > 0 && value < 50) {
            whenStopped = m_form->jobList().result(1);
            QVERIFY(stop->isEnabled());
            stop->click();
        }
    });
    QVERIFY(convertAndWait());
    QVERIFY2(whenStopped.startsWith(QStringLiteral("Converting (")), qPrintable(whenStopped));
    QCOMPARE(QDir(m_out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(TestSupport::childrenOf(QCoreApplication::applicationPid()), QList<qint64>());
    QCOMPARE(results(), (QStringList{"Not converted (stopped)", "Not converted (stopped)"}));
    QCOMPARE(m_prompts.messages(),
             QStringList{QStringLiteral("Stopped. The files the run had not reached were not converted.\r\n"
                                        "Converted: 0. Already converted: 0. Skipped: 0. Not converted: 2.")});
    // The stop was for the run: the window and its next run go on.
    QVERIFY(!Lifetime::stopRequested());
    QVERIFY(!m_form->isBusy());
    QVERIFY(!stop->isEnabled());
    QCOMPARE(bar->caption(), QStringLiteral("Progress Bar"));
    m_form->jobList().remove(1);
    m_prompts.reset();
    QVERIFY(convertAndWait());
    QCOMPARE(zips(), QStringList{"b.zip"});
    QCOMPARE(results(), QStringList{"Converted: b.zip"});
}

// The second column says what became of each row, in the words of the final message, and a screen reader
// reads it as it reads the paths.
void TestFormRun::eachRowShowsWhatBecameOfIt()
{
    const QString done = archive(QStringLiteral("done"));
    m_form->jobList().append(done);
    QVERIFY(convertAndWait());
    m_prompts.reset();
    m_form->jobList().clear();

    m_form->jobList().append(archive(QStringLiteral("good")));
    m_form->jobList().append(done);
    m_form->jobList().append(broken(QStringLiteral("damaged.rar")));
    QCOMPARE(results(), (QStringList{"", "", ""}));
    QStringList first;
    connect(control<CaptionProgressBar>("ProgressBar1"), &QProgressBar::valueChanged, this, [&] {
        if (first.isEmpty())
            first = results();
    });
    QVERIFY(convertAndWait());
    QCOMPARE(first.mid(1), (QStringList{"Waiting", "Waiting"}));
    QVERIFY2(first.first().startsWith(QStringLiteral("Converting (")), qPrintable(first.first()));
    const QStringList shown = results();
    QCOMPARE(shown.mid(0, 2), (QStringList{"Converted: good.zip", "Already converted: done.zip"}));
    QVERIFY2(shown.at(2).startsWith(QStringLiteral("Skipped: ")), qPrintable(shown.at(2)));
    const QString reason = shown.at(2).mid(QStringLiteral("Skipped: ").size());
    QVERIFY(!reason.isEmpty());
    QCOMPARE(m_prompts.messages().size(), 1);
    QVERIFY2(m_prompts.messages().first().contains(QStringLiteral("damaged.rar (") + reason + QLatin1Char(')')),
             qPrintable(m_prompts.messages().first()));
    // The path column is read as before.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&m_form->jobList());
    QCOMPARE(table->tableInterface()->cellAt(0, 0)->text(QAccessible::Name), m_form->jobList().text(1));
}

void TestFormRun::theEndMessageCounts_data()
{
    QTest::addColumn<QString>("list"); // good, already (converted before), damaged, set (two volumes)
    QTest::addColumn<bool>("eachVolume");
    QTest::addColumn<bool>("openFolder");
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("skippedHeading");

    QTest::newRow("good, already converted, damaged")
        << "good already damaged" << false << true << "Converted: 1. Already converted: 1. Skipped: 1."
        << "1 archive converted. 1 could not be converted." << true;
    QTest::newRow("OK only") << "good" << false << false << "Converted: 1. Already converted: 0. Skipped: 0."
                             << "1 archive converted." << false;
    // A later volume converted with its set is neither a failure nor a skipped file.
    QTest::newRow("a set, each volume on its own")
        << "set" << true << false << "Converted: 1. Already converted: 0. Skipped: 0."
        << "1 archive converted." << false;
}

// After "Done.", the counts; beside OK, a button that opens the output folder. The notification counts the
// same way.
void TestFormRun::theEndMessageCounts()
{
    QFETCH(QString, list);
    QFETCH(bool, eachVolume);
    QFETCH(bool, openFolder);
    QFETCH(QString, counts);
    QFETCH(QString, notice);
    QFETCH(bool, skippedHeading);

    if (list.contains(QLatin1String("already"))) {
        m_form->jobList().append(archive(QStringLiteral("already")));
        QVERIFY(convertAndWait());
        m_prompts.reset();
        m_form->jobList().clear();
        m_desktop->calls.clear();
    }
    for (const QString& name : list.split(QLatin1Char(' '))) {
        if (name == QLatin1String("damaged"))
            m_form->jobList().append(broken(QStringLiteral("damaged.rar")));
        else if (name == QLatin1String("set")) {
            rarfixture::Entry e;
            e.name = QStringLiteral("set.txt");
            e.data = QByteArray(3000, 's');
            rarfixture::Options options;
            options.volumeSize = 2000;
            const QStringList volumes = rarfixture::writeRar(m_src.filePath(QStringLiteral("set")), {e}, options);
            QCOMPARE(volumes.size(), 2);
            for (const QString& volume : volumes)
                m_form->jobList().append(volume);
        } else {
            m_form->jobList().append(name == QLatin1String("already") ? m_src.filePath(QStringLiteral("already.rar"))
                                                                      : archive(name));
        }
    }
    if (eachVolume)
        control<QRadioButton>("Option2")->setChecked(true);
    m_prompts.answerAction(openFolder);
    QVERIFY(convertAndWait());

    QCOMPARE(m_prompts.messages().size(), 1);
    const QString message = m_prompts.messages().first();
    QVERIFY2(message.startsWith(QStringLiteral("Done.\r\n") + counts), qPrintable(message));
    QCOMPARE(message.contains(QStringLiteral("skipped because")), skippedHeading);
    QCOMPARE(m_prompts.shown().last().extra, QStringLiteral("Open Output Folder"));
    QCOMPARE(m_opened, openFolder ? QList<QUrl>{QUrl::fromLocalFile(QDir::cleanPath(m_out.path()))} : QList<QUrl>());
    // The window was not looked at: the notification says the same.
    QCOMPARE(m_desktop->notifications().size(), 1);
    QVERIFY2(m_desktop->notifications().first().contains(QStringLiteral(" | ") + notice + QStringLiteral(" | ")),
             qPrintable(m_desktop->notifications().first()));
}

// With the comic-book choice, a .cbr becomes a .cbz; the choice is kept with the other settings.
void TestFormRun::comicBooksBecomeCbz()
{
    const QString rar = archive(QStringLiteral("comic"));
    const QString cbr = m_src.filePath(QStringLiteral("comic.cbr"));
    QVERIFY(QFile::rename(rar, cbr));
    auto* choice = control<QCheckBox>("Check1");
    QVERIFY(!choice->isChecked());
    choice->click();
    QCOMPARE(IsolatedUser::stored(QStringLiteral("ComicBookZip")), QStringLiteral("True"));
    m_form->jobList().append(cbr);
    QVERIFY(convertAndWait());
    QCOMPARE(zips(), QStringList{"comic.cbz"});
    m_prompts.reset();
    open();
    QVERIFY(control<QCheckBox>("Check1")->isChecked());
}

// "Try this password for the remaining archives" opens the next archive without a question; one it does not
// open asks, and is skipped only when the user says so.
void TestFormRun::aRememberedPasswordThatFailsAsks()
{
    const QString corpus = TestSupport::corpusDir();
    if (corpus.isEmpty())
        QSKIP("the shared corpus is absent (set FQ_CORPUS_DIR to its folder)");
    for (const char* name : {"rarfile/rar5-hpsw.rar", "rarfile/rar3-comment-psw.rar", "unrar-rs/crypted.rar"}) {
        const QString target = m_src.filePath(QFileInfo(QString::fromLatin1(name)).fileName());
        QVERIFY(QFile::copy(corpus + QLatin1Char('/') + QString::fromLatin1(name), target));
        m_form->jobList().append(target);
    }
    m_prompts.answerPasswords({QStringLiteral("password+"), QStringLiteral("-")});
    QVERIFY(convertAndWait());
    QCOMPARE(m_prompts.texts(ScriptedPrompts::Kind::Password), (QStringList{"rar5-hpsw.rar", "crypted.rar"}));
    QCOMPARE(zips(), (QStringList{"rar3-comment-psw.zip", "rar5-hpsw.zip"}));
    QVERIFY2(!m_prompts.messages().value(0).contains(QStringLiteral("wrong password")),
             qPrintable(m_prompts.messages().value(0)));
    QVERIFY2(results().at(2).startsWith(QStringLiteral("Skipped: ")), qPrintable(results().at(2)));
}

void TestFormRun::rowTexts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("converted") << "converted"
                               << "Converted: a.zip";
    QTest::newRow("left out and notes") << "leftOut"
                                        << "Converted: a.zip; 2 entries left out; comment not kept";
    QTest::newRow("already converted") << "already"
                                       << "Already converted: a.zip";
    QTest::newRow("skipped") << "skipped"
                             << "Skipped: damaged archive";
    QTest::newRow("later volume") << "covered"
                                  << "With its set (later volume of a set)";
}

// What the result column says of each way a row can end (no window needed).
void TestFormRun::rowTexts()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    JobOutcome outcome;
    outcome.path = QStringLiteral("/in/a.rar");
    outcome.zipPath = QStringLiteral("/out/a.zip");
    if (kind == QLatin1String("converted") || kind == QLatin1String("leftOut"))
        outcome.end = JobEnd::Converted;
    else if (kind == QLatin1String("already"))
        outcome.end = JobEnd::AlreadyConverted;
    if (kind == QLatin1String("leftOut")) {
        outcome.leftOut = {{QStringLiteral("fifo"), QStringLiteral("FIFO")},
                           {QStringLiteral("dev"), QStringLiteral("socket")}};
        outcome.notes = {QStringLiteral("comment not kept")};
    }
    if (kind == QLatin1String("skipped"))
        outcome.reason = QStringLiteral("damaged archive");
    if (kind == QLatin1String("covered")) {
        outcome.reason = QStringLiteral("later volume of a set");
        outcome.coveredBySet = true;
    }
    QCOMPARE(RunResults::rowText(outcome), text);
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

    QVERIFY(convertAndWait());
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
