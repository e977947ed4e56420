/*
 * Turns Failure values into the text each view shows and checks every string exactly. Each data
 * row builds a Failure in one of three ways: from SevenZip::runFailure over a child's result and
 * messages, from a brace list of what, path and errno, or by staging the archiver over a planted
 * file. It may also give that Failure a FailureStep. shownText then checks Failure::reason and the
 * console's end line built from it. Through ErrorReport::trapped it also checks whether the window
 * reports the failure at all, and if so with which report and console sentence.
 */
#include "ConsolePrompts.h"
#include "ConsoleRunView.h"
#include "Convert.h"
#include "EmbeddedArchiver.h"
#include "ErrorReport.h"
#include "Failure.h"
#include "Lifetime.h"
#include "SevenZipDialect.h"
#include "Shell32.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

// From the call that failed to the text each view shows: the job's line on the console (with the reason the
// run lists), the console's sentence for an error the window reports, and the window's error report.
class TestFailureText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls init before each test function, so every shownText run starts after
    // Lifetime::resetForTests.
    void init() { Lifetime::resetForTests(); }
    void shownText_data();
    void shownText();
};

namespace {

// Takes the failure by value and sets its step, so a row can give a brace-built Failure a step in
// one expression.
Failure withStep(Failure failure, FailureStep step)
{
    failure.step = step;
    return failure;
}

QString text(const char* reason)
{
    return QString::fromLatin1(reason);
}

// Builds the window's report with the main prefix, so rows give only the description, the
// procedure and the line number that step's report carries.
QString report(const QString& description, const QString& location, int line)
{
    return ErrorReport::text(description, QString::fromLatin1(ErrorReport::kMainPrefix), location, line);
}

// Appends one data row; a sentence and report left empty mean ErrorReport::trapped must return
// nothing for this failure.
void row(const char* name, const Failure& failure, const QString& reason, const QString& sentence = {},
         const QString& report = {})
{
    QTest::newRow(name) << failure << reason << sentence << report;
}

} // namespace

