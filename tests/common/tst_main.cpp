/*
 * Checks Main's path-string helpers and its file-system helpers against real files in temporary
 * folders. Rows write paths with '/', and TestSupport::native converts each path and each expected
 * value before use, so the same rows hold with either separator. Failures surface as VbError.
 * raisedNumber turns a call into the number it raised, or 0, so each case compares one integer: 5
 * for a dot-less extension, and 70, 75 and 76 for the file-system cases.
 */
#include "Main.h"
#include "TestSupport.h"
#include "VbError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::native;

class TestMain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitting_data();
    void splitting();
    void extensionWithDotNeedsADot();
    void normalize_data();
    void normalize();

    void existsAndIsFolder();
    void makeFolderIfMissing();
    void deleteFolderTreeRemovesReadOnlyAndKeepsLinkTargets();
    void deleteFolderTreeOnMissingFolderIsQuiet();
    void deleteFolderTreeTakesAnyNameAndDepth();
    void writeBytesIfMissingWritesExactlyAndNeverReplaces();
    void writeBytesIfMissingRaisesForMissingFolder();
    void removeFile();
};

void TestMain::splitting_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("folderPart");
    QTest::addColumn<QString>("stripped");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("extensionWithDot"); // "!" when it raises

    QTest::newRow("file in folder") << "C:/a/b.rar" << "b.rar" << "C:/a/" << "C:/a/b" << "rar" << ".rar";
    QTest::newRow("bare name") << "b.rar" << "b.rar" << "" << "b" << "rar" << ".rar";
    // With no file name, GetExtension without the dot returns the whole path, and with the dot it
    // raises.
    QTest::newRow("folder only") << "C:/a/" << "" << "C:/a/" << "C:/a/" << "C:/a/" << "!";
    QTest::newRow("root file") << "C:/b.rar" << "b.rar" << "C:/" << "C:/b" << "rar" << ".rar";
    QTest::newRow("two dots") << "b.tar.rar" << "b.tar.rar" << "" << "b.tar" << "rar" << ".rar";
    // A name that is only a dot and an extension keeps its dot when stripped, yet still reports
    // rar as its extension.
    QTest::newRow("leading dot only") << ".rar" << ".rar" << "" << ".rar" << "rar" << ".rar";
    QTest::newRow("no dot") << "archive" << "archive" << "" << "archive" << "archive" << "!";
    // The last dot is sought in the whole path, not just the file name: for C:/Old.Files/archive,
    // StripExtension cuts at the folder's dot and gives C:/Old, and the extension is everything
    // after it, Files/archive.
    QTest::newRow("dot in folder") << "C:/Old.Files/archive" << "archive" << "C:/Old.Files/" << "C:/Old"
                                   << "Files/archive" << ".Files/archive";
    // An empty path splits into empty parts but raises when the extension with a dot is asked for.
    QTest::newRow("empty") << "" << "" << "" << "" << "" << "!";
    // Only the last dot counts, so the volume's part01 stays in the stripped name.
    QTest::newRow("volume") << "/in/Photos.part01.rar" << "Photos.part01.rar" << "/in/" << "/in/Photos.part01"
                            << "rar" << ".rar";
}

void TestMain::splitting()
{
    QFETCH(QString, path);
    QFETCH(QString, fileName);
    QFETCH(QString, folderPart);
    QFETCH(QString, stripped);
    QFETCH(QString, extension);
    QFETCH(QString, extensionWithDot);

    path = native(path);
    QCOMPARE(Main::GetFileName(path), native(fileName));
    QCOMPARE(Main::GetFolderPart(path), native(folderPart));
    QCOMPARE(Main::StripExtension(path), native(stripped));
    QCOMPARE(Main::GetExtension(path, false), native(extension));
    // "!" in the data means the call with the dot must throw VbError rather than return.
    if (extensionWithDot == QLatin1String("!"))
        QVERIFY_THROWS_EXCEPTION(VbError, Main::GetExtension(path, true));
    else
        QCOMPARE(Main::GetExtension(path, true), native(extensionWithDot));
}

