/*
 * Exercises AddFolder's folder lister, its wildcard matching and name order, the openability
 * check, both folder walks, FileAttributes::of and the folder picker's result, each against trees
 * built in a QTemporaryDir. Prompts come from ScriptedPrompts, so anything a walk shows lands in
 * prompts.shown(), which several tests require to stay empty. Where permission bits must count
 * even under root, TestSupport::withoutPrivileges runs the listing or walk as another user, and
 * OpenWatch proves that a listing opens no file. Tests that call Lifetime::requestStop call
 * Lifetime::resetForTests right after.
 */
#include "AddFolder.h"
#include "FileAttributes.h"
#include "FolderTree.h"
#include "Lifetime.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A failed open records the failure and, being a QVERIFY2, returns from this helper only; the
// calling test goes on.
void touch(const QString& path)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
}

// Sets check membership without order; callers also compare sizes, since a set hides duplicates.
QSet<QString> asSet(const QStringList& list)
{
    return QSet<QString>(list.begin(), list.end());
}

void makeDirs(const QString& root, const QStringList& relative)
{
    for (const QString& r : relative)
        QVERIFY2(QDir(root).mkpath(r), qPrintable(r));
}

// Folder entries end in '/', so the count of '/' grows by one per level: "/t/a/" has 3 and
// "/t/a/b/" has 4.
int depth(const QString& folder)
{
    return int(folder.count(QLatin1Char('/')));
}

QString parentOf(const QString& folder)
{
    // Searching back from the second-last character skips the trailing '/', so "/t/a/b/" gives
    // "/t/a/".
    return folder.left(folder.lastIndexOf(QLatin1Char('/'), -2) + 1);
}

// Level order: the start first, shallower folders before deeper ones, and within one level the order of
// the parents.
void verifyLevelOrder(const QStringList& folders)
{
    for (qsizetype i = 1; i < folders.size(); ++i) {
        QVERIFY2(depth(folders[i - 1]) <= depth(folders[i]), qPrintable(folders.join(' ')));
        // The first pair is skipped, because it holds the start, which has no parent in the list
        // to compare.
        if (depth(folders[i - 1]) == depth(folders[i]) && i > 1) {
            // Within one level the parents' positions may not go down, so a child of "b/" may not
            // come before a child of "a/".
            QVERIFY2(folders.indexOf(parentOf(folders[i - 1])) <= folders.indexOf(parentOf(folders[i])),
                     qPrintable(folders.join(' ')));
        }
    }
}

// Runs the walk where a folder with no permissions is unreadable, even when the tests run as root.
QStringList walkWithoutPrivileges(const QString& start, int* reports)
{
    // Only strings come back from the child, so the count of error reports travels as the first
    // line, ahead of the folders.
    QStringList result = TestSupport::withoutPrivileges([&] {
        ScriptedPrompts prompts;
        QStringList folders{start};
        AddFolder::GetSubDirectories2016(folders, true, prompts);
        return QStringList{QString::number(prompts.errorReports().size())} + folders;
    });
    *reports = result.isEmpty() ? -1 : result.takeFirst().toInt();
    return result;
}

} // namespace

// QtTest runs each private slot as one test; a slot with a _data partner runs once per row of that
// table.
class TestAddFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wildcards_data();
    void wildcards();
    void listerSkipsFoldersAndOddEntries();
    void listerGrowsPastHundredNames();
    void listerOnEmptyAndMissingFolder();
    void nameOrder_data();
    void nameOrder();
    void listerAndWalkInNameOrder();
    void openableFile();
    void readabilityWithoutOpening();

    void walkLevelOrderAndSkipRules();
    void walkOneLevel();
    void walkDropsUnreadableFolder();
    void walkKeepsMissingStartAndStopsWhenClosing();
    void walkHandsOnEachFolderBeforeReadingDeeper();

    void fileAttributes();

    void pickerResultShape_data();
    void pickerResultShape();
};

