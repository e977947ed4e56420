/*
 * Table-driven checks of Exclusions: each row builds one from a list of glob strings and asks
 * whether a ZIP entry name, with a flag saying it is a folder, is excluded. The rows fix the
 * matching rules. A pattern without '/' matches a base name at any depth. A pattern with '/', or a
 * leading '/', is anchored at the root. A trailing '/' limits the pattern to folders. A match on
 * any leading part of a path excludes everything beneath it. Wildcards *, ? and [...] never cross
 * '/', '?' takes one UTF-8 character, a backslash escapes, and every other character is literal.
 */
#include "Exclusions.h"

#include <QTest>

class TestExclusions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matches_data();
    void matches();
};

void TestExclusions::matches_data()
{
    QTest::addColumn<QStringList>("globs");
    QTest::addColumn<QByteArray>("name"); // as the ZIP names it, a folder without its trailing '/'
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("excluded");

    const QStringList thumbs{"Thumbs.db"};
    QTest::newRow("base name at the root") << thumbs << QByteArray("Thumbs.db") << false << true;
    QTest::newRow("base name anywhere") << thumbs << QByteArray("a/b/Thumbs.db") << false << true;
    // The whole base name must match, not just a prefix of it, and case is compared exactly.
    QTest::newRow("the whole base name") << thumbs << QByteArray("a/Thumbs.dbx") << false << false;
    QTest::newRow("case counts") << thumbs << QByteArray("thumbs.db") << false << false;
    // Excluded although it is a file entry: its first component matches, and everything beneath a
    // match goes with it.
    QTest::newRow("a folder name's part of a path") << thumbs << QByteArray("Thumbs.db/x") << false << true;

    const QStringList mac{"__MACOSX"};
    QTest::newRow("folder") << mac << QByteArray("__MACOSX") << true << true;
    // Contents are excluded even when their folder has no entry of its own in the archive.
    QTest::newRow("folder's contents, unlisted folder") << mac << QByteArray("__MACOSX/pics/._a.jpg") << false << true;
    QTest::newRow("deeper folder's contents") << mac << QByteArray("x/__MACOSX/._b") << false << true;
    // A component must match in full; "__MACOSXY" is a different name.
    QTest::newRow("a longer name") << mac << QByteArray("__MACOSXY/a") << false << false;
    const QStringList foldersOnly{"cache/"};
    // With a trailing '/', the pattern matches a component only when that component is a folder:
    // either the entry flagged as one, or a component with more path after it.
    QTest::newRow("trailing / takes folders") << foldersOnly << QByteArray("a/cache") << true << true;
    QTest::newRow("trailing / leaves files") << foldersOnly << QByteArray("a/cache") << false << false;
    QTest::newRow("trailing /, contents") << foldersOnly << QByteArray("cache/x") << false << true;

    const QStringList tmp{"*.tmp"};
    QTest::newRow("* in a base name") << tmp << QByteArray("a/b.tmp") << false << true;
    // '*' may match zero characters.
    QTest::newRow("* matches nothing") << tmp << QByteArray(".tmp") << false << true;
    QTest::newRow("* does not stop short") << tmp << QByteArray("b.tmpx") << false << false;

    const QStringList docs{"docs/*.txt"};
    QTest::newRow("path") << docs << QByteArray("docs/a.txt") << false << true;
    QTest::newRow("* does not cross /") << docs << QByteArray("docs/sub/a.txt") << false << false;
    // A pattern that contains '/' is tried from the root only, not at deeper levels.
    QTest::newRow("path from the root only") << docs << QByteArray("x/docs/a.txt") << false << false;
    // A path pattern matching a leading part of the name excludes what lies below it.
    QTest::newRow("path, folder's contents") << docs << QByteArray("docs/old.txt/inner") << false << true;
    // "a*" covers a single component, so it cannot stand in for "ab/x".
    QTest::newRow("* before /") << QStringList{"a*/c"} << QByteArray("ab/x/c") << false << false;
    QTest::newRow("* before /, one level") << QStringList{"a*/c"} << QByteArray("abc/c") << false << true;
    QTest::newRow("leading / is the root") << QStringList{"/readme.txt"} << QByteArray("readme.txt") << false << true;
    QTest::newRow("leading /, deeper") << QStringList{"/readme.txt"} << QByteArray("d/readme.txt") << false << false;

    QTest::newRow("? one character") << QStringList{"?.jpg"} << QByteArray("a.jpg") << false << true;
    QTest::newRow("? not two") << QStringList{"?.jpg"} << QByteArray("ab.jpg") << false << false;
    // The name is written as UTF-8 in this source, so its first character takes two bytes, yet one
    // '?' matches it.
    QTest::newRow("? one UTF-8 character") << QStringList{"?.jpg"} << QByteArray("é.jpg") << false << true;
    QTest::newRow("? does not cross /") << QStringList{"d?e"} << QByteArray("d/e") << false << false;
    QTest::newRow("set") << QStringList{"[abc].txt"} << QByteArray("b.txt") << false << true;
    QTest::newRow("range") << QStringList{"x[0-9]"} << QByteArray("x7") << false << true;
    QTest::newRow("negated set") << QStringList{"[!a]x"} << QByteArray("ax") << false << false;
    // A '[' with no closing ']' is an ordinary character.
    QTest::newRow("unclosed [ is itself") << QStringList{"[x"} << QByteArray("[x") << false << true;
    QTest::newRow("\\ escapes *") << QStringList{"a\\*b"} << QByteArray("a*b") << false << true;
    QTest::newRow("escaped * is no wildcard") << QStringList{"a\\*b"} << QByteArray("axb") << false << false;
    // Regex metacharacters in a glob are matched as themselves.
    QTest::newRow("special characters are literal")
        << QStringList{"my file (1)+$^.{txt}"} << QByteArray("d/my file (1)+$^.{txt}") << false << true;
    // A name that is not valid UTF-8 can still be matched by '*'.
    QTest::newRow("non-UTF-8 name") << QStringList{"*.db"} << QByteArray("caf\xe9.db") << false << true;

    QTest::newRow("any of several") << QStringList{"Thumbs.db", "__MACOSX"} << QByteArray("__MACOSX/x") << false << true;
    QTest::newRow("none") << QStringList{} << QByteArray("Thumbs.db") << false << false;
}

void TestExclusions::matches()
{
    QFETCH(QStringList, globs);
    QFETCH(QByteArray, name);
    QFETCH(bool, folder);
    QFETCH(bool, excluded);
    const Exclusions exclusions(globs);
    // empty() is true exactly when no globs were given.
    QCOMPARE(exclusions.empty(), globs.isEmpty());
    QCOMPARE(exclusions.excludes(name, folder), excluded);
}

QTEST_GUILESS_MAIN(TestExclusions)

#include "tst_exclusions.moc"
