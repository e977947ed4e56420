// The console's ending: the counts after "Done." (a set is one job), what the run's report adds, the words of
// a stopped run, and the exit status each gives.
#include "Console.h"
#include "ConsoleEnding.h"
#include "ExitStatus.h"

#include <QTest>

#include <cstdio>

// Registers ConsoleRow as a metatype so that counts_data can keep a QList<ConsoleRow> in a test
// column.
Q_DECLARE_METATYPE(ConsoleRow)

namespace {

// Builds one row that has already ended, numbered the same in its outcome and in runRow.
// zipOrReason becomes the ZIP path when JobEnds::hasZip says the end leaves a ZIP, and the reason
// otherwise. For example, Skipped with "damaged or incomplete" sets only reason.
ConsoleRow rowOf(int row, const QString& path, JobEnd end, const QString& zipOrReason = {})
{
    ConsoleRow r;
    r.outcome.row = row;
    r.outcome.path = path;
    r.outcome.end = end;
    r.runRow = row;
    r.ended = true;
    if (JobEnds::hasZip(end))
        r.outcome.zipPath = zipOrReason;
    else
        r.outcome.reason = zipOrReason;
    // A lone archive is its own only source; setRows widens this to both volumes.
    r.outcome.sources = {path};
    return r;
}

// A set of two volumes converted into one ZIP, and its later volume's row.
QList<ConsoleRow> setRows(int first)
{
    // Both volumes end Converted into the same /out/s.zip and share one source list. The "a set is
    // one job" row expects these two rows to count as a single conversion.
    QList<ConsoleRow> rows{rowOf(first, QStringLiteral("/in/s.part1.rar"), JobEnd::Converted, "/out/s.zip"),
                           rowOf(first + 1, QStringLiteral("/in/s.part2.rar"), JobEnd::Converted, "/out/s.zip")};
    for (ConsoleRow& row : rows)
        row.outcome.sources = {QStringLiteral("/in/s.part1.rar"), QStringLiteral("/in/s.part2.rar")};
    return rows;
}

// Flushing first moves anything still buffered into the file, and rewinding lets the 4096-byte
// reads start at byte 0. The loop ends when fread returns 0, at the end of the file or on an
// error.
QByteArray readAll(FILE* stream)
{
    std::fflush(stream);
    std::rewind(stream);
    QByteArray bytes;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        bytes.append(buffer, qsizetype(n));
    return bytes;
}

// What one ending produced: its exit status (-1 until the ending runs) and the bytes written to
// each stream.
struct Said
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs an ending against a Console whose two streams are temporary files, then reads both files
// back.
template <typename End> Said say(End end)
{
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    Said said;
    {
        // The Console lives in its own scope, so it is gone before the files are read back.
        Console console(out, err, false);
        said.status = end(console);
    }
    said.out = readAll(out);
    said.err = readAll(err);
    // Closing a std::tmpfile stream also removes the file.
    std::fclose(out);
    std::fclose(err);
    return said;
}

} // namespace

class TestConsoleEnding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void counts_data();
    void counts();
    void doneSaysWhatTheReportHolds();
    void quietSaysOnlyTheSkipped();
    void stoppedSaysEveryRow();
};

void TestConsoleEnding::counts_data()
{
    QTest::addColumn<QList<ConsoleRow>>("rows");
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("failed");

    // Stopped is counted with Skipped, so four rows give "2 skipped". The skip and the stop make
    // the run count as failed.
    QTest::newRow("every way a job ends")
        << QList<ConsoleRow>{rowOf(1, "/in/a.rar", JobEnd::Converted, "/out/a.zip"),
                             rowOf(2, "/in/b.rar", JobEnd::AlreadyConverted, "/out/b.zip"),
                             rowOf(3, "/in/c.rar", JobEnd::Skipped, "damaged or incomplete"),
                             rowOf(4, "/in/d.rar", JobEnd::Stopped, "stopped")}
        << false << "1 converted, 1 already converted, 2 skipped." << true;
    QTest::newRow("a set is one job") << setRows(1) << false << "1 converted, 0 already converted, 0 skipped." << false;
    QList<ConsoleRow> covered{rowOf(1, "/in/s.part1.rar", JobEnd::Converted, "/out/s.zip"),
                              rowOf(2, "/in/s.part2.rar", JobEnd::Skipped, "later volume of a set")};
    // Marking the second volume as covered moves it from "skipped" to "later volume left to its
    // set". With that, failed stays false.
    covered[1].outcome.coveredBySet = true;
    QTest::newRow("a later volume left to its set") << covered << false
                                                    << "1 converted, 0 already converted, 0 skipped, 1 later volume "
                                                       "left to its set."
                                                    << false;
    QTest::newRow("a dry run") << QList<ConsoleRow>{rowOf(1, "/in/a.rar", JobEnd::WouldConvert, "/out/a.zip")} << true
                               << "1 would convert, 0 already converted, 0 skipped." << false;
    // The counts are clean, but a source that was asked to go to the trash and was kept still
    // makes failed true.
    ConsoleRow kept = rowOf(1, "/in/a.rar", JobEnd::Converted, "/out/a.zip");
    kept.outcome.trash.asked = true;
    kept.outcome.trash.kept = {QStringLiteral("/in/a.rar")};
    QTest::newRow("a source that stayed out of the trash")
        << QList<ConsoleRow>{kept} << false << "1 converted, 0 already converted, 0 skipped." << true;
}