void TestAddFolder::wildcards_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("expected");

    // The folder holds: a.rar B.RAR c.Rar.txt .hidden.rar noext d.r01 e.rar.part x?y.rar
    QTest::newRow("extension, any case") << "*.rar" << QStringList{"a.rar", "B.RAR", ".hidden.rar", "x?y.rar"};
    // "*.*" also takes "noext", a name with no dot. The row above shows that letter case and a
    // leading dot do not matter, and that '?' in a name is an ordinary character.
    QTest::newRow("star-dot-star is every file") << "*.*" << QStringList{"a.rar", "B.RAR", "c.Rar.txt",  ".hidden.rar",
                                                                         "noext", "d.r01", "e.rar.part", "x?y.rar"};
    QTest::newRow("star is every file") << "*" << QStringList{"a.rar", "B.RAR", "c.Rar.txt",  ".hidden.rar",
                                                              "noext", "d.r01", "e.rar.part", "x?y.rar"};
    // '?' stands for exactly one character, so "x?y.rar", with three characters before the dot, is
    // left out.
    QTest::newRow("question mark is one character") << "?.rar" << QStringList{"a.rar", "B.RAR"};
    // A trailing ".*" also matches a name with no dot at all.
    QTest::newRow("trailing dot-star matches no dot") << "noext.*" << QStringList{"noext"};
    QTest::newRow("volume pattern") << "*.r0*" << QStringList{"d.r01"};
    QTest::newRow("star in the middle") << "*rar*" << QStringList{"a.rar",       "B.RAR",      "c.Rar.txt",
                                                                  ".hidden.rar", "e.rar.part", "x?y.rar"};
    // The '?' in the pattern also matches the literal '?' in the name.
    QTest::newRow("literal question mark in name") << "x?y.*" << QStringList{"x?y.rar"};
    QTest::newRow("no match") << "*.zip" << QStringList{};
    // A pattern with a path part yields nothing rather than a listing of the parent folder.
    QTest::newRow("path in pattern stays in the folder") << "../*" << QStringList{};
}

void TestAddFolder::wildcards()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char* name : {"a.rar", "B.RAR", "c.Rar.txt", ".hidden.rar", "noext", "d.r01", "e.rar.part", "x?y.rar"})
        touch(dir.filePath(QString::fromLatin1(name)));
    // A folder whose name matches "*.rar" and "*" must still never be listed.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.rar")));

    // Sizes are compared as well as sets, so a name listed twice fails; order is not checked here.
    const QStringList names = AddFolder::GetFolderFiles(dir.path(), pattern);
    QCOMPARE(names.size(), expected.size());
    QCOMPARE(asSet(names), asSet(expected));
}

void TestAddFolder::listerSkipsFoldersAndOddEntries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    touch(dir.filePath("plain.rar"));
    QVERIFY(QFile::link(dir.filePath("plain.rar"), dir.filePath("link.rar")));
    // The dangling link, the folder and the FIFO below all end in .rar but must not be listed; the
    // link to a real file must be.
    QVERIFY(QFile::link(dir.filePath("missing.rar"), dir.filePath("dangling.rar")));
    QVERIFY(QDir(dir.path()).mkdir("folder.rar"));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.rar")).constData(), 0600), 0);
    // A name that is not valid UTF-8 cannot be named again through a decoded path, nor removed through one.
    const QByteArray invalid = QFile::encodeName(dir.path()) + "/bad\xff.rar";
    // The guard removes the raw name by its bytes. It is declared before any check that can
    // return, and it is destroyed before dir, so it runs first.
    const auto removeInvalid = qScopeGuard([&] { ::unlink(invalid.constData()); });
    touch(QFile::decodeName(invalid)); // creates "bad\uFFFD.rar", a valid name
    {
        // Raw bytes go to open, so a file with the invalid name really exists beside its
        // look-alike.
        const int fd = ::open(invalid.constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
    }

    // With a trailing separator as well as without.
    for (const QString& folder : {dir.path(), dir.path() + "/"}) {
        const QStringList names = AddFolder::GetFolderFiles(folder, "*.rar");
        // The U+FFFD look-alike is listed; the file with the raw invalid byte is not.
        QCOMPARE(asSet(names), asSet({"plain.rar", "link.rar", QString::fromUtf8("bad\xef\xbf\xbd.rar")}));
        QCOMPARE(names.size(), 3); // the invalid name does not come back as its look-alike
    }
}