void TestMain::extensionWithDotNeedsADot()
{
    try {
        Main::GetExtension(QStringLiteral("archive"), true);
        QFAIL("no error raised");
    } catch (const VbError& e) {
        // Both the number and the description are checked, as the window's report would show them.
        QCOMPARE(e.number(), 5);
        QCOMPARE(e.description(), QStringLiteral("Invalid procedure call or argument"));
    }
}

void TestMain::normalize_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("normalized");
    // Inside a path a doubled separator collapses to one, while runs of three or four leave two; a
    // leading run of one to four separators always becomes exactly two.
    QTest::newRow("doubled") << "C:/a//b.rar" << "C:/a/b.rar";
    QTest::newRow("tripled keeps two") << "C:/a///b.rar" << "C:/a//b.rar";
    QTest::newRow("four become two") << "C:/a////b.rar" << "C:/a//b.rar";
    QTest::newRow("one leading") << "/server/share/x.rar" << "//server/share/x.rar";
    QTest::newRow("four leading") << "////server/x.rar" << "//server/x.rar";
    QTest::newRow("leading then doubled") << "//server//x.rar" << "//server/x.rar";
    // Separators alone follow the leading rule, so both / and /// become //.
    QTest::newRow("only separators") << "///" << "//";
    QTest::newRow("one separator") << "/" << "//";
    QTest::newRow("clean") << "C:/a/b.rar" << "C:/a/b.rar";
    QTest::newRow("empty") << "" << "";
}

void TestMain::normalize()
{
    QFETCH(QString, path);
    QFETCH(QString, normalized);
    QCOMPARE(Main::NormalizeBackslashes(native(path)), native(normalized));
}