void TestConsoleEnding::counts()
{
    QFETCH(QList<ConsoleRow>, rows);
    QFETCH(bool, dryRun);
    QFETCH(QString, line);
    QFETCH(bool, failed);

    // The counts line and the failed flag both come from the one Summary, so the two checks must
    // agree on the same rows.
    const ConsoleEnding::Summary summary = ConsoleEnding::summarize(rows);
    QCOMPARE(ConsoleEnding::countsLine(summary, dryRun), line);
    QCOMPARE(summary.failed, failed);
}

void TestConsoleEnding::doneSaysWhatTheReportHolds()
{
    QList<ConsoleRow> rows{rowOf(1, "/in/a.rar", JobEnd::Converted, "/out/a.zip"),
                           rowOf(2, "/in/b.rar", JobEnd::Skipped, "wrong password")};
    rows[0].outcome.trash.asked = true;
    rows[0].outcome.trash.moved = {QStringLiteral("/in/a.rar")};
    RunReport report;
    report.leftOut = {QStringLiteral("/in/a.rar: fifo (FIFO)")};
    report.notes = {QStringLiteral("/in/a.rar: comment not kept")};
    report.encryptedNamesShown = true;
    report.keepEncryption = false;
    ConsoleEnding::Afterword afterword;
    afterword.trashSources = true;
    afterword.outputFolder = QStringLiteral("/out");

    // Everything here goes to out, in this order: the counts, the trash line, the output folder,
    // the skipped list, the left-out entries, the notes, and the line about decrypted names.
    const Said said =
        say([&](Console& console) { return ConsoleEnding::done(console, report, rows, afterword, false, false); });
    // One skipped archive gives kSomeSkipped even though the other archive converted.
    QCOMPARE(said.status, CommandLine::kSomeSkipped);
    QCOMPARE(said.err, QByteArray());
    QCOMPARE(QString::fromUtf8(said.out), QStringLiteral("Done.\n"
                                                         "1 converted, 0 already converted, 1 skipped.\n"
                                                         "1 source file moved to the trash.\n"
                                                         "ZIPs in: /out\n"
                                                         "The following files were skipped:\n"
                                                         "/in/b.rar (wrong password)\n"
                                                         "These entries were left out, since a ZIP cannot hold them:\n"
                                                         "/in/a.rar: fifo (FIFO)\n") +
                                              QLatin1String(ConversionRun::kNotesHeading) +
                                              QStringLiteral("\n/in/a.rar: comment not kept\n") +
                                              QLatin1String(ConversionRun::kNamesDecrypted) + QLatin1Char('\n'));
}

void TestConsoleEnding::quietSaysOnlyTheSkipped()
{
    const QList<ConsoleRow> rows{rowOf(1, "/in/a.rar", JobEnd::Converted, "/out/a.zip"),
                                 rowOf(2, "/in/b.rar", JobEnd::Skipped, "password too long for an encrypted ZIP")};
    // With the fifth argument true, out stays empty. Only the skipped list goes to err, followed
    // by the hint that this reason carries.
    const Said said =
        say([&](Console& console) { return ConsoleEnding::done(console, RunReport{}, rows, {}, true, false); });
    QCOMPARE(said.status, CommandLine::kSomeSkipped);
    QCOMPARE(said.out, QByteArray());
    QCOMPARE(said.err, QByteArray("The following files were skipped:\n"
                                  "/in/b.rar (password too long for an encrypted ZIP)\n"
                                  "A ZIP's password can be 99 bytes at most; --decrypt writes those ZIPs without "
                                  "encryption.\n"));

    // Nothing failed: nothing said, and all is well.
    const Said clean = say(
        [&](Console& console) { return ConsoleEnding::done(console, RunReport{}, rows.mid(0, 1), {}, true, false); });
    QCOMPARE(clean.status, CommandLine::kAllConverted);
    QCOMPARE(clean.err, QByteArray());
}

void TestConsoleEnding::stoppedSaysEveryRow()
{
    const QList<ConsoleRow> rows{rowOf(1, "/in/a.rar", JobEnd::Converted, "/out/a.zip"),
                                 rowOf(2, "/in/b.rar", JobEnd::Stopped, "stopped")};
    // Signal 15 is named SIGTERM in the message and added to kSignalBase for the exit status. Each
    // row is listed under Converted or Not converted, and all of it goes to err.
    const Said said = say([&](Console& console) { return ConsoleEnding::stopped(console, rows, 15); });
    QCOMPARE(said.status, CommandLine::kSignalBase + 15);
    QCOMPARE(said.out, QByteArray());
    QCOMPARE(said.err, QByteArray("ferrowick-convert: stopped by SIGTERM; 1 of 2 converted.\n"
                                  "Converted:\n/in/a.rar -> /out/a.zip\n"
                                  "Not converted:\n/in/b.rar (stopped)\n"));
}

QTEST_GUILESS_MAIN(TestConsoleEnding)
#include "tst_consoleending.moc"