void TestAddFolder::listerGrowsPastHundredNames()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSet<QString> expected;
    for (int i = 0; i < 230; ++i) {
        // Zero-padded names vol000.rar to vol229.rar; all 230 must come back, and other.txt must
        // not.
        const QString name = QStringLiteral("vol%1.rar").arg(i, 3, 10, QLatin1Char('0'));
        touch(dir.filePath(name));
        expected.insert(name);
    }
    touch(dir.filePath("other.txt"));
    const QStringList names = AddFolder::GetFolderFiles(dir.path(), "*.rar");
    QCOMPARE(names.size(), 230);
    QCOMPARE(asSet(names), expected);
}

void TestAddFolder::listerOnEmptyAndMissingFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(AddFolder::GetFolderFiles(dir.path(), "*.*").isEmpty());
    // A missing folder gives an empty list, like an empty one.
    QVERIFY(AddFolder::GetFolderFiles(dir.filePath("gone"), "*.*").isEmpty());
}

void TestAddFolder::nameOrder_data()
{
    // Each row names a pair in which first must sort before second under NameLess.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("numbers by value") << "page2"
                                      << "page10";
    QTest::newRow("numbers by value, any case") << "Page9.rar"
                                                << "page10.rar";
    QTest::newRow("letter case does not count") << "apple"
                                                << "Banana";
    QTest::newRow("volumes in order") << "Backup.r00"
                                      << "Backup.r01";
    // This row requires that ".r01" sorts before ".rar".
    QTest::newRow("volumes before the set's head") << "Backup.r01"
                                                   << "Backup.rar";
    QTest::newRow("parts by value") << "Comic Pack.part9.rar"
                                    << "Comic Pack.part10.rar";
    QTest::newRow("shorter first") << "abc"
                                   << "abcd";
    // With the numbers tied (01 and 1 are both one), the exact text decides, and '0' comes before
    // '1'.
    QTest::newRow("leading zeros tie, then the exact text") << "x01"
                                                            << "x1";
    // With case ignored the names tie, so the exact text decides and 'A' comes before 'a'.
    QTest::newRow("letter case ties, then the exact text") << "ABC"
                                                           << "abc";
    // Twenty and twenty-one digits, past what a 64-bit integer holds, still compare by value.
    QTest::newRow("long numbers") << "v99999999999999999999"
                                  << "v100000000000000000000";
    // Ä folds to ä, so 'r' against 's' decides.
    QTest::newRow("non-ASCII letters fold too") << "Ärger"
                                                << "äste";
}

void TestAddFolder::nameOrder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    // Together the three checks require a strict order: first before second, never the reverse,
    // and no name before itself.
    QVERIFY(AddFolder::NameLess(first, second));
    QVERIFY(!AddFolder::NameLess(second, first));
    QVERIFY(!AddFolder::NameLess(first, first));
}

void TestAddFolder::listerAndWalkInNameOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + '/';
    // Made in an order of their own, so that neither the making nor the file system sorts them.
    const QStringList files{"Comic Pack.part02.rar", "Backup.r01", "Holiday Photos.rar",   "Backup.rar",
                            "Comic Pack.part10.rar", "backup.r00", "Comic Pack.part1.rar", "a.txt"};
    for (const QString& name : files)
        touch(root + name);
    makeDirs(root, {"vol10/x", "Vol9", "vol1/y", "b", "A"});

    // The listing must come back sorted: part1, part02, part10 by number, and "backup.r00" ahead
    // of "Backup.r01" with case ignored.
    QCOMPARE(AddFolder::GetFolderFiles(root, "*.*"),
             (QStringList{"a.txt", "backup.r00", "Backup.r01", "Backup.rar", "Comic Pack.part1.rar",
                          "Comic Pack.part02.rar", "Comic Pack.part10.rar", "Holiday Photos.rar"}));
    ScriptedPrompts prompts;
    QStringList folders{root};
    AddFolder::GetSubDirectories2016(folders, true, prompts);
    // Each level is sorted, and the second level follows its parents' order, so vol1/y comes
    // before vol10/x. Files never appear among the folders.
    QCOMPARE(folders, (QStringList{root, root + "A/", root + "b/", root + "vol1/", root + "Vol9/", root + "vol10/",
                                   root + "vol1/y/", root + "vol10/x/"}));
}

