/*
 * Tests the three ways the main window adds archives to its job list: the file dialog
 * (PushButton1), the "Add All" folder walk (PushButton4), which asks for an extension and a
 * folder, and drag and drop onto the list. Each test opens a fresh Form1 through Form1Fixture and
 * scripts the prompts' answers. It then checks the rows, the prompts shown, the progress bar's
 * captions and what is left in the isolated settings store. makeTree builds a real folder tree
 * holding hidden, read-only, "~", FIFO and nested entries for the walk and drop tests to filter.
 * The helpers read rows back in order and deliver drag events the way the window system would.
 */
#include "CaptionProgressBar.h"
#include "Form1Fixture.h"
#include "JobListView.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QTimer>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Setting names as stored in the test store's section; kUnset marks a data row that stores no
// extension before the run.
const QString kExtension = QStringLiteral("Extension");
const QString kLastFolder = QStringLiteral("LastFolder");
const QString kUnset = QStringLiteral("<unset>");

// Texts the window must show exactly, "\r" line breaks included, compared character for character.
const QString kFilter = QStringLiteral("RAR Files (*.rar,*.r0*)|*.rar;*.r0*");
const QString kDialogTitle = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
const QString kTooMany =
    QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.");
const QString kExtensionPrompt = QStringLiteral(
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc files, etc.)");

// Makes any missing parent folders, then an empty file; a failed open is reported with the path as
// its message.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
}