void TestMain::existsAndIsFolder()
{
    QTemporaryDir dir;
    // The name contains * and ?, so the checks below show PathExists takes a name literally:
    // a*.rar, which as a wildcard pattern would match a*?.rar, is reported missing.
    const QString file = dir.filePath(QStringLiteral("a*?.rar"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    QVERIFY(Main::PathExists(dir.path()));
    QVERIFY(Main::PathExists(file));
    QVERIFY(!Main::PathExists(dir.filePath(QStringLiteral("a*.rar"))));
    // An empty path neither exists nor is a folder.
    QVERIFY(!Main::PathExists(QString()));
    QVERIFY(Main::IsFolder(dir.path()));
    QVERIFY(!Main::IsFolder(file));
    QVERIFY(!Main::IsFolder(dir.filePath(QStringLiteral("missing"))));
    QVERIFY(!Main::IsFolder(QString()));
}

// Returns the number of the VbError that f raised, or 0 when it returned normally; other exception
// types pass through.
static int raisedNumber(const std::function<void()>& f)
{
    try {
        f();
    } catch (const VbError& e) {
        return e.number();
    }
    return 0;
}

void TestMain::makeFolderIfMissing()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("new"));
    QCOMPARE(raisedNumber([&] { Main::MakeFolderIfMissing(folder); }), 0);
    QVERIFY(Main::IsFolder(folder));
    // A second call on a folder that is there raises nothing.
    QCOMPARE(raisedNumber([&] { Main::MakeFolderIfMissing(folder); }), 0);

    // A missing parent raises 76, Path not found.
    QCOMPARE(raisedNumber([&] { Main::MakeFolderIfMissing(dir.filePath(QStringLiteral("no/such"))); }), 76);

    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A file already under the name raises 75 rather than counting as the folder.
    QCOMPARE(raisedNumber([&] { Main::MakeFolderIfMissing(blocker.fileName()); }), 75);

    // Root ignores permission bits, so the read-only parent case runs only for other users.
    if (geteuid() != 0) {
        const QString locked = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkdir(locked));
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        // Creating inside a parent without write permission raises 70, Permission denied.
        QCOMPARE(raisedNumber([&] { Main::MakeFolderIfMissing(locked + QStringLiteral("/sub")); }), 70);
        // Write permission goes back so QTemporaryDir can remove the folder afterwards.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

void TestMain::deleteFolderTreeRemovesReadOnlyAndKeepsLinkTargets()
{
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    QFile keep(outside + QStringLiteral("/keep.txt"));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.write("keep");
    keep.close();

    const QString tree = dir.filePath(QStringLiteral("tree"));
    // .hidden checks that hidden entries are removed too.
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/sub/.hidden")));
    QFile ro(tree + QStringLiteral("/sub/ro.txt"));
    QVERIFY(ro.open(QIODevice::WriteOnly));
    ro.close();
    QFile::setPermissions(ro.fileName(), QFile::ReadOwner);
    // Links to a folder and to a file outside the tree: deleting the tree must remove the links
    // without removing what they point at.
    QVERIFY(QFile::link(outside, tree + QStringLiteral("/sub/link-to-outside")));
    QVERIFY(QFile::link(keep.fileName(), tree + QStringLiteral("/file-link")));
    // With sub read-only, a process other than root cannot unlink its entries until the folder is
    // writable again, and the tree must still end up gone.
    QFile::setPermissions(tree + QStringLiteral("/sub"), QFile::ReadOwner | QFile::ExeOwner);

    Main::DeleteFolderTree(tree);
    QVERIFY(!QFileInfo::exists(tree));
    // The file and the folder the links pointed at both survive.
    QVERIFY(QFileInfo::exists(keep.fileName()));
    QVERIFY(QFileInfo(outside).isDir());
}

void TestMain::deleteFolderTreeOnMissingFolderIsQuiet()
{
    QTemporaryDir dir;
    // A missing folder and an empty path raise nothing; any VbError would fail the test.
    Main::DeleteFolderTree(dir.filePath(QStringLiteral("missing")));
    Main::DeleteFolderTree(QString());
}

void TestMain::deleteFolderTreeTakesAnyNameAndDepth()
{
    // What an archive with code-page names or very deep paths leaves in a work folder.
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QVERIFY(QDir().mkdir(tree));
    // The tree is built with calls relative to an open folder, since its full path grows past
    // PATH_MAX and a call given the whole path could not reach the deepest level.
    int fd = ::open(QFile::encodeName(tree).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    // Each level is 200 letters and one non-ASCII byte, as a code-page name would have.
    const QByteArray name = QByteArray(200, 'd') + "\x94";
    // Each level adds the name plus a separator, 201 bytes, until the depth reaches twice
    // PATH_MAX; with a PATH_MAX of 4096 the loop makes 41 levels.
    for (int depth = 0; depth * (name.size() + 1) < 2 * PATH_MAX; ++depth) {
        QVERIFY(::mkdirat(fd, name.constData(), 0700) == 0);
        // The child is opened before the parent is closed, so only one folder is held open at a
        // time.
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        QVERIFY((fd = next) >= 0);
    }
    // The deepest folder also gets a file whose name starts with a non-ASCII byte.
    const int file = ::openat(fd, QByteArray("\x81" + QByteArray("ber.txt")).constData(), O_WRONLY | O_CREAT, 0600);
    QVERIFY(file >= 0);
    ::close(file);
    ::close(fd);

    Main::DeleteFolderTree(tree);
    QVERIFY(!QFileInfo::exists(tree));
}

void TestMain::writeBytesIfMissingWritesExactlyAndNeverReplaces()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tool"));
    // The length is given, so the leading NUL byte is kept among the five bytes.
    QByteArray bytes("\x00\x01MZ\xff", 5);
    Main::WriteBytesIfMissing(bytes, path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
    f.close();

    // A second call with other bytes leaves the first content untouched.
    Main::WriteBytesIfMissing(QByteArray("other"), path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
}

void TestMain::writeBytesIfMissingRaisesForMissingFolder()
{
    QTemporaryDir dir;
    // A missing folder raises 76, as it does for MakeFolderIfMissing.
    QCOMPARE(raisedNumber([&] { Main::WriteBytesIfMissing("x", dir.filePath(QStringLiteral("no/tool"))); }), 76);
}

void TestMain::removeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ro.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Read-only, so RemoveFile must remove a file without write permission.
    QFile::setPermissions(path, QFile::ReadOwner);
    Main::RemoveFile(path);
    QVERIFY(!QFileInfo::exists(path));
    Main::RemoveFile(path); // missing: nothing happens
}

QTEST_GUILESS_MAIN(TestMain)
#include "tst_main.moc"