void TestAddFolder::openableFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    touch(dir.filePath("f.rar"));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    QVERIFY(QFile::link(dir.filePath("f.rar"), dir.filePath("link")));

    QVERIFY(AddFolder::IsOpenableFile(dir.filePath("f.rar")));
    QVERIFY(AddFolder::IsOpenableFile(dir.filePath("link")));
    QVERIFY(!AddFolder::IsOpenableFile(dir.filePath("fifo"))); // returns at once, no writer needed
    QVERIFY(!AddFolder::IsOpenableFile(dir.path()));
    QVERIFY(!AddFolder::IsOpenableFile(dir.filePath("missing")));
    QVERIFY(!AddFolder::IsOpenableFile(QString()));
    // /dev/null can be read but is a device, not a regular file, so it is refused.
    QVERIFY(!AddFolder::IsOpenableFile("/dev/null"));
    // Root reads regardless of permission bits, so the write-only case is checked only for other
    // users.
    if (::geteuid() != 0) {
        QFile::setPermissions(dir.filePath("f.rar"), QFileDevice::WriteOwner);
        QVERIFY(!AddFolder::IsOpenableFile(dir.filePath("f.rar")));
    }
}

void TestAddFolder::readabilityWithoutOpening()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Read and search rights for others let the unprivileged child reach the files.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString root = dir.path() + '/';
    for (const char* name : {"open.rar", "locked.rar", "mine.rar"})
        touch(root + name);
    // open.rar is readable by all, locked.rar by none and mine.rar by its owner only;
    // locked-link.rar points at the unreadable file.
    QVERIFY(QFile::setPermissions(root + "open.rar", QFileDevice::ReadOwner | QFileDevice::ReadOther));
    QVERIFY(QFile::setPermissions(root + "locked.rar", QFileDevice::WriteOwner | QFileDevice::WriteOther));
    QVERIFY(QFile::setPermissions(root + "mine.rar", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(QFile::link(root + "open.rar", root + "link.rar"));
    QVERIFY(QFile::link(root + "locked.rar", root + "locked-link.rar"));
    QCOMPARE(::mkfifo(QFile::encodeName(root + "pipe.rar").constData(), 0644), 0);

    // As another user: read permission decides, for a link that of its target.
    const QStringList asOther = TestSupport::withoutPrivileges([&] {
        QStringList result = AddFolder::GetFolderFiles(root, "*.rar");
        for (const char* name : {"open.rar", "locked.rar", "mine.rar", "link.rar", "pipe.rar"})
            result.append(QStringLiteral("%1=%2").arg(name).arg(AddFolder::IsOpenableFile(root + name)));
        return result;
    });
    const bool root_ = ::geteuid() == 0;
    // Only under root does the work run as another user; otherwise it runs as the owner, who can
    // read mine.rar, so the list would differ.
    if (root_) {
        // In name order link.rar comes before open.rar. locked.rar, mine.rar, locked-link.rar and
        // the pipe are left out, and IsOpenableFile gives 1 or 0 to match.
        QCOMPARE(asOther, (QStringList{"link.rar", "open.rar", "open.rar=1", "locked.rar=0", "mine.rar=0", "link.rar=1",
                                       "pipe.rar=0"}));
    }

    // Nothing is opened to find that out, so no FIFO or device can be set off by a listing.
    TestSupport::OpenWatch watch(dir.path());
    // The watch is made after the files, so their creation opens are not counted; isValid fails
    // the test when no inotify watch could be set.
    QVERIFY(watch.isValid());
    const QStringList listed = AddFolder::GetFolderFiles(root, "*.*");
    // As the owner, mine.rar is listed; the FIFO never is.
    QVERIFY(listed.contains("open.rar") && listed.contains("mine.rar") && !listed.contains("pipe.rar"));
    for (const QString& name : listed)
        QVERIFY(AddFolder::IsOpenableFile(root + name));
    // Neither the listing nor the openability checks may have opened anything in the folder.
    QCOMPARE(watch.openedFiles(), QStringList());
}

void TestAddFolder::walkLevelOrderAndSkipRules()
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    QVERIFY(dir.isValid() && outside.isValid());
    const QString root = dir.path() + '/';
    makeDirs(root, {"a/a1/deep", "a/a2", "b/b1", ".hidden/h1", "Übergröße/日本語", "what?/q"});
    makeDirs(outside.path(), {"o1"});
    // Skipped with everything below them: a name with an invalid byte, a control character.
    const auto removeInvalid = qScopeGuard([&] { FolderTree::remove(QFile::encodeName(root) + "bad\xff"); });
    // The guard above removes this raw-named tree by its bytes. The folder under it shows that
    // nothing below a skipped name is walked.
    QCOMPARE(::mkdir((QFile::encodeName(root) + "bad\xff").constData(), 0755), 0);
    QCOMPARE(::mkdir((QFile::encodeName(root) + "bad\xff/under").constData(), 0755), 0);
    QCOMPARE(::mkdir((QFile::encodeName(root) + "ctl\x01").constData(), 0755), 0);
    // Links back into the tree are not walked again; a link out of it is walked once.
    QVERIFY(QFile::link(root, root + "loop"));
    QVERIFY(QFile::link(root + "a", root + "a/a2/up"));
    QVERIFY(QFile::link(outside.path(), root + "b/out"));
    QVERIFY(QFile::link(outside.path(), root + "b/b1/out-again"));
    // A FIFO is no folder, so it must be neither entered nor reported.
    QCOMPARE(::mkfifo(QFile::encodeName(root + "a/fifo").constData(), 0600), 0);

    ScriptedPrompts prompts;
    QStringList folders{root};
    // true asks for every level.
    AddFolder::GetSubDirectories2016(folders, true, prompts);

    const QStringList expected{root,
                               root + "a/",
                               root + "b/",
                               root + ".hidden/",
                               root + "Übergröße/",
                               root + "what?/",
                               root + "a/a1/",
                               root + "a/a2/",
                               root + "b/b1/",
                               root + "b/out/",
                               root + ".hidden/h1/",
                               root + "Übergröße/日本語/",
                               root + "what?/q/",
                               root + "a/a1/deep/",
                               root + "b/out/o1/"};
    // b/out/ and its o1 are walked once; b/b1/out-again/ is left out because its target was
    // already walked.
    QCOMPARE(asSet(folders), asSet(expected));
    QCOMPARE(folders.size(), expected.size()); // nothing twice
    verifyLevelOrder(folders);
    // Skipped entries raise no prompt and no error report.
    QVERIFY(prompts.shown().isEmpty());
}