// root: a.rar B.RAR ~lock.rar notes.txt .hidden.rar (plain hidden) .readonly.rar (hidden, read-only)
// pipe.rar (FIFO); sub: c.r01 ~d.rar; sub/deep: e.rar; other: f.rar.
void makeTree(const QString& root)
{
    for (const char* name : {"a.rar", "B.RAR", "~lock.rar", "notes.txt", ".hidden.rar", ".readonly.rar", "sub/c.r01",
                             "sub/~d.rar", "sub/deep/e.rar", "other/f.rar"})
        touch(root + QLatin1Char('/') + QString::fromLatin1(name));
    // Read-only is the owner's write bit, so the file counts as read-only for root too.
    QVERIFY(QFile::setPermissions(root + QStringLiteral("/.readonly.rar"),
                                  QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // mkfifo returns 0 on success; the FIFO gives the walk an entry that is neither a regular file
    // nor a folder.
    QCOMPARE(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe.rar")).constData(), 0600), 0);
}

// Paths here begin with "/", so "/a.rar" under "/tmp/t" gives "/tmp/t/a.rar".
QStringList prefixed(const QString& root, const QStringList& relative)
{
    QStringList result;
    for (const QString& r : relative)
        result.append(root + r);
    return result;
}

// The list's rows are numbered from 1 to count(), so the loop starts at 1.
QStringList rows(const JobListView& list)
{
    QStringList result;
    for (int row = 1; row <= list.count(); ++row)
        result.append(list.text(row));
    return result;
}

// The rows of a folder walk: the expected files, each once; the top folder first, then level by level, each
// folder's files together. Within one folder the order is the file system's.
void verifyWalkRows(const QStringList& actual, const QStringList& expected)
{
    // The set comparison checks which files came, and the size check then catches duplicates that
    // a set would hide.
    QCOMPARE(QSet<QString>(actual.begin(), actual.end()), QSet<QString>(expected.begin(), expected.end()));
    QCOMPARE(actual.size(), expected.size());
    QStringList foldersSeen;
    for (const QString& path : actual) {
        // The folder is everything before the last '/': "/r/sub/c.r01" gives "/r/sub".
        const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
        // A new folder starts only where it differs from the previous row's; meeting it again
        // later means its files were split.
        if (foldersSeen.isEmpty() || foldersSeen.last() != folder) {
            QVERIFY2(!foldersSeen.contains(folder), qPrintable(actual.join(' ')));
            // Depth, counted in '/', may never fall: a root file after "/r/sub" fails.
            if (!foldersSeen.isEmpty())
                QVERIFY2(folder.count(QLatin1Char('/')) >= foldersSeen.last().count(QLatin1Char('/')),
                         qPrintable(actual.join(' ')));
            foldersSeen.append(folder);
        }
    }
}

QMimeData* fileListData(const QStringList& paths)
{
    // The caller owns the returned data; dropFoldersAndFiles keeps it in a unique_ptr.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

// Whether each of the three events was accepted, and the action the drop settled on.
struct DragResult
{
    bool enterAccepted;
    bool moveAccepted;
    bool dropAccepted;
    Qt::DropAction dropAction;
};

// The events a drag from another program brings, delivered to the list as the window system would.
DragResult dragAndDrop(JobListView& list, const QMimeData& data, Qt::DropActions offered)
{
    QWidget* target = list.viewport();
    const QPoint at(10, 10);
    // The three events share one point, one set of actions and one data object, as a single
    // gesture brings them; acceptance is read once all have been sent.
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return {enter.isAccepted(), move.isAccepted(), drop.isAccepted(), drop.dropAction()};
}

} // namespace

class TestAdding : public QObject, public Form1Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void dialog_data();
    void dialog();
    void dialogResultLimit_data();
    void dialogResultLimit();

    void addAll_data();
    void addAll();
    void addAllCancelled_data();
    void addAllCancelled();
    void closingDuringAddAll();

    void dropFoldersAndFiles();
    void dropRefusesAnythingButLocalFiles_data();
    void dropRefusesAnythingButLocalFiles();

private:
    QPushButton* button(const char* name) { return control<QPushButton>(name); }

    // A fresh temporary folder for each test, made in init, so every tree starts empty.
    std::unique_ptr<QTemporaryDir> m_tree;
};

void TestAdding::init()
{
    initForm();
    m_tree = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tree->isValid());
}

void TestAdding::cleanup()
{
    cleanupForm();
}

void TestAdding::dialog_data()
{
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("added");
    // Doubled separators and "~" names pass through unchanged: dialog results are neither
    // normalised nor filtered.
    QTest::newRow("one file, as returned") << QStringList{"/in//x/~a.RAR"} << QStringList{"/in//x/~a.RAR"};
    QTest::newRow("several, in the dialog's order") << QStringList{"/in/x/b.r01", "/in/x/a.rar", "/in/x/b.r01"}
                                                    << QStringList{"/in/x/b.r01", "/in/x/a.rar", "/in/x/b.r01"};
    QTest::newRow("several in the root folder: one separator")
        << QStringList{"/a.rar", "/b.rar", "/c.r00"} << QStringList{"/a.rar", "/b.rar", "/c.r00"};
    QTest::newRow("cancel") << QStringList{} << QStringList{};
}

void TestAdding::dialog()
{
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, added);
    open();
    // The dialog's rows must land after this row, and a path already listed is added again.
    m_form->jobList().append(QStringLiteral("/in/x/a.rar")); // rows are appended after it, duplicates kept
    m_prompts.answerFiles(chosen);
    button("PushButton1")->click();

    QCOMPARE(rows(m_form->jobList()), QStringList{"/in/x/a.rar"} + added);
    QCOMPARE(m_prompts.shown().size(), 1);
    QCOMPARE(m_prompts.shown().first().kind, ScriptedPrompts::Kind::OpenFiles);
    QCOMPARE(m_prompts.shown().first().text, kDialogTitle);
    QCOMPARE(m_prompts.shown().first().extra, kFilter);
    // RAR archives first, then comic books, every archive the converter reads, and all files.
    const QStringList filters = m_prompts.shown().first().filters;
    // Four filters in this order; the third is checked only by its start, so more archive types
    // may follow.
    QCOMPARE(filters.size(), 4);
    QCOMPARE(filters.at(0), kFilter);
    QCOMPARE(filters.at(1), QStringLiteral("Comic books (*.cbr, *.cbz)|*.cbr;*.cbz"));
    QVERIFY(filters.at(2).startsWith(QStringLiteral("All archives|*.rar;*.r0*;*.cbr;*.cbz;*.zip;*.7z;*.tar;")));
    QCOMPARE(filters.at(3), QStringLiteral("All files (*)|*"));
}

void TestAdding::dialogResultLimit_data()
{
    // extra characters go into one name: 0 gives exactly 30000 characters, 1 gives 30001.
    QTest::addColumn<int>("extra");
    QTest::addColumn<bool>("fits");
    QTest::newRow("30000 characters") << 0 << true;
    QTest::newRow("30001 characters") << 1 << false;
}

