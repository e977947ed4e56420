// The ZIP's names for a source's entries, and links that lead out of the unzipper's folder.
#include "EntryNames.h"

#include <QTest>

using EntryNames::Verdict;

// Registers Verdict with Qt's meta-type system, which QTest needs before it can use Verdict as a
// data column type and fetch it with QFETCH.
Q_DECLARE_METATYPE(EntryNames::Verdict)

class TestEntryNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plan_data();
    void plan();
    void links_data();
    void links();
};

// Each row gives a raw ZIP name, whether the entry is a folder, the expected verdict, and the
// expected normalised name; the name is empty in every row whose verdict is not Kept.
void TestEntryNames::plan_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("plain") << QByteArray("a/b.txt") << false << Verdict::Kept << QByteArray("a/b.txt");
    // A folder gets exactly one trailing '/', whether or not the raw name already ends in one.
    QTest::newRow("folder") << QByteArray("a/b") << true << Verdict::Kept << QByteArray("a/b/");
    QTest::newRow("folder with its slash") << QByteArray("a/b/") << true << Verdict::Kept << QByteArray("a/b/");
    // Leading "./" segments are dropped, repeated ones too, as are "." and empty segments inside
    // the path.
    QTest::newRow("dot prefix") << QByteArray("./x") << false << Verdict::Kept << QByteArray("x");
    QTest::newRow("dot prefixes") << QByteArray("././x") << false << Verdict::Kept << QByteArray("x");
    QTest::newRow("dot inside") << QByteArray("c/./d") << false << Verdict::Kept << QByteArray("c/d");
    QTest::newRow("doubled separator") << QByteArray("e//f") << false << Verdict::Kept << QByteArray("e/f");
    // "." or "./" names the extraction root itself: Root for a folder, but Unsafe for a file,
    // which cannot be the root.
    QTest::newRow("the root") << QByteArray(".") << true << Verdict::Root << QByteArray();
    QTest::newRow("the root with a slash") << QByteArray("./") << true << Verdict::Root << QByteArray();
    QTest::newRow("a file that is the root") << QByteArray(".") << false << Verdict::Unsafe << QByteArray();
    QTest::newRow("empty") << QByteArray("") << false << Verdict::Unsafe << QByteArray();
    QTest::newRow("absolute") << QByteArray("/etc/passwd") << false << Verdict::Unsafe << QByteArray();
    QTest::newRow("climbing") << QByteArray("a/../../b") << false << Verdict::Unsafe << QByteArray();
    // Any ".." segment makes the name Unsafe, even when the path would resolve back inside.
    QTest::newRow("climbing back in") << QByteArray("a/../b") << false << Verdict::Unsafe << QByteArray();
    QTest::newRow("backslash") << QByteArray("dir\\file") << false << Verdict::Unsafe << QByteArray();
    QTest::newRow("control character") << QByteArray("a\nb") << false << Verdict::Unsafe << QByteArray();
    // Only a whole ".." segment counts; dots that are part of a longer name are kept.
    QTest::newRow("dots in a name") << QByteArray("a/..b/c..") << false << Verdict::Kept << QByteArray("a/..b/c..");
    // Bytes that are not valid UTF-8 pass through unchanged.
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9") << false << Verdict::Kept << QByteArray("caf\xe9");
}

void TestEntryNames::plan()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, folder);
    QFETCH(Verdict, verdict);
    QFETCH(QByteArray, name);
    const EntryNames::Planned planned = EntryNames::plan(raw, folder);
    QCOMPARE(planned.verdict, verdict);
    QCOMPARE(planned.name, name);
}

void TestEntryNames::links_data()
{
    // Entries in order: "name" for a file or folder ("name/"), "name -> target" for a link.
    QTest::addColumn<QList<QByteArray>>("entries");
    QTest::addColumn<QByteArray>("unsafe"); // the first that leads out; empty when none does

    using L = QList<QByteArray>;
    QTest::newRow("inside, beside") << L{"d/", "d/f", "d/l -> f"} << QByteArray();
    // From the folder a/b/, "../../c" resolves to c at the root, which stays inside.
    QTest::newRow("inside, up and down") << L{"a/b/", "c", "a/b/l -> ../../c"} << QByteArray();
    // Resolving to the root itself is allowed.
    QTest::newRow("to the root") << L{"a/l -> .."} << QByteArray();
    // Links that point at each other do not, on their own, count as leading out.
    QTest::newRow("each other") << L{"x -> y", "y -> x"} << QByteArray();
    QTest::newRow("absolute") << L{"l -> /etc/passwd"} << QByteArray("l");
    QTest::newRow("above the root") << L{"a/l -> ../../x"} << QByteArray("a/l");
    QTest::newRow("empty target") << L{"l -> "} << QByteArray("l");
    // Each alone stays inside; together the second climbs out through the first.
    QTest::newRow("chain") << L{"a/m -> ..", "a/l -> m/.."} << QByteArray("a/l");
    // Order of adding does not save a link whose target passes through a link added later:
    // firstUnsafe judges after every entry is known.
    QTest::newRow("through a later link") << L{"a/l -> m/..", "a/m -> .."} << QByteArray("a/l");
    // Here order matters: a file added under d after d became a link is written through it, but a
    // file added before the link (next row) is fine.
    QTest::newRow("a file written through a link") << L{"d -> sub", "d/evil"} << QByteArray("d/evil");
    QTest::newRow("a file before the link") << L{"d/ok", "d -> sub"} << QByteArray();
}

void TestEntryNames::links()
{
    QFETCH(QList<QByteArray>, entries);
    QFETCH(QByteArray, unsafe);
    EntryNames::LinkCheck check;
    for (const QByteArray& entry : entries) {
        // Rows are split at " -> ": the target starts 4 characters after the arrow, so "l -> "
        // gives an empty target, while a row with no arrow is a plain entry.
        const qsizetype arrow = entry.indexOf(" -> ");
        if (arrow < 0)
            check.addEntry(entry);
        else
            check.addLink(entry.left(arrow), entry.mid(arrow + 4));
    }
    // firstUnsafe gives the name of the first entry that leads out, or an empty array when none
    // does.
    QCOMPARE(check.firstUnsafe(), unsafe);
}

QTEST_GUILESS_MAIN(TestEntryNames)
#include "tst_entrynames.moc"