void TestAddFolder::walkOneLevel()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + '/';
    makeDirs(root, {"x/y", "z"});
    ScriptedPrompts prompts;
    // Two start entries: each one's subfolders follow in the order of the entries.
    QStringList folders{root + "z/", root + "x/"};
    // false reads only the start entries' own subfolders.
    AddFolder::GetSubDirectories2016(folders, false, prompts);
    // z has no subfolders, so x's subfolder follows both start entries.
    QCOMPARE(folders, (QStringList{root + "z/", root + "x/", root + "x/y/"}));

    folders = QStringList{root};
    // From the root, one level gives x and z but not x/y.
    AddFolder::GetSubDirectories2016(folders, false, prompts);
    // Only the start's place is fixed; x and z are checked as a set.
    QCOMPARE(asSet(folders), asSet({root, root + "x/", root + "z/"}));
    QCOMPARE(folders.first(), root);
}

void TestAddFolder::walkDropsUnreadableFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString root = dir.path() + '/';
    makeDirs(root, {"open/inner", "locked/secret", "sibling"});
    // With no permissions at all, locked can be neither listed nor entered by another user.
    QVERIFY(QFile::setPermissions(root + "locked", {}));

    int reports = -1;
    // The walk runs as another user, since root would read locked regardless.
    const QStringList folders = walkWithoutPrivileges(root, &reports);
    // Owner permissions are restored so the temporary folder can be deleted.
    QFile::setPermissions(root + "locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // locked and its secret are dropped, and reports being 0 shows this happened without an error
    // report.
    QCOMPARE(asSet(folders), asSet({root, root + "open/", root + "sibling/", root + "open/inner/"}));
    QCOMPARE(folders.first(), root);
    QCOMPARE(reports, 0);
}