void TestAdding::dialogResultLimit()
{
    QFETCH(int, extra);
    QFETCH(bool, fits);
    // "/d", then 283 names of 105 characters, each after a NUL: 2 + 283 * 106 = 30000.
    QStringList chosen;
    for (int i = 0; i < 283; ++i)
        chosen.append(QStringLiteral("/d/%1%2.rar").arg(i, 3, 10, QLatin1Char('0')).arg(QString(98, QLatin1Char('x'))));
    // Inserting at index 3, right after "/d/", lengthens only the last name.
    chosen.last().insert(3, QString(extra, QLatin1Char('y')));
    open();
    m_prompts.answerFiles(chosen);
    button("PushButton1")->click();

    // Over the limit nothing is added, not even the first names, and only the too-many message
    // appears, with no error report.
    QCOMPARE(m_form->jobList().count(), fits ? 283 : 0);
    QCOMPARE(m_prompts.messages(), fits ? QStringList{} : QStringList{kTooMany});
    QVERIFY(m_prompts.errorReports().isEmpty());
    if (fits)
        QCOMPARE(m_form->jobList().text(283), chosen.last());
}

void TestAdding::addAll_data()
{
    QTest::addColumn<QString>("storedExtension");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("expected");
    // Never: names beginning with "~", the plain hidden file, the FIFO. The hidden read-only file is added.
    // Folders level by level, each level and each folder's files in name order.
    QTest::newRow("rar, default offered")
        << kUnset << "rar" << QStringList{"/.readonly.rar", "/a.rar", "/B.RAR", "/other/f.rar", "/sub/deep/e.rar"};
    // With "*", notes.txt joins, but "~" names, the plain hidden file and the FIFO still stay out.
    QTest::newRow("star is every file") << "r01"
                                        << "*"
                                        << QStringList{"/.readonly.rar", "/a.rar",     "/B.RAR",         "/notes.txt",
                                                       "/other/f.rar",   "/sub/c.r01", "/sub/deep/e.rar"};
    // The stored "zip" is only offered; the answer "r01" selects sub/c.r01 alone.
    QTest::newRow("volumes") << "zip"
                             << "r01" << QStringList{"/sub/c.r01"};
}

void TestAdding::addAll()
{
    QFETCH(QString, storedExtension);
    QFETCH(QString, answer);
    QFETCH(QStringList, expected);
    const QString root = m_tree->path();
    makeTree(root);
    if (storedExtension != kUnset)
        IsolatedUser::put(kExtension, storedExtension);
    // A stored last folder lets the picker's starting folder be checked, and its replacement by
    // root shows afterwards.
    IsolatedUser::put(kLastFolder, QStringLiteral("/srv/last"));
    open();
    // The walk appends after this row and adds a.rar a second time.
    m_form->jobList().append(root + QStringLiteral("/a.rar"));

    m_prompts.answerInput(answer);
    m_prompts.answerFolder(root);
    bool busyDuringWalk = false;
    // Fires on the first event pass during the walk, recording whether the window reports itself
    // busy then.
    QTimer::singleShot(0, m_form.get(), [&] { busyDuringWalk = m_form->isBusy(); });
    // The rows the list holds whenever events run during the walk, and what the bar says.
    QList<int> countsSeen;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] { countsSeen.append(m_form->jobList().count()); });
    // A 0 ms timer samples the row count on every event pass; samples exist only if the walk lets
    // events run.
    watcher.start(0);
    QStringList captions;
    connect(control<CaptionProgressBar>("ProgressBar1"), &CaptionProgressBar::captionChanged, this,
            [&](const QString& caption) { captions.append(caption); });
    // The checks below run right after click(), so the walk must have ended by the time it
    // returns.
    button("PushButton4")->click();
    watcher.stop();

    QStringList added = rows(m_form->jobList());
    QCOMPARE(added.takeFirst(), root + QStringLiteral("/a.rar"));
    verifyWalkRows(added, prefixed(root, expected));
    // Beyond the rules verifyWalkRows checks, the exact list fixes the order inside each folder,
    // e.g. ".readonly.rar", then "a.rar", then "B.RAR".
    QCOMPARE(added, prefixed(root, expected));
    // Rows join the list while the walk goes on, not all at its end.
    if (expected.size() > 1) {
        // A count above 1 excludes the row added before the walk, and a count below the final one
        // proves a sample was taken mid-walk.
        QVERIFY(std::any_of(countsSeen.begin(), countsSeen.end(),
                            [&](int count) { return count > 1 && count < m_form->jobList().count(); }));
    }
    // The bar names each folder while it is read, then shows what it showed before.
    QCOMPARE(captions, (QStringList{"Reading: " + root, "Reading: " + root + "/other", "Reading: " + root + "/sub",
                                    "Reading: " + root + "/sub/deep", "Progress Bar"}));
    QVERIFY(busyDuringWalk);
    QVERIFY(!m_form->isBusy());
    // Both answers are saved: the extension typed and the folder picked.
    QCOMPARE(IsolatedUser::stored(kExtension), answer);
    QCOMPARE(IsolatedUser::stored(kLastFolder), root);
    QVERIFY(m_prompts.errorReports().isEmpty());

    const QList<ScriptedPrompts::Shown>& shown = m_prompts.shown();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].kind, ScriptedPrompts::Kind::InputBox);
    QCOMPARE(shown[0].text, kExtensionPrompt);
    QCOMPARE(shown[0].title, QStringLiteral("Ferrowick"));
    // With nothing stored, "rar" is offered as the default.
    QCOMPARE(shown[0].extra, storedExtension == kUnset ? QStringLiteral("rar") : storedExtension);
    QCOMPARE(shown[1].kind, ScriptedPrompts::Kind::PickFolder);
    QCOMPARE(shown[1].text, QStringLiteral("Please select folder:"));
    QCOMPARE(shown[1].extra, QStringLiteral("/srv/last"));
}

