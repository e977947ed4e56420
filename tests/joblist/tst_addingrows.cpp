/*
 * Checks how paths become job rows: a folder and a name joined, a file dialog's selection, dropped
 * URLs, and the recursive archive scan of a folder tree. Each scan test builds real files under a
 * QTemporaryDir, runs the code with a ScriptedPrompts object and asserts both the rows and that no
 * prompt was shown. Stopping goes through the process-wide Lifetime flag, so every test that
 * requests a stop calls Lifetime::resetForTests afterwards; otherwise later walks would start out
 * stopped. Recorder turns a walk's folder and row callbacks into one ordered event list, so tests
 * can check what was reported and in what order.
 */
#include "ArchiveScan.h"
#include "DialogSelection.h"
#include "DropPaths.h"
#include "Lifetime.h"
#include "RowPath.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

// Creates an empty file, making its parent folders first. A failed open makes QVERIFY2 record the
// failure and return from touch only, so the calling test keeps running.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
}

// Compares without regard to order; duplicates collapse, which is why the scan test also checks
// the list size.
QSet<QString> asSet(const QStringList& list)
{
    return QSet<QString>(list.begin(), list.end());
}

} // namespace

class TestAddingRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalizedRows_data();
    void normalizedRows();
    void dialogSelection_data();
    void dialogSelection();
    void dropComposition();
    void dropFileList_data();
    void dropFileList();
    void archiveScanRules();
    void archiveScanSkipsUnreadableFolder();
    void archiveScanStopsWhenClosing();
    void archiveScanReportsAsItGoes();
    void dropReportsAsItGoes();
};

// normalized collapses doubled separators, while joined only puts one '/' between folder and name.
// For "/in/x/" and "a.rar", joined gives "/in/x//a.rar" but normalized gives "/in/x/a.rar". An
// empty folder stands for the root entry, and both give "/a.rar".
void TestAddingRows::normalizedRows_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("normalized");
    QTest::addColumn<QString>("joined");
    QTest::newRow("folder") << "/in/x"
                            << "a.rar"
                            << "/in/x/a.rar"
                            << "/in/x/a.rar";
    QTest::newRow("folder ending in a separator") << "/in/x/"
                                                  << "a.rar"
                                                  << "/in/x/a.rar"
                                                  << "/in/x//a.rar";
    QTest::newRow("root as the picker gives it") << "/"
                                                 << "a.rar"
                                                 << "/a.rar"
                                                 << "//a.rar";
    QTest::newRow("root entry without its separator") << ""
                                                      << "a.rar"
                                                      << "/a.rar"
                                                      << "/a.rar";
    QTest::newRow("doubled inside") << "/in//x"
                                    << "a.rar"
                                    << "/in/x/a.rar"
                                    << "/in//x/a.rar";
}

void TestAddingRows::normalizedRows()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, normalized);
    QFETCH(QString, joined);
    QCOMPARE(RowPath::normalized(folder, name), normalized);
    QCOMPARE(RowPath::joined(folder, name), joined);
}

// Dialog text format: a single file is its path as is; several files are the folder, then each
// name, joined by NUL characters. A file from another folder keeps its full path, as in the
// "several folders" row. Cancel gives an empty list, empty text and no rows.
void TestAddingRows::dialogSelection_data()
{
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    const QChar nul(0);
    QTest::newRow("one file") << QStringList{"/in//x/a.rar"} << "/in//x/a.rar" << QStringList{"/in//x/a.rar"};
    QTest::newRow("several") << QStringList{"/in/x/b.r01", "/in/x/a.rar"}
                             << QString("/in/x") + nul + "b.r01" + nul + "a.rar"
                             << QStringList{"/in/x/b.r01", "/in/x/a.rar"};
    QTest::newRow("root") << QStringList{"/a.rar", "/b.rar"} << QString("/") + nul + "a.rar" + nul + "b.rar"
                          << QStringList{"/a.rar", "/b.rar"};
    // A platform dialog can return files of several folders (recent files, search): each keeps its folder.
    QTest::newRow("several folders") << QStringList{"/in/x/a.rar", "/in/y/b.rar"}
                                     << QString("/in/x") + nul + "a.rar" + nul + "/in/y/b.rar"
                                     << QStringList{"/in/x/a.rar", "/in/y/b.rar"};
    QTest::newRow("cancel") << QStringList{} << QString() << QStringList{};
}