void TestAddFolder::walkKeepsMissingStartAndStopsWhenClosing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + '/';
    makeDirs(root, {"a/b"});
    ScriptedPrompts prompts;

    // A start entry that is no folder stays and contributes nothing.
    QStringList folders{root + "gone/", root + "a/"};
    // gone/ keeps its place at the front and adds nothing; a/ adds a/b/.
    AddFolder::GetSubDirectories2016(folders, true, prompts);
    QCOMPARE(folders, (QStringList{root + "gone/", root + "a/", root + "a/b/"}));

    // The window closes while the walk lets events run: it stops and leaves the list alone.
    folders = QStringList{root};
    // A zero timer fires only when events are processed, so the stop request arrives while the
    // walk lets events run.
    QTimer::singleShot(0, [] { Lifetime::requestStop(); });
    AddFolder::GetSubDirectories2016(folders, true, prompts);
    // The stop request is cleared so the walks that follow run to the end.
    Lifetime::resetForTests();
    // The list stays exactly as given; nothing is added.
    QCOMPARE(folders, QStringList{root});
    QVERIFY(prompts.shown().isEmpty());
}

void TestAddFolder::walkHandsOnEachFolderBeforeReadingDeeper()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + '/';
    makeDirs(root, {"a/b", "c"});
    touch(root + "a/x.rar");
    touch(root + "a/b/y.rar");
    touch(root + "top.rar");
    ScriptedPrompts prompts;
    QStringList reached;
    QStringList files;
    // The callback gets each folder in level order, as soon as its level is reached.
    const bool finished = AddFolder::WalkFolders({root}, prompts, [&](const AddFolder::WalkedFolder& folder) {
        reached.append(folder.entry);
        files += AddFolder::FilesIn(folder, "*.rar");
        // FilesIn on the handed-on folder must list what GetFolderFiles lists for its entry.
        QCOMPARE(AddFolder::FilesIn(folder, "*.rar"), AddFolder::GetFolderFiles(folder.entry, "*.rar"));
        // The second level is not read yet when the top folder is handed on: a folder made now is found.
        if (folder.entry == root)
            QVERIFY(QDir(root).mkpath("a/b/late"));
    });
    QVERIFY(finished);
    // late/ is reached because a/b is read only after the root was handed on.
    QCOMPARE(reached, (QStringList{root, root + "a/", root + "c/", root + "a/b/", root + "a/b/late/"}));
    // Files come folder by folder in that order: top.rar, then x.rar in a/, then y.rar in a/b/; c/
    // holds none.
    QCOMPARE(files, (QStringList{"top.rar", "x.rar", "y.rar"}));

    // A start entry that is no folder is handed on as it is and lists nothing.
    reached.clear();
    // This path names the file top.rar with a trailing '/'.
    AddFolder::WalkFolders({root + "top.rar/"}, prompts, [&](const AddFolder::WalkedFolder& folder) {
        reached.append(folder.entry);
        QVERIFY(AddFolder::FilesIn(folder, "*.*").isEmpty());
    });
    QCOMPARE(reached, QStringList{root + "top.rar/"});

    // Closing stops it before the next folder.
    reached.clear();
    // WalkFolders returns false when stopped; the request made in the first callback keeps a/ and
    // c/ from being reached.
    QVERIFY(!AddFolder::WalkFolders({root}, prompts, [&](const AddFolder::WalkedFolder& folder) {
        reached.append(folder.entry);
        Lifetime::requestStop();
    }));
    // Cleared so later tests are not stopped.
    Lifetime::resetForTests();
    QCOMPARE(reached, QStringList{root});
    QVERIFY(prompts.shown().isEmpty());
}