void TestAdding::addAllCancelled_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("picks");
    QTest::addColumn<QString>("extensionAfter");
    // An empty answer cancels at the first prompt: no picker, and the stored "zip" stays.
    // Cancelling the picker leaves "txt" already saved but the last folder unchanged.
    QTest::newRow("extension prompt cancelled") << "" << false << "zip";
    QTest::newRow("folder picker cancelled") << "txt" << true << "txt";
}

void TestAdding::addAllCancelled()
{
    QFETCH(QString, answer);
    QFETCH(bool, picks);
    QFETCH(QString, extensionAfter);
    IsolatedUser::put(kExtension, QStringLiteral("zip"));
    IsolatedUser::put(kLastFolder, QStringLiteral("/srv/last"));
    open();
    m_prompts.answerInput(answer);
    // An empty folder answer stands for the picker's cancel.
    if (picks)
        m_prompts.answerFolder(QString());
    button("PushButton4")->click();

    QCOMPARE(m_form->jobList().count(), 0);
    QCOMPARE(IsolatedUser::stored(kExtension), extensionAfter);
    QCOMPARE(IsolatedUser::stored(kLastFolder), QStringLiteral("/srv/last"));
    // The picker is shown only when the extension prompt got an answer.
    QCOMPARE(m_prompts.shown().size(), picks ? 2 : 1);
    QVERIFY(!m_form->isBusy());
}

void TestAdding::closingDuringAddAll()
{
    const QString root = m_tree->path();
    makeTree(root);
    open();
    // A shown, exposed window, so close() acts as a real close that sets the stop request.
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_prompts.answerInput(QStringLiteral("*"));
    m_prompts.answerFolder(root);
    // The close arrives as the first row joins the list: that row stays, the walk ends there.
    connect(m_form->jobList().model(), &QAbstractItemModel::rowsInserted, m_form.get(), [this] { m_form->close(); });
    button("PushButton4")->click();

    QVERIFY(Lifetime::stopRequested());
    QVERIFY(!m_form->isVisible());
    QCOMPARE(rows(m_form->jobList()), QStringList{root + QStringLiteral("/.readonly.rar")});
    QVERIFY(!m_form->isBusy());
    // The picked folder is saved even though the walk was stopped.
    QCOMPARE(IsolatedUser::stored(kLastFolder), root);
    QVERIFY(m_prompts.errorReports().isEmpty());
}