void TestAddingRows::dialogSelection()
{
    QFETCH(QStringList, chosen);
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    // resultText builds the dialog text from the chosen paths, and rowsFor turns them into rows,
    // here each chosen path unchanged.
    QCOMPARE(DialogSelection::resultText(chosen), text);
    const DialogSelection::Rows result = DialogSelection::rowsFor(chosen);
    QVERIFY(!result.tooManyFiles);
    QCOMPARE(result.rows, rows);

    // Past the limit nothing is added; a single path is measured the same way.
    const QStringList tooLong{QLatin1Char('/') + QString(DialogSelection::kResultLimit, QLatin1Char('a'))};
    QVERIFY(DialogSelection::rowsFor(tooLong).tooManyFiles);
    QVERIFY(DialogSelection::rowsFor(tooLong).rows.isEmpty());
}

void TestAddingRows::dropComposition()
{
    // A dropped root folder: its entry carries two separators and the rows keep them.
    QCOMPARE(DropPaths::folderEntry("/"), QStringLiteral("//"));
    QCOMPARE(DropPaths::row("//", "a.rar"), QStringLiteral("//a.rar"));
    QCOMPARE(DropPaths::row("//sub/", "b.rar"), QStringLiteral("//sub/b.rar"));
    // A folder entry gets one separator appended, and row concatenates entry and name without
    // normalizing. "/" therefore becomes "//", and its rows start with "//".
    QCOMPARE(DropPaths::folderEntry("/in/x"), QStringLiteral("/in/x/"));
    QCOMPARE(DropPaths::row("/in/x/", "a.rar"), QStringLiteral("/in/x/a.rar"));
}

void TestAddingRows::dropFileList_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("files and folders, in order") << QStringList{"file:///in/b.rar", "file:///in/x", "file:///a.rar"}
                                                 << QStringList{"/in/b.rar", "/in/x", "/a.rar"};
    QTest::newRow("root") << QStringList{"file:///"} << QStringList{"/"};
    QTest::newRow("escaped name") << QStringList{"file:///in/a%20b%23.rar"} << QStringList{"/in/a b#.rar"};
    QTest::newRow("web address") << QStringList{"https://example.org/a.rar"} << QStringList{};
    QTest::newRow("one web address among files")
        << QStringList{"file:///in/a.rar", "ftp://example.org/b.rar"} << QStringList{};
    QTest::newRow("another host") << QStringList{"file://server/share/a.rar"} << QStringList{};
}

void TestAddingRows::dropFileList()
{
    QFETCH(QStringList, urls);
    QFETCH(QStringList, paths);
    QMimeData data;
    QList<QUrl> list;
    for (const QString& u : urls)
        list.append(QUrl(u));
    data.setUrls(list);
    QCOMPARE(DropPaths::fileList(data), paths);

    // Plain text holding a path gives no rows; only URL data counts.
    QMimeData text;
    text.setText(QStringLiteral("/in/a.rar"));
    QVERIFY(DropPaths::fileList(text).isEmpty());
}