void TestAddFolder::fileAttributes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + '/';
    touch(root + "plain.rar");
    touch(root + ".hidden.rar");
    touch(root + "locked.rar");
    QVERIFY(QFile::setPermissions(root + "locked.rar", QFileDevice::ReadOwner));
    makeDirs(root, {"sub", ".cache"});
    QVERIFY(QFile::link(root + "plain.rar", root + "link.rar"));
    QVERIFY(QFile::link(root + "sub", root + "sublink"));
    QVERIFY(QFile::link(root + "gone", root + "dangling"));

    using namespace FileAttributes;
    // A plain file carries kArchive. A leading dot adds kHidden, and a file without owner write
    // adds kReadOnly.
    QCOMPARE(of(root + "plain.rar"), std::optional<int>(kArchive));
    QCOMPARE(of(root + ".hidden.rar"), std::optional<int>(kHidden | kArchive)); // the 34 that "Add All" skips
    QCOMPARE(of(root + "locked.rar"), std::optional<int>(kReadOnly | kArchive));
    QCOMPARE(of(root + "sub"), std::optional<int>(kDirectory));
    // A trailing '/' on a folder path still gives that folder's flags.
    QCOMPARE(of(root + ".cache/"), std::optional<int>(kHidden | kDirectory));
    // A link adds kReparsePoint to its target's flags; a dangling link carries kReparsePoint
    // alone.
    QCOMPARE(of(root + "link.rar"), std::optional<int>(kReparsePoint | kArchive));
    QCOMPARE(of(root + "sublink"), std::optional<int>(kReparsePoint | kDirectory));
    QCOMPARE(of(root + "dangling"), std::optional<int>(kReparsePoint));
    // A missing path and an empty one give no value at all, not zero flags.
    QCOMPARE(of(root + "missing"), std::optional<int>());
    QCOMPARE(of(QString()), std::optional<int>());
}

void TestAddFolder::pickerResultShape_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected");
    // Each row pairs the picker's answer with what PickFolder must return.
    QTest::newRow("plain") << "/data/in"
                           << "/data/in";
    // A trailing separator is dropped from the answer.
    QTest::newRow("trailing separator") << "/data/in/"
                                        << "/data/in";
    // The root folder keeps its only separator.
    QTest::newRow("root keeps its separator") << "/"
                                              << "/";
    // An empty answer, as a cancel gives, comes back empty.
    QTest::newRow("cancel") << ""
                            << "";
}

void TestAddFolder::pickerResultShape()
{
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    ScriptedPrompts prompts;
    // One scripted answer for the one folder prompt.
    prompts.answerFolder(answer);
    QCOMPARE(AddFolder::PickFolder(prompts, "Please select folder:", "/data/last"), expected);
    // The picker shows exactly one prompt, with its title recorded as text and the start folder as
    // extra.
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown().first().text, QStringLiteral("Please select folder:"));
    QCOMPARE(prompts.shown().first().extra, QStringLiteral("/data/last"));
}

// QTEST_GUILESS_MAIN builds a QCoreApplication, which the zero timer, the event loops and
// applicationDirPath need, and runs every test slot.
QTEST_GUILESS_MAIN(TestAddFolder)
#include "tst_addfolder.moc"