void TestFailureText::shownText_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("sentence"); // the console's; empty: the window reports no error
    QTest::addColumn<QString>("report");   // the window's error report; empty: none
    // Reports for listing, password search, the job's work folder and the pending folder name
    // rar2zip, while those for the work root and for staging the archiver name run, even though
    // shownText always passes kRunLocation to ErrorReport::trapped.
    const QString run = QString::fromLatin1(kRunLocation);
    const QString rar2zip = QStringLiteral("Convert.Rar2Zip");
    const QString noArchiver = text(Convert::Reason::kNoArchiver);

    // The archiver could not start: the system's error, in the report's words where it has its own.
    const Shell32::ChildResult missing = Shell32::RunAndWait(QStringLiteral("/nonexistent/7zzs"), {});
    // missing comes from really starting a path that does not exist, so the ChildResult holds what
    // the system gave rather than a chosen errno; the reason appends that error's text to
    // kNoArchiver.
    row("archiver missing, listing", SevenZip::runFailure(missing, {}, FailureStep::ListSource),
        noArchiver + QStringLiteral(": No such file or directory"),
        QStringLiteral("File not found while converting an archive."),
        report(QStringLiteral("File not found"), rar2zip, 108));
    // Only startError is set; the other ChildResult fields keep their defaults, and the sentence
    // repeats the error's words followed by the job's activity.
    row("archiver not runnable, passwords",
        SevenZip::runFailure({.startError = EACCES}, {}, FailureStep::FindPasswords),
        noArchiver + QStringLiteral(": Permission denied"),
        QStringLiteral("Permission denied while converting an archive."),
        report(QStringLiteral("Permission denied"), rar2zip, 112));
    row("no process, listing", SevenZip::runFailure({.startError = EAGAIN}, {}, FailureStep::ListSource),
        noArchiver + QStringLiteral(": Resource temporarily unavailable"),
        QStringLiteral("Resource temporarily unavailable while converting an archive."),
        report(QStringLiteral("Resource temporarily unavailable"), rar2zip, 108));
    // A start that fails while streaming or checking fails the job alone.
    row("archiver missing, streaming", SevenZip::runFailure(missing, {}),
        noArchiver + QStringLiteral(": No such file or directory"));

    // The archiver's exit code and what its messages say of the archive: the job's reason alone.
    row("exit code 2, CRC", SevenZip::runFailure({.exitCode = SevenZip::kFatal}, "ERROR: CRC Failed : dir/a.txt\n"),
        text(Convert::Reason::kDamaged) + QStringLiteral(": CRC failed in dir/a.txt"));
    // The reason comes from the archiver's messages: a system error named there gives
    // kCannotWriteWork with that error's text, while a CRC line, as in the row above, gives
    // kDamaged followed by "CRC failed in" and the file named.
    row("exit code 2, ENOSPC",
        SevenZip::runFailure({.exitCode = SevenZip::kFatal},
                             "ERROR: System ERROR:\nerrno=28 : No space left on device : a.txt\n"),
        text(Convert::Reason::kCannotWriteWork) + QStringLiteral(": No space left on device"));
    // A crash carries no message, so the reason is kDamaged with nothing appended.
    row("crashed", SevenZip::runFailure({.exitCode = -1, .crashed = true}, {}), text(Convert::Reason::kDamaged));
    row("stopped", SevenZip::runFailure({.stopped = true}, {}), text(Convert::Reason::kStopped));

    // errno of a call the job made.
    row("ZIP, ENOSPC", {text(Convert::Reason::kCannotWriteZip), QStringLiteral("/out/a.zip"), ENOSPC},
        text(Convert::Reason::kCannotWriteZip) + QStringLiteral(": No space left on device"));
    // The path in the brace list never shows in the reason, only the reason text and the errno's
    // description joined by ": ".
    row("source, EACCES", {text(Convert::Reason::kCannotRead), QStringLiteral("/in/a.rar"), EACCES},
        text(Convert::Reason::kCannotRead) + QStringLiteral(": Permission denied"));

    // The steps the window reports, with errno or without.
    const QString noRoot = QStringLiteral("cannot create the work folder");
    // For steps the window reports, the console sentence is the report's description followed by
    // the step's activity, e.g. "No space left on device" + " while creating the work folder.".
    row("work root, ENOSPC", withStep({noRoot, QStringLiteral("/tmp"), ENOSPC}, FailureStep::CreateWorkRoot),
        noRoot + QStringLiteral(": No space left on device"),
        QStringLiteral("No space left on device while creating the work folder."),
        report(QStringLiteral("No space left on device"), run, 124));
    row("work root, EACCES", withStep({noRoot, QStringLiteral("/tmp"), EACCES}, FailureStep::CreateWorkRoot),
        noRoot + QStringLiteral(": Permission denied"),
        QStringLiteral("Permission denied while creating the work folder."),
        report(QStringLiteral("Permission denied"), run, 124));
    // Without an errno the reason is the bare text, yet the window still reports, with Path not
    // found.
    row("work root, no errno", withStep({noRoot}, FailureStep::CreateWorkRoot), noRoot,
        QStringLiteral("Path not found while creating the work folder."),
        report(QStringLiteral("Path not found"), run, 124));
    // Plants an empty file under the archiver's program name so EmbeddedArchiver::writeTo finds
    // its target taken and fills inTheWay.
    QTemporaryDir dir;
    QFile planted(dir.filePath(EmbeddedArchiver::programName()));
    planted.open(QIODevice::WriteOnly);
    planted.close();
    Failure inTheWay;
    EmbeddedArchiver::writeTo(dir.path(), inTheWay);
    inTheWay.what = noArchiver; // as the run names what its jobs lack
    // The expected reason carries no system text, while the report reads File already exists.
    row("archiver file in the way", withStep(inTheWay, FailureStep::StageArchiver), noArchiver,
        QStringLiteral("File already exists while writing the archiver into the work folder."),
        report(QStringLiteral("File already exists"), run, 122));
    row("archiver, EACCES", withStep({noArchiver, {}, EACCES}, FailureStep::StageArchiver),
        noArchiver + QStringLiteral(": Permission denied"),
        QStringLiteral("Permission denied while writing the archiver into the work folder."),
        report(QStringLiteral("Permission denied"), run, 122));
    // WorkFolder is reported under rar2zip with Path not found even though the Failure holds no
    // errno.
    row("job's work root not a folder", withStep({text(Convert::Reason::kCannotWriteWork)}, FailureStep::WorkFolder),
        text(Convert::Reason::kCannotWriteWork), QStringLiteral("Path not found while converting an archive."),
        report(QStringLiteral("Path not found"), rar2zip, 102));
    row("pending folder left",
        withStep({text(Convert::Reason::kCannotWriteZip), QStringLiteral("/out/.pending")}, FailureStep::RemovePending),
        text(Convert::Reason::kCannotWriteZip), QStringLiteral("Path/File access error while converting an archive."),
        report(QStringLiteral("Path/File access error"), rar2zip, 144));
    const QString rootLeft = QStringLiteral("cannot remove the work folder");
    // RemoveWorkRoot's sentence has no activity clause: the description alone ends with a full
    // stop.
    row("work root left", withStep({rootLeft}, FailureStep::RemoveWorkRoot), rootLeft,
        QStringLiteral("Path/File access error."), report(QStringLiteral("Path/File access error"), run, 252));
}

void TestFailureText::shownText()
{
    QFETCH(Failure, failure);
    QFETCH(QString, reason);
    QFETCH(QString, sentence);
    QFETCH(QString, report);
    // The job's reason is checked first, from Failure::reason alone without any view.
    QCOMPARE(failure.reason(), reason);

    // The console's end line wraps the reason as "skipped <path> (<reason>)"; the path is fixed
    // here, so only the reason varies between rows.
    ConsoleRow row;
    row.outcome.path = QStringLiteral("/in/a.rar");
    row.outcome.reason = failure.reason();
    QCOMPARE(ConsoleRunView::endLine(row), QStringLiteral("skipped /in/a.rar (%1)").arg(reason));

    const std::optional<Prompts::TrappedError> trapped =
        ErrorReport::trapped(failure, QString::fromLatin1(kRunLocation));
    // trapped is empty exactly when the row gives no report, and then there is no sentence to
    // check.
    QCOMPARE(trapped.has_value(), !report.isEmpty());
    if (!trapped)
        return;
    QCOMPARE(trapped->report, report);
    // The console's sentence is built from the trapped error, not from the Failure, so it is
    // checked only when the window reports.
    QCOMPARE(ConsolePrompts::plainSentence(*trapped), sentence);
}

QTEST_GUILESS_MAIN(TestFailureText)
#include "tst_failuretext.moc"