// Expected rules: the extension matches in any case ("B.Rar", "e.RAR"), a name starting with '~'
// is left out, a fifo is left out, and a symlink to a file is listed under its own path. The
// expectations keep the read-only ".ro.rar" but leave out ".plain.rar". With "*" every extension
// counts, but "~a.rar" and the fifo still stay out.
void TestAddingRows::archiveScanRules()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    for (const char* name : {"a.rar", "B.Rar", "~a.rar", "c.txt", ".plain.rar", ".ro.rar", "s/d.rar", "s/t/e.RAR"})
        touch(root + '/' + name);
    QVERIFY(QFile::setPermissions(root + "/.ro.rar", QFileDevice::ReadOwner | QFileDevice::ReadOther));
    // Named pipe with a matching name; mkfifo is POSIX, so this test runs only where that call
    // exists.
    QCOMPARE(::mkfifo(QFile::encodeName(root + "/fifo.rar").constData(), 0600), 0);
    QVERIFY(QFile::link(root + "/a.rar", root + "/s/link.rar"));

    ScriptedPrompts prompts;
    // Given with or without a final separator, the rows come out the same.
    for (const QString& start : {root, root + '/'}) {
        const QStringList files = ArchiveScan::filesInTree(start, "rar", prompts);
        QCOMPARE(asSet(files), asSet({root + "/a.rar", root + "/B.Rar", root + "/.ro.rar", root + "/s/d.rar",
                                      root + "/s/link.rar", root + "/s/t/e.RAR"}));
        QCOMPARE(files.size(), 6);
        QVERIFY(files.indexOf(root + "/s/t/e.RAR") == 5);
        // Each folder's files in name order.
        QCOMPARE(files, (QStringList{root + "/.ro.rar", root + "/a.rar", root + "/B.Rar", root + "/s/d.rar",
                                     root + "/s/link.rar", root + "/s/t/e.RAR"}));
    }
    QCOMPARE(asSet(ArchiveScan::filesInTree(root, "*", prompts)),
             asSet({root + "/a.rar", root + "/B.Rar", root + "/c.txt", root + "/.ro.rar", root + "/s/d.rar",
                    root + "/s/link.rar", root + "/s/t/e.RAR"}));
    QVERIFY(ArchiveScan::filesInTree(root, "zip", prompts).isEmpty());
    // Across all three scans, nothing asked the user anything.
    QVERIFY(prompts.shown().isEmpty());
}

void TestAddingRows::archiveScanSkipsUnreadableFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The child without privileges must reach the tree.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString root = dir.path();
    for (const char* name : {"a.rar", "open/b.rar", "locked/c.rar", "locked/inner/d.rar", "sibling/e.rar"})
        touch(root + '/' + name);
    // "locked" gets no permissions at all, so an unprivileged process can neither list it nor
    // enter it.
    QVERIFY(QFile::setPermissions(root + "/locked", {}));

    // The scan runs in an unprivileged child so that the permissions take effect. A shown prompt
    // is appended as a marker string, so the set comparison below fails.
    const QStringList files = TestSupport::withoutPrivileges([&] {
        ScriptedPrompts prompts;
        QStringList found = ArchiveScan::filesInTree(root, "rar", prompts);
        if (!prompts.shown().isEmpty())
            found.append(QStringLiteral("a prompt was shown"));
        return found;
    });
    // Restores access so that QTemporaryDir can delete "locked" and its contents.
    QFile::setPermissions(root + "/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Expected: the unreadable folder and everything under it are skipped without a prompt, while
    // siblings on both sides of it are still scanned.
    QCOMPARE(asSet(files), asSet({root + "/a.rar", root + "/open/b.rar", root + "/sibling/e.rar"}));
    QCOMPARE(files.first(), root + "/a.rar");
}

void TestAddingRows::archiveScanStopsWhenClosing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    touch(dir.filePath("a.rar"));
    touch(dir.filePath("s/b.rar"));
    ScriptedPrompts prompts;
    // The zero-delay timer fires only once events are processed, so the stop arrives while
    // filesInTree is walking.
    QTimer::singleShot(0, [] { Lifetime::requestStop(); });
    const QStringList files = ArchiveScan::filesInTree(dir.path(), "rar", prompts);
    QVERIFY(Lifetime::stopRequested());
    Lifetime::resetForTests();
    // A stopped walk gives no rows at all, not the ones found before the stop.
    QVERIFY(files.isEmpty());
}

namespace {

// What a walk reported, in order: "reading F" for a folder, the row itself for a row.
struct Recorder
{
    QStringList events;
    // Optional action run after a row is recorded, such as requesting a stop at the first row.
    std::function<void()> onRow;
    AddFolder::WalkReport report()
    {
        // Both callbacks capture this, so the Recorder must outlive every walk it is passed to.
        return {[this](const QString& folder) { events.append("reading " + folder); },
                [this](const QString& row) {
                    events.append(row);
                    if (onRow)
                        onRow();
                }};
    }
};

} // namespace

