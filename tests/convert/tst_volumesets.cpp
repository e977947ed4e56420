/*
 * Tests how volumes of multi-volume RAR sets are recognised and grouped. It covers parsing the
 * external archiver's listing, predicting later volume names and reading each file's own header.
 * It also covers Finder gathering the rows of a job list into one set with its head. Fixtures are
 * written into a temporary folder by RunFixtures::writeSet, which returns one path per volume;
 * files are then removed or swapped to make gaps and look-alikes. Cases that run the archiver skip
 * when TestSupport::archiver() is empty.
 */
#include "RunFixtures.h"
#include "StringJobList.h"
#include "TestSupport.h"
#include "VolumeSets.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace VolumeSets;
using rarfixture::Format;
using RunFixtures::SetFixture;

class TestVolumeSets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listingOfASet_data();
    void listingOfASet();
    void nameSequence_data();
    void nameSequence();
    void headers_data();
    void headers();
    void membersAndHead_data();
    void membersAndHead();
    void eachHeadListedOnce();
    void withoutTheArchiverHeadersDecide();
};

void TestVolumeSets::listingOfASet_data()
{
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<int>("volumeIndex");
    QTest::addColumn<int>("volumes");
    QTest::addColumn<QString>("missing");

    QTest::newRow("complete") << "P.part01.rar" << "" << 0 << 3 << "";
    // With the third volume gone, the listing counts two volumes and names the first absent one.
    QTest::newRow("volume missing") << "P.part01.rar" << "P.part03.rar" << 0 << 2 << "P.part03.rar";
    // Listing from the second of three volumes, the row expects index 1 and 2 volumes, so volumes
    // counts what this listing saw, not the whole set.
    QTest::newRow("later volume") << "P.part02.rar" << "" << 1 << 2 << "";
}

void TestVolumeSets::listingOfASet()
{
    QFETCH(QString, listed);
    QFETCH(QString, removed);
    QFETCH(int, volumeIndex);
    QFETCH(int, volumes);
    QFETCH(QString, missing);

    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver");
    QTemporaryDir dir;
    QCOMPARE(RunFixtures::writeSet(dir.path(), RunFixtures::partSet(QStringLiteral("P"), 3)).size(), 3);
    if (!removed.isEmpty())
        QVERIFY(QFile::remove(dir.filePath(removed)));
    // archiverLister gives a Lister bound to the archiver and folder; calling it lists one
    // archive, and parseListing reads type, volume index, count and any missing volume from its
    // text.
    const ListOutput out = archiverLister(TestSupport::archiver(), dir.path())(dir.filePath(listed));
    const Convert::Listing listing = Convert::parseListing(out.text);
    QCOMPARE(listing.type, QStringLiteral("Rar5"));
    QVERIFY(listing.multivolume);
    QCOMPARE(listing.volumeIndex, volumeIndex);
    QCOMPARE(listing.volumes, volumes);
    QCOMPARE(listing.missingVolume, missing);
}

void TestVolumeSets::nameSequence_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("newNaming");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("name"); // after that many steps

    QTest::newRow("part1") << "x.part1.rar" << true << 1 << "x.part2.rar";
    // The number widens when it must: nine steps from part1 give part10, and 99 steps from part01
    // give part100, while below that part01 keeps two digits.
    QTest::newRow("part1 carries to part10") << "x.part1.rar" << true << 9 << "x.part10.rar";
    QTest::newRow("part01 keeps its width") << "x.part01.rar" << true << 1 << "x.part02.rar";
    QTest::newRow("part99 carries to part100") << "x.part01.rar" << true << 99 << "x.part100.rar";
    QTest::newRow("letter case kept") << "Comic Pack.PART1.RAR" << true << 1 << "Comic Pack.PART2.RAR";
    QTest::newRow("old naming") << "B.rar" << false << 1 << "B.r00";
    // Old naming: step n up to 100 gives r followed by n - 1 in two digits; step 101 moves on to
    // s00, so step 118 gives s17.
    QTest::newRow("old naming, r99") << "B.rar" << false << 100 << "B.r99";
    QTest::newRow("old naming past r99") << "B.rar" << false << 101 << "B.s00";
    QTest::newRow("old naming, 119th volume") << "B.rar" << false << 118 << "B.s17";
    QTest::newRow("old naming counts in its own letters") << "B.RAR" << false << 1 << "B.r00";
    // A new-naming first volume with no number to count continues like old naming: two steps give
    // r00, then r01.
    QTest::newRow("new naming without digits") << "NAME.rar" << true << 2 << "NAME.r01";
    QTest::newRow("new naming counts the last number") << "v2.rar" << true << 1 << "v3.rar";
    // The .exe of a self-extracting first volume is not carried on; later volumes take .rar.
    QTest::newRow("self-extracting first volume") << "x.part1.exe" << true << 1 << "x.part2.rar";
}