void TestAdding::dropFoldersAndFiles()
{
    const QString root = m_tree->path();
    // "one" holds the full tree; "two" holds g.zip, already listed, and a "~" file that its walk
    // leaves out.
    makeTree(root + QStringLiteral("/one"));
    touch(root + QStringLiteral("/two/g.zip"));
    touch(root + QStringLiteral("/two/~h.rar"));
    touch(root + QStringLiteral("/loose/~single.rar"));
    open();
    m_form->jobList().append(root + QStringLiteral("/two/g.zip"));

    QStringList captions;
    connect(control<CaptionProgressBar>("ProgressBar1"), &CaptionProgressBar::captionChanged, this,
            [&](const QString& caption) { captions.append(caption); });
    // Two folders (the second named with a final separator, as some programs send it), a file, a path that
    // has gone, a FIFO dropped by itself: one gesture.
    const std::unique_ptr<QMimeData> data(fileListData(
        {root + "/one", root + "/loose/~single.rar", root + "/gone.rar", root + "/two/", root + "/one/pipe.rar"}));
    // Copy and move are both offered, so the list chooses which action to report.
    const DragResult result = dragAndDrop(m_form->jobList(), *data, Qt::CopyAction | Qt::MoveAction);
    QVERIFY(result.enterAccepted && result.moveAccepted && result.dropAccepted);
    // Never a move: the file manager must keep its files.
    QCOMPARE(result.dropAction, Qt::CopyAction);

    // Folder drops add every file but "~" ones, the plain hidden one included; nothing is normalised.
    const QStringList oneTree =
        prefixed(root + "/one", {"/a.rar", "/B.RAR", "/notes.txt", "/.hidden.rar", "/.readonly.rar", "/sub/c.r01",
                                 "/sub/deep/e.rar", "/other/f.rar"});
    // Rows arrive after the drop returns, so this polls: 1 earlier row, 8 from "one", then
    // ~single.rar, g.zip and the FIFO; gone.rar adds nothing.
    QTRY_COMPARE(m_form->jobList().count(), 1 + oneTree.size() + 3);
    QStringList added = rows(m_form->jobList());
    QCOMPARE(added.takeFirst(), root + "/two/g.zip");
    verifyWalkRows(added.mid(0, oneTree.size()), oneTree);
    // Drop order differs from Add All: ".hidden.rar" and ".readonly.rar" come before "a.rar".
    QCOMPARE(added.mid(0, oneTree.size()),
             prefixed(root + "/one", {"/.hidden.rar", "/.readonly.rar", "/a.rar", "/B.RAR", "/notes.txt",
                                      "/other/f.rar", "/sub/c.r01", "/sub/deep/e.rar"}));
    // A "~" file and a FIFO dropped by themselves are kept, and "/two/" joined to "g.zip" gives
    // "two//g.zip" because the folder is used as sent.
    QCOMPARE(added.mid(oneTree.size()),
             (QStringList{root + "/loose/~single.rar", root + "/two//g.zip", root + "/one/pipe.rar"}));
    // Each folder is named as read, "two/" with its final separator, and the caption goes back to
    // "Progress Bar" at the end.
    QCOMPARE(captions, (QStringList{"Reading: " + root + "/one", "Reading: " + root + "/one/other",
                                    "Reading: " + root + "/one/sub", "Reading: " + root + "/one/sub/deep",
                                    "Reading: " + root + "/two/", "Progress Bar"}));
    // A drop asks nothing: no dialog, picker or message.
    QVERIFY(m_prompts.shown().isEmpty());
}

void TestAdding::dropRefusesAnythingButLocalFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text") << "text";
    QTest::newRow("web address") << "web";
    QTest::newRow("files with a web address") << "mixed";
    QTest::newRow("file of another host") << "host";
    QTest::newRow("files offered only as a move") << "move";
}

void TestAdding::dropRefusesAnythingButLocalFiles()
{
    QFETCH(QString, kind);
    const QString file = m_tree->filePath(QStringLiteral("a.rar"));
    touch(file);
    QMimeData data;
    // All three actions are offered, so only the data decides, except in the move-only row.
    Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    if (kind == QLatin1String("text")) {
        data.setText(file);
    } else if (kind == QLatin1String("web")) {
        data.setUrls({QUrl(QStringLiteral("https://example.org/a.rar"))});
    } else if (kind == QLatin1String("mixed")) {
        data.setUrls({QUrl::fromLocalFile(file), QUrl(QStringLiteral("https://example.org/a.rar"))});
    } else if (kind == QLatin1String("host")) {
        // A file URL naming another host is not a local file, even though its scheme is "file".
        data.setUrls({QUrl(QStringLiteral("file://fileserver/share/a.rar"))});
    } else {
        data.setUrls({QUrl::fromLocalFile(file)});
        offered = Qt::MoveAction;
    }
    open();
    const DragResult result = dragAndDrop(m_form->jobList(), data, offered);
    QVERIFY(!result.enterAccepted);
    QVERIFY(!result.moveAccepted);
    QVERIFY(!result.dropAccepted);
    QCoreApplication::processEvents(); // a drop is handled on the next pass of the event loop
    QCOMPARE(m_form->jobList().count(), 0);
}

// QTEST_MAIN supplies main(), which runs every private slot between init and cleanup; the moc
// include gives the Q_OBJECT class its meta-object.
QTEST_MAIN(TestAdding)
#include "tst_adding.moc"