void TestAddingRows::archiveScanReportsAsItGoes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    for (const char* name : {"b.rar", "A.rar", "x/c.rar", "x/y/d.rar", "w/e.rar", "w/f.txt"})
        touch(root + '/' + name);
    ScriptedPrompts prompts;
    Recorder recorder;
    QVERIFY(ArchiveScan::scanTree(root, "rar", prompts, recorder.report()));
    // A folder is announced before its rows, and its rows come before any subfolder. Subfolders go
    // in name order (w before x) and depth-first (x, then x/y), "A.rar" comes before "b.rar", and
    // "f.txt" is not reported.
    QCOMPARE(recorder.events, (QStringList{"reading " + root, root + "/A.rar", root + "/b.rar",
                                           "reading " + root + "/w", root + "/w/e.rar", "reading " + root + "/x",
                                           root + "/x/c.rar", "reading " + root + "/x/y", root + "/x/y/d.rar"}));

    // The root folder is named as such.
    recorder.events.clear();
    // The stop is requested in the first folder callback, so the walk from "/" ends at once. The
    // test only checks that the root is named "/", not "//" or "".
    ArchiveScan::scanTree("/", "no-such-extension", prompts,
                          {[&](const QString& folder) {
                               recorder.events.append(folder);
                               Lifetime::requestStop();
                           },
                           [](const QString&) {}});
    Lifetime::resetForTests();
    QCOMPARE(recorder.events, QStringList{"/"});

    // Closed at the first row: nothing more is reported, not even the rest of that folder.
    recorder.events.clear();
    recorder.onRow = [] { Lifetime::requestStop(); };
    // scanTree returns false when stopped, and true after a full walk.
    QVERIFY(!ArchiveScan::scanTree(root, "rar", prompts, recorder.report()));
    Lifetime::resetForTests();
    QCOMPARE(recorder.events, (QStringList{"reading " + root, root + "/A.rar"}));

    // Nothing is opened: a file is read only by the conversion.
    TestSupport::OpenWatch watch(root);
    QVERIFY(watch.isValid());
    QCOMPARE(ArchiveScan::filesInTree(root, "*", prompts).size(), 6);
    QCOMPARE(watch.openedFiles(), QStringList());
    QVERIFY(prompts.shown().isEmpty());
}

void TestAddingRows::dropReportsAsItGoes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    for (const char* name : {"one/b.txt", "one/a.rar", "one/~skip.rar", "one/sub/c.rar", "two/d.rar", "loose.rar"})
        touch(root + '/' + name);
    ScriptedPrompts prompts;
    Recorder recorder;
    // Dropped items are taken in the given order. "gone.rar" does not exist and must give nothing.
    // "/one/" keeps its trailing separator.
    const QStringList dropped{root + "/two", root + "/loose.rar", root + "/gone.rar", root + "/one/"};
    QVERIFY(DropPaths::addRows(dropped, prompts, recorder.report()));
    // Loose files become rows with no reading event. A dropped folder's files include "b.txt", so
    // a drop is not filtered by extension, but "~skip.rar" still stays out. Entry "/one/" plus
    // names yields "/one//a.rar" and "/one//sub".
    QCOMPARE(recorder.events, (QStringList{"reading " + root + "/two", root + "/two/d.rar", root + "/loose.rar",
                                           "reading " + root + "/one/", root + "/one//a.rar", root + "/one//b.txt",
                                           "reading " + root + "/one//sub", root + "/one//sub/c.rar"}));

    recorder.events.clear();
    recorder.onRow = [] { Lifetime::requestStop(); };
    // A stop at the first row ends the whole drop, so the later dropped items are never reached.
    QVERIFY(!DropPaths::addRows(dropped, prompts, recorder.report()));
    Lifetime::resetForTests();
    QCOMPARE(recorder.events, (QStringList{"reading " + root + "/two", root + "/two/d.rar"}));
    QVERIFY(prompts.shown().isEmpty());
}

// Needs no widgets, so it runs with a core application only.
QTEST_GUILESS_MAIN(TestAddingRows)
#include "tst_addingrows.moc"