void TestVolumeSets::nameSequence()
{
    QFETCH(QString, first);
    QFETCH(bool, newNaming);
    QFETCH(int, steps);
    QFETCH(QString, name);
    NameSequence names(first, newNaming);
    QString next;
    // Only the name after the last step is compared; every row takes at least one step.
    for (int i = 0; i < steps; ++i)
        next = names.next();
    QCOMPARE(next, name);
}

void TestVolumeSets::headers_data()
{
    QTest::addColumn<SetFixture>("set");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("format"); // Header::Format
    QTest::addColumn<bool>("volume");
    QTest::addColumn<int>("position"); // Header::Position
    // -1 where the row expects the header to give no volume number.
    QTest::addColumn<qint64>("number");
    QTest::addColumn<bool>("newNaming");

    using P = Header::Position;
    const int rar4 = int(Header::Format::Rar4);
    const int rar5 = int(Header::Format::Rar5);
    QTest::newRow("RAR5 archive") << RunFixtures::single(QStringLiteral("a")) << 0 << rar5 << false << int(P::First)
                                  << qint64(0) << true;
    QTest::newRow("RAR5 first volume") << RunFixtures::partSet(QStringLiteral("p"), 3) << 0 << rar5 << true
                                       << int(P::First) << qint64(0) << true;
    QTest::newRow("RAR5 third volume") << RunFixtures::partSet(QStringLiteral("p"), 3) << 2 << rar5 << true
                                       << int(P::Later) << qint64(2) << true;
    QTest::newRow("RAR4 archive") << RunFixtures::single(QStringLiteral("a"), Format::Rar4) << 0 << rar4 << false
                                  << int(P::Unknown) << qint64(-1) << false;
    QTest::newRow("RAR4 first volume") << RunFixtures::partSet(QStringLiteral("p"), 2, 2, Format::Rar4) << 0 << rar4
                                       << true << int(P::First) << qint64(0) << true;
    // Of the RAR4 rows only the first volume carries number 0; later volumes expect -1, and with
    // old naming the position stays Unknown as well.
    QTest::newRow("RAR4 later volume") << RunFixtures::partSet(QStringLiteral("p"), 2, 2, Format::Rar4) << 1 << rar4
                                       << true << int(P::Later) << qint64(-1) << true;
    QTest::newRow("RAR4 later volume, old naming")
        << RunFixtures::oldSet(QStringLiteral("o"), 2) << 1 << rar4 << true << int(P::Unknown) << qint64(-1) << false;
}

