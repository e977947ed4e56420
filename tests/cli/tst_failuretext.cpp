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
    void init() { Lifetime::resetForTests(); }
    void shownText_data();
    void shownText();
};

namespace {

Failure withStep(Failure failure, FailureStep step)
{
    failure.step = step;
    return failure;
}

QString text(const char* reason)
{
    return QString::fromLatin1(reason);
}

QString report(const QString& description, const QString& location, int line)
{
    return ErrorReport::text(description, QString::fromLatin1(ErrorReport::kMainPrefix), location, line);
}

} // namespace

void TestFailureText::shownText_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("sentence"); // the console's; empty: the window reports no error
    QTest::addColumn<QString>("report");   // the window's error report; empty: none
    const QString run = QString::fromLatin1(kRunLocation);
    const QString rar2zip = QStringLiteral("Convert.Rar2Zip");

    // The archiver could not start: the system's error, in the report's words where it has its own.
    const Shell32::ChildResult missing = Shell32::RunAndWait(QStringLiteral("/nonexistent/7zzs"), {});
    QTest::newRow("archiver missing, listing")
        << SevenZip::runFailure(missing, {}, FailureStep::ListSource)
        << text(Convert::Reason::kNoArchiver) + QStringLiteral(": No such file or directory")
        << QStringLiteral("File not found while converting an archive.")
        << report(QStringLiteral("File not found"), rar2zip, 108);
    const Shell32::ChildResult refused{.startError = EACCES};
    QTest::newRow("archiver not runnable, passwords")
        << SevenZip::runFailure(refused, {}, FailureStep::FindPasswords)
        << text(Convert::Reason::kNoArchiver) + QStringLiteral(": Permission denied")
        << QStringLiteral("Permission denied while converting an archive.")
        << report(QStringLiteral("Permission denied"), rar2zip, 112);
    const Shell32::ChildResult noProcess{.startError = EAGAIN};
    QTest::newRow("no process, listing")
        << SevenZip::runFailure(noProcess, {}, FailureStep::ListSource)
        << text(Convert::Reason::kNoArchiver) + QStringLiteral(": Resource temporarily unavailable")
        << QStringLiteral("Resource temporarily unavailable while converting an archive.")
        << report(QStringLiteral("Resource temporarily unavailable"), rar2zip, 108);
    // A start that fails while streaming or checking fails the job alone.
    QTest::newRow("archiver missing, streaming")
        << SevenZip::runFailure(missing, {})
        << text(Convert::Reason::kNoArchiver) + QStringLiteral(": No such file or directory") << QString()
        << QString();

    // The archiver's exit code and what its messages say of the archive: the job's reason alone.
    QTest::newRow("exit code 2, CRC")
        << SevenZip::runFailure({.exitCode = SevenZip::kFatal}, "ERROR: CRC Failed : dir/a.txt\n")
        << text(Convert::Reason::kDamaged) + QStringLiteral(": CRC failed in dir/a.txt") << QString() << QString();
    QTest::newRow("exit code 2, ENOSPC")
        << SevenZip::runFailure({.exitCode = SevenZip::kFatal},
                                "ERROR: System ERROR:\nerrno=28 : No space left on device : a.txt\n")
        << text(Convert::Reason::kCannotWriteWork) + QStringLiteral(": No space left on device") << QString()
        << QString();
    QTest::newRow("crashed") << SevenZip::runFailure({.exitCode = -1, .crashed = true}, {})
                             << text(Convert::Reason::kDamaged) << QString() << QString();
    QTest::newRow("stopped") << SevenZip::runFailure({.stopped = true}, {}) << text(Convert::Reason::kStopped)
                             << QString() << QString();

    // errno of a call the job made.
    QTest::newRow("ZIP, ENOSPC") << Failure{text(Convert::Reason::kCannotWriteZip), QStringLiteral("/out/a.zip"), ENOSPC}
                                 << text(Convert::Reason::kCannotWriteZip) + QStringLiteral(": No space left on device")
                                 << QString() << QString();
    QTest::newRow("source, EACCES") << Failure{text(Convert::Reason::kCannotRead), QStringLiteral("/in/a.rar"), EACCES}
                                    << text(Convert::Reason::kCannotRead) + QStringLiteral(": Permission denied")
                                    << QString() << QString();

    // The steps the window reports, with errno or without.
    QTest::newRow("work root, ENOSPC")
        << withStep({QStringLiteral("cannot create the work folder"), QStringLiteral("/tmp"), ENOSPC},
                    FailureStep::CreateWorkRoot)
        << QStringLiteral("cannot create the work folder: No space left on device")
        << QStringLiteral("No space left on device while creating the work folder.")
        << report(QStringLiteral("No space left on device"), run, 124);
    QTest::newRow("work root, EACCES")
        << withStep({QStringLiteral("cannot create the work folder"), QStringLiteral("/tmp"), EACCES},
                    FailureStep::CreateWorkRoot)
        << QStringLiteral("cannot create the work folder: Permission denied")
        << QStringLiteral("Permission denied while creating the work folder.")
        << report(QStringLiteral("Permission denied"), run, 124);
    QTest::newRow("work root, no errno")
        << withStep({QStringLiteral("cannot create the work folder")}, FailureStep::CreateWorkRoot)
        << QStringLiteral("cannot create the work folder") << QStringLiteral("Path not found while creating the work folder.")
        << report(QStringLiteral("Path not found"), run, 124);
    QTemporaryDir dir;
    QFile planted(dir.filePath(EmbeddedArchiver::programName()));
    planted.open(QIODevice::WriteOnly);
    planted.close();
    Failure inTheWay;
    EmbeddedArchiver::writeTo(dir.path(), inTheWay);
    inTheWay.what = text(Convert::Reason::kNoArchiver); // as the run names what its jobs lack
    QTest::newRow("archiver file in the way")
        << withStep(inTheWay, FailureStep::StageArchiver) << text(Convert::Reason::kNoArchiver)
        << QStringLiteral("File already exists while writing the archiver into the work folder.")
        << report(QStringLiteral("File already exists"), run, 122);
    QTest::newRow("archiver, EACCES")
        << withStep({text(Convert::Reason::kNoArchiver), {}, EACCES}, FailureStep::StageArchiver)
        << text(Convert::Reason::kNoArchiver) + QStringLiteral(": Permission denied")
        << QStringLiteral("Permission denied while writing the archiver into the work folder.")
        << report(QStringLiteral("Permission denied"), run, 122);
    QTest::newRow("job's work root not a folder")
        << withStep({text(Convert::Reason::kCannotWriteWork)}, FailureStep::WorkFolder)
        << text(Convert::Reason::kCannotWriteWork) << QStringLiteral("Path not found while converting an archive.")
        << report(QStringLiteral("Path not found"), rar2zip, 102);
    QTest::newRow("pending folder left")
        << withStep({text(Convert::Reason::kCannotWriteZip), QStringLiteral("/out/.pending")}, FailureStep::RemovePending)
        << text(Convert::Reason::kCannotWriteZip) << QStringLiteral("Path/File access error while converting an archive.")
        << report(QStringLiteral("Path/File access error"), rar2zip, 144);
    QTest::newRow("work root left")
        << withStep({QStringLiteral("cannot remove the work folder")}, FailureStep::RemoveWorkRoot)
        << QStringLiteral("cannot remove the work folder") << QStringLiteral("Path/File access error.")
        << report(QStringLiteral("Path/File access error"), run, 252);
}

void TestFailureText::shownText()
{
    QFETCH(Failure, failure);
    QFETCH(QString, reason);
    QFETCH(QString, sentence);
    QFETCH(QString, report);
    QCOMPARE(failure.reason(), reason);

    ConsoleRow row;
    row.outcome.path = QStringLiteral("/in/a.rar");
    row.outcome.reason = failure.reason();
    QCOMPARE(ConsoleRunView::endLine(row), QStringLiteral("skipped /in/a.rar (%1)").arg(reason));

    const std::optional<Prompts::TrappedError> trapped =
        ErrorReport::trapped(failure, QString::fromLatin1(kRunLocation));
    QCOMPARE(trapped.has_value(), !report.isEmpty());
    if (!trapped)
        return;
    QCOMPARE(trapped->report, report);
    QCOMPARE(ConsolePrompts::plainSentence(*trapped), sentence);
}

QTEST_GUILESS_MAIN(TestFailureText)
#include "tst_failuretext.moc"