void TestVolumeSets::headers()
{
    QFETCH(SetFixture, set);
    QFETCH(int, index);
    QFETCH(int, format);
    QFETCH(bool, volume);
    QFETCH(int, position);
    QFETCH(qint64, number);
    QFETCH(bool, newNaming);

    QTemporaryDir dir;
    const QStringList written = RunFixtures::writeSet(dir.path(), set);
    QCOMPARE(written.size(), set.volumes);
    const Header h = readHeader(written.at(index));
    QCOMPARE(int(h.format), format);
    QCOMPARE(h.volume, volume);
    if (volume) {
        QCOMPARE(int(h.position), position);
        QCOMPARE(h.number, number);
    }
    QCOMPARE(h.newNaming, newNaming);
    QVERIFY(!h.hiddenHeaders);

    // Besides the fixture, a short file that begins with Rar! but holds no archive, and a path
    // that does not exist, must both read as Format::None.
    QFile text(dir.filePath(QStringLiteral("notes.rar")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("Rar! but no archive");
    text.close();
    QCOMPARE(int(readHeader(text.fileName()).format), int(Header::Format::None));
    QCOMPARE(int(readHeader(dir.filePath(QStringLiteral("missing.rar"))).format), int(Header::Format::None));
}

void TestVolumeSets::membersAndHead_data()
{
    QTest::addColumn<QList<SetFixture>>("sets");
    QTest::addColumn<QStringList>("removed");
    // File names appended in this order to the job list; start and members count its rows from 1.
    QTest::addColumn<QStringList>("jobs");
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("members");
    QTest::addColumn<QString>("head"); // file name, empty for none
    QTest::addColumn<bool>("complete");

    using RunFixtures::oldSet;
    using RunFixtures::partSet;
    using RunFixtures::single;
    const SetFixture p = partSet(QStringLiteral("P"), 3);
    QTest::newRow("plain archive") << QList<SetFixture>{single(QStringLiteral("a"))} << QStringList()
                                   << QStringList{"a.rar"} << 1 << QList<int>{} << "" << false;
    // Rows 1 and 3 are P's, so members is {1, 3}; x.rar at row 2 is another archive.
    QTest::newRow("parts out of order") << QList<SetFixture>{p, single(QStringLiteral("x"))} << QStringList()
                                        << QStringList{"P.part03.rar", "x.rar", "P.part01.rar"} << 1 << QList<int>{1, 3}
                                        << "P.part01.rar" << true;
    // The head need not be a row: it is found on disk, and members still counts only the two
    // listed volumes.
    QTest::newRow("head only on disk") << QList<SetFixture>{p} << QStringList()
                                       << QStringList{"P.part02.rar", "P.part03.rar"} << 2 << QList<int>{1, 2}
                                       << "P.part01.rar" << true;
    // With no first volume on disk there is no head, and members holds just the start row.
    QTest::newRow("no first volume") << QList<SetFixture>{p} << QStringList{"P.part01.rar"}
                                     << QStringList{"P.part02.rar", "P.part03.rar"} << 1 << QList<int>{1} << ""
                                     << false;
    // A volume past the missing one is still the set's: its row points to the set's, which names the gap.
    QTest::newRow("middle volume missing")
        << QList<SetFixture>{partSet(QStringLiteral("P"), 4)} << QStringList{"P.part03.rar"}
        << QStringList{"P.part04.rar", "P.part01.rar", "P.part02.rar"} << 2 << QList<int>{1, 2, 3} << "P.part01.rar"
        << false;
    QTest::newRow("after the gap") << QList<SetFixture>{partSet(QStringLiteral("P"), 4)} << QStringList{"P.part03.rar"}
                                   << QStringList{"P.part04.rar", "P.part01.rar", "P.part02.rar"} << 1
                                   << QList<int>{1, 2, 3} << "P.part01.rar" << false;
    // With parts 2 and 3 gone, part 4 still joins, and missing names P.part02.rar, the first gap.
    QTest::newRow("two missing, one after")
        << QList<SetFixture>{partSet(QStringLiteral("P"), 5)} << QStringList{"P.part02.rar", "P.part03.rar"}
        << QStringList{"P.part01.rar", "P.part04.rar", "P.part05.rar"} << 3 << QList<int>{1, 2, 3} << "P.part01.rar"
        << false;
    // archive2.rar looks like a later volume of archive but is an archive of its own, so only rows
    // 2 and 3 belong to the old-naming set.
    QTest::newRow("old naming beside a look-alike")
        << QList<SetFixture>{oldSet(QStringLiteral("archive"), 2), single(QStringLiteral("archive2"))} << QStringList()
        << QStringList{"archive2.rar", "archive.rar", "archive.r00"} << 2 << QList<int>{2, 3} << "archive.rar" << true;
    QTest::newRow("old naming, head only on disk")
        << QList<SetFixture>{oldSet(QStringLiteral("archive"), 3)} << QStringList() << QStringList{"archive.r01"} << 1
        << QList<int>{1} << "archive.rar" << true;
    // Neither plain archive is taken for a volume of the other, and a plain archive gets no
    // members at all.
    QTest::newRow("department12 and demo")
        << QList<SetFixture>{single(QStringLiteral("department12")), single(QStringLiteral("demo"))} << QStringList()
        << QStringList{"department12.rar", "demo.rar"} << 1 << QList<int>{} << "" << false;
    // Names match only in their exact letter case, so p.PART02.rar is not taken as P.part02.rar
    // and only row 2 joins, while the set on disk stays whole.
    QTest::newRow("a name in another letter case is another file")
        << QList<SetFixture>{p} << QStringList() << QStringList{"p.PART02.rar", "P.part03.rar"} << 2 << QList<int>{2}
        << "P.part01.rar" << true;
    // The sets a.part1/a.part2 and a.part01/a.part02 share a base name but not a number width;
    // from row 3, a.part01's set takes rows 2 and 3 only.
    QTest::newRow("part1 is not part01") << QList<SetFixture>{partSet(QStringLiteral("a"), 2, 1),
                                                              partSet(QStringLiteral("a"), 2, 2)}
                                         << QStringList()
                                         << QStringList{"a.part1.rar", "a.part01.rar", "a.part02.rar", "a.part2.rar"}
                                         << 3 << QList<int>{2, 3} << "a.part01.rar" << true;
}

void TestVolumeSets::membersAndHead()
{
    QFETCH(QList<SetFixture>, sets);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, jobs);
    QFETCH(int, start);
    QFETCH(QList<int>, members);
    QFETCH(QString, head);
    QFETCH(bool, complete);

    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver");
    QTemporaryDir dir;
    for (const SetFixture& set : sets)
        QCOMPARE(RunFixtures::writeSet(dir.path(), set).size(), set.volumes);
    for (const QString& name : removed)
        QVERIFY(QFile::remove(dir.filePath(name)));
    StringJobList list;
    for (const QString& name : jobs)
        list.append(dir.filePath(name));
    Finder finder(archiverLister(TestSupport::archiver(), dir.path()));
    // gather takes the list, the row to start from and the row count, and returns the member rows,
    // head path, completeness and first missing volume.
    const Plan plan = finder.gather(list, start, list.count());
    QCOMPARE(plan.members, members);
    QCOMPARE(plan.head, head.isEmpty() ? QString() : dir.filePath(head));
    if (!head.isEmpty())
        QCOMPARE(plan.complete, complete);
    // The first volume the set lacks, by name, when it lacks one.
    if (!head.isEmpty() && !complete && !removed.isEmpty())
        QCOMPARE(plan.missing, removed.first());
}

void TestVolumeSets::eachHeadListedOnce()
{
    if (TestSupport::archiver().isEmpty())
        QSKIP("no archiver");
    QTemporaryDir dir;
    const QList<SetFixture> sets{RunFixtures::partSet(QStringLiteral("P"), 3),
                                 RunFixtures::oldSet(QStringLiteral("B"), 3), RunFixtures::single(QStringLiteral("s"))};
    StringJobList list;
    for (const SetFixture& set : sets) {
        for (const QString& path : RunFixtures::writeSet(dir.path(), set))
            list.append(path);
    }
    // The same file as row 2, spelt with ./, as an eighth row; it must still join P's set.
    list.append(dir.filePath(QStringLiteral("./P.part02.rar")));
    QStringList listed;
    const Lister archiver = archiverLister(TestSupport::archiver(), dir.path());
    // The wrapper records every archive Finder asks the archiver about, so listings can be counted
    // across all gathers.
    Finder finder([&](const QString& archive) {
        listed << QFileInfo(archive).fileName();
        return archiver(archive);
    });
    // Every row asks, as when every volume is converted on its own.
    QList<QList<int>> members;
    // Runs from the last row back to the first and prepends, so members[i] belongs to row i + 1.
    for (int row = list.count(); row >= 1; --row)
        members.prepend(finder.gather(list, row, list.count()).members);
    listed.sort();
    // Across eight gathers only the two set heads are listed, each once, and the single archive
    // s.rar is never listed.
    QCOMPARE(listed, (QStringList{QStringLiteral("B.rar"), QStringLiteral("P.part01.rar")}));
    const QList<int> p{1, 2, 3, 8};
    const QList<int> b{4, 5, 6};
    // Rows 1 to 3 and the ./ spelling at row 8 are P's, rows 4 to 6 are B's, and the single
    // archive at row 7 has none.
    QCOMPARE(members, (QList<QList<int>>{p, p, p, b, b, b, {}, p}));
}

void TestVolumeSets::withoutTheArchiverHeadersDecide()
{
    // When the archiver cannot list the first volume (its names are encrypted, say), each volume's own
    // headers must agree with its place in the set.
    QTemporaryDir dir;
    const QStringList p = RunFixtures::writeSet(dir.path(), RunFixtures::partSet(QStringLiteral("P"), 3));
    const QStringList q = RunFixtures::writeSet(dir.path(), RunFixtures::partSet(QStringLiteral("Q"), 4));
    // A volume of another set, named as P's third.
    QVERIFY(QFile::remove(p.at(2)));
    // Q's fourth volume now sits under P's third name.
    QVERIFY(QFile::copy(q.at(3), p.at(2)));
    const StringJobList list(p);
    // This lister gives an empty ListOutput for every archive, so only headers can place each
    // volume.
    Finder finder([](const QString&) { return ListOutput{}; });
    const Plan plan = finder.gather(list, 1, list.count());
    // The volume at row 3 carries another set's place in its header, so only rows 1 and 2 join.
    QCOMPARE(plan.members, (QList<int>{1, 2}));
    QCOMPARE(plan.head, p.at(0));
    // Gathering from the swapped-in volume itself finds no head.
    QCOMPARE(finder.gather(list, 3, list.count()).head, QString());
}

QTEST_GUILESS_MAIN(TestVolumeSets)
#include "tst_volumesets.moc"
