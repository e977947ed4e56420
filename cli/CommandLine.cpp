#include "CommandLine.h"

#include "AppInfo.h"
#include "ArchiveScan.h"
#include "ArchiveSignature.h"
#include "Console.h"
#include "ConsolePrompts.h"
#include "ConsoleText.h"
#include "Convert.h"
#include "FolderTree.h"
#include "FolderWalk.h"
#include "Lifetime.h"
#include "Main.h"
#include "ParallelJobs.h"
#include "RawNames.h"
#include "RunWorker.h"
#include "StopSignals.h"
#include "StoppableIo.h"
#include "StringJobList.h"
#include "UnnamedArchives.h"
#include "VolumeSets.h"

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace CommandLine {

namespace {

constexpr auto kProgram = "ferrowick-convert";

struct Options
{
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this text.")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Show the version.")};
    QCommandLineOption output{{QStringLiteral("o"), QStringLiteral("output")},
                              QStringLiteral("Write every ZIP into DIR (default: beside each source); an archive "
                                             "found in a folder goes as deep below DIR as it lies below that "
                                             "folder, and the folders are made as needed."),
                              QStringLiteral("DIR")};
    QCommandLineOption eachVolume{{QStringLiteral("e"), QStringLiteral("each-volume")},
                                  QStringLiteral("Convert every volume of a set on its own.")};
    QCommandLineOption quiet{{QStringLiteral("q"), QStringLiteral("quiet")}, QStringLiteral("Print errors only.")};
    QCommandLineOption verbose{{QStringLiteral("v"), QStringLiteral("verbose")},
                               QStringLiteral("Print one line per job as it ends, with sizes and time.")};
    QCommandLineOption report{QStringLiteral("report"),
                              QStringLiteral("Write a JSON Lines report, one object per job, into FILE (a new "
                                             "file) or, for -, onto standard output."),
                              QStringLiteral("FILE")};
    QCommandLineOption trashSources{QStringLiteral("trash-sources"),
                                    QStringLiteral("Move the source archives of every converted job (all volumes "
                                                   "of a set) to the trash once the ZIP has passed its check.")};
    QCommandLineOption jobs{{QStringLiteral("j"), QStringLiteral("jobs")},
                            QStringLiteral("Convert up to N jobs at once, as many as the open-file and process "
                                           "limits allow (default: the cores the packer leaves free, at least 1)."),
                            QStringLiteral("N")};
    QCommandLineOption comicExtension{QStringLiteral("comic-extension"),
                                      QStringLiteral("Take .cbr and .cbz files too (a .cbz only when it is really a "
                                                     "RAR or 7z archive), and name their ZIPs .cbz. A ZIP named "
                                                     "on the command line is then skipped as already a ZIP.")};
    QCommandLineOption allArchives{QStringLiteral("all-archives"),
                                   QStringLiteral("Take every file of a folder's tree that is an archive by its "
                                                  "content, whatever its name (.7z, .tar.gz, .cbr, ...); ZIPs are "
                                                  "left alone.")};
    QCommandLineOption passwordFile{QStringLiteral("password-file"),
                                    QStringLiteral("Try the passwords in FILE on encrypted archives, in the "
                                                   "file's order: one a line (LF or CRLF), read as UTF-8, every "
                                                   "character but the line end part of the password (spaces "
                                                   "too); empty lines and a leading byte order mark are "
                                                   "skipped. Without it, ask on the terminal when there is "
                                                   "one, one archive at a time."),
                                    QStringLiteral("FILE")};
    QCommandLineOption decrypt{QStringLiteral("decrypt"),
                               QStringLiteral("Write the ZIP of an encrypted archive without encryption.")};
    QCommandLineOption dryRun{{QStringLiteral("n"), QStringLiteral("dry-run")},
                              QStringLiteral("Say what each job would become (its ZIP's name, already converted, "
                                             "or why it would be skipped) and write nothing, but the report.")};
    QCommandLineOption compression{QStringLiteral("compression"),
                                   QStringLiteral("How hard to compress: store, fast, normal (the default) or best."),
                                   QStringLiteral("LEVEL"), QStringLiteral("normal")};
    QCommandLineOption exclude{QStringLiteral("exclude"),
                               QStringLiteral("Leave out of the ZIPs every entry that GLOB matches; may be given "
                                              "more than once. A GLOB without / matches an entry's base name, "
                                              "one with / its path from the archive's root; * and ? do not "
                                              "cross /; a folder left out takes its contents."),
                               QStringLiteral("GLOB")};

    void addTo(QCommandLineParser& parser) const
    {
        parser.setApplicationDescription(
            QStringLiteral("Converts RAR archives (and CBR comic books, 7z, tar and other archives) into\n"
                           "ZIP archives.\n"
                           "\n"
                           "A file is converted as one job, whatever its kind; a folder adds every .rar\n"
                           "file of its tree (with --comic-extension .cbr and .cbz too, with\n"
                           "--all-archives every archive by its content) and names what it passed over.\n"
                           "Multi-volume sets become one ZIP, named after their first volume. Every ZIP\n"
                           "is checked against its source before it takes its name; sources are never\n"
                           "modified and existing files are never overwritten. A job whose ZIP is\n"
                           "already there and passes the same checks is not done again."));
        parser.addOptions({help, version, output, eachVolume, quiet, verbose, report, jobs, trashSources,
                           comicExtension, allArchives, passwordFile, decrypt, compression, exclude, dryRun});
        parser.addPositionalArgument(QStringLiteral("PATH"),
                                     QStringLiteral("Archives to convert, and folders to search."),
                                     QStringLiteral("PATH..."));
    }
};

QString usageLine()
{
    return QStringLiteral("Usage: ferrowick-convert [options] PATH...");
}

QString sayPath(const QString& rawName)
{
    return ConsoleText::shown(rawName);
}

QByteArray encoded(const QString& rawName)
{
    return RawNames::encode(rawName);
}

bool statPath(const QString& rawName, struct stat& info)
{
    return ::stat(encoded(rawName).constData(), &info) == 0;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Where the report goes; refuses to replace a file that exists (a pipe or a device is written to). A FIFO
// waits for its reader, until a stop.
class ReportFile
{
public:
    ~ReportFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    QString open(const QString& rawName)
    {
        m_name = rawName;
        const QByteArray path = encoded(rawName);
        m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        m_created = m_fd >= 0;
        if (m_fd < 0 && errno == EEXIST) {
            struct stat info
            {
            };
            if (::stat(path.constData(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
                return QStringLiteral("the report file already exists: ") + sayPath(rawName);
            int error = 0;
            const StoppableIo::Status status = StoppableIo::openForWriting(path, m_fd, error);
            m_stopped = status == StoppableIo::Status::Stopped;
            if (m_stopped)
                return {};
            errno = error;
        }
        if (m_fd < 0)
            return QStringLiteral("cannot write the report %1: %2").arg(sayPath(rawName), errorText(errno));
        return {};
    }

    // A stop while open() waited for a reader.
    bool stopped() const { return m_stopped; }

    QString write(const QByteArray& bytes)
    {
        int error = 0;
        switch (StoppableIo::writeAll(m_fd, bytes, error)) {
        case StoppableIo::Status::Done:
            return {};
        case StoppableIo::Status::Stopped:
            return QStringLiteral("cannot write the report %1: its reader took nothing after the stop")
                .arg(sayPath(m_name));
        case StoppableIo::Status::Failed:
            break;
        }
        return QStringLiteral("cannot write the report %1: %2").arg(sayPath(m_name), errorText(error));
    }

    // For a run refused before its first job: a report file this run created goes again, so that the same
    // command can run once the cause is gone. Only while the name still holds that very file.
    void discard()
    {
        if (!m_created)
            return;
        const QByteArray path = encoded(m_name);
        struct stat made
        {
        };
        struct stat named
        {
        };
        if (::fstat(m_fd, &made) == 0 && ::lstat(path.constData(), &named) == 0 && S_ISREG(named.st_mode) &&
            named.st_dev == made.st_dev && named.st_ino == made.st_ino && named.st_size == 0)
            ::unlink(path.constData());
        m_created = false;
    }

private:
    QString m_name;
    int m_fd = -1;
    bool m_stopped = false;
    bool m_created = false; // by this run, with O_EXCL
};

QString endedAs(const ConsoleRow& row)
{
    if (row.outcome.converted || row.outcome.alreadyConverted || row.outcome.planned)
        return sayPath(row.outcome.path) + QStringLiteral(" -> ") + sayPath(row.outcome.zipPath);
    return sayPath(row.outcome.path) + QStringLiteral(" (") + ConsoleText::shown(row.outcome.reason) + QLatin1Char(')');
}

struct Summary
{
    QStringList converted;    // "path -> zip"
    QStringList notConverted; // "path (reason)"
    bool failed = false;      // a row was skipped or a source could not go to the trash
    // Jobs, a set once: ZIPs written (or that a dry run would write), found already there, and not converted.
    int zipsMade = 0;
    int zipsFound = 0;
    int skipped = 0;
    int laterVolumes = 0;         // later volumes left to their set's first volume in this run
    int trashed = 0;              // source files moved to the trash
    qint64 excluded = 0;          // entries --exclude left out of the ZIPs
    bool passwordTooLong = false; // a row was skipped because its ZIP could not keep the password
};

Summary summarize(const QList<ConsoleRow>& rows)
{
    Summary summary;
    QSet<QString> jobs; // a set's volumes share one outcome
    QSet<QString> trashed;
    for (const ConsoleRow& row : rows) {
        const bool done = row.outcome.converted || row.outcome.alreadyConverted || row.outcome.planned;
        (done ? summary.converted : summary.notConverted).append(endedAs(row));
        // A later volume left to its set's first volume, converted in the same run, lost nothing.
        const bool lost = !done && !row.outcome.coveredBySet && !row.nothingLost;
        summary.failed = summary.failed || lost || !row.trash.kept.isEmpty();
        summary.passwordTooLong =
            summary.passwordTooLong || row.outcome.reason == QLatin1String(Convert::Reason::kPasswordTooLong);
        for (const QString& file : row.trash.moved)
            trashed.insert(file);
        if (row.outcome.coveredBySet) {
            ++summary.laterVolumes;
            continue;
        }
        // A later volume of a set that failed is said by its set's row: the set is one job.
        if (row.outcome.setRow != 0)
            continue;
        const QString job = row.outcome.sources.size() > 1 ? row.outcome.sources.join(QLatin1Char('\n'))
                                                           : QString::number(row.outcome.row);
        if (jobs.contains(job))
            continue;
        jobs.insert(job);
        if (row.outcome.alreadyConverted)
            ++summary.zipsFound;
        else if (done)
            ++summary.zipsMade;
        else
            ++summary.skipped;
        if (row.outcome.converted)
            summary.excluded += row.outcome.excluded;
    }
    summary.trashed = int(trashed.size());
    return summary;
}

// "3 converted, 1 already converted, 1 skipped."
QString countsLine(const Summary& summary, bool dryRun)
{
    QStringList parts{QStringLiteral("%1 %2")
                          .arg(summary.zipsMade)
                          .arg(dryRun ? QStringLiteral("would convert") : QStringLiteral("converted")),
                      QStringLiteral("%1 already converted").arg(summary.zipsFound),
                      QStringLiteral("%1 skipped").arg(summary.skipped)};
    if (summary.laterVolumes > 0)
        parts.append(QStringLiteral("%1 later %2 left to %3 set")
                         .arg(summary.laterVolumes)
                         .arg(summary.laterVolumes == 1 ? QStringLiteral("volume") : QStringLiteral("volumes"),
                              summary.laterVolumes == 1 ? QStringLiteral("its") : QStringLiteral("their")));
    return parts.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// What the run did beyond the counts: sources moved to the trash, entries left out, where the ZIPs went.
struct Afterword
{
    bool dryRun = false;
    bool trashSources = false;
    bool excluding = false;
    QString outputFolder; // with -o: the folder, as given
};

QStringList afterwordLines(const Summary& summary, const Afterword& afterword)
{
    QStringList lines{countsLine(summary, afterword.dryRun)};
    if (afterword.trashSources && !afterword.dryRun)
        lines.append(QStringLiteral("%1 source %2 moved to the trash.")
                         .arg(summary.trashed)
                         .arg(summary.trashed == 1 ? QStringLiteral("file") : QStringLiteral("files")));
    if (afterword.excluding && !afterword.dryRun)
        lines.append(QStringLiteral("%1 %2 left out by --exclude.")
                         .arg(summary.excluded)
                         .arg(summary.excluded == 1 ? QStringLiteral("entry") : QStringLiteral("entries")));
    if (!afterword.outputFolder.isEmpty())
        lines.append(QStringLiteral("ZIPs in: ") + sayPath(afterword.outputFolder));
    return lines;
}

int closedOutputStatus(int error)
{
    return error == EPIPE ? kOutputClosed : kSomeSkipped;
}

// A stopped run says on standard error what became of every row.
int endStopped(Console& console, const Summary& summary, int signalNumber)
{
    const QString why =
        signalNumber != 0
            ? QStringLiteral("stopped by %1").arg(StopSignals::name(signalNumber))
            : QStringLiteral("standard output was closed (%1); stopped").arg(errorText(console.outputError()));
    console.complain(QStringLiteral("ferrowick-convert: %1; %2 of %3 converted.")
                         .arg(why)
                         .arg(summary.converted.size())
                         .arg(summary.converted.size() + summary.notConverted.size()));
    if (!summary.converted.isEmpty())
        console.complain(QStringLiteral("Converted:\n") + summary.converted.join(QLatin1Char('\n')));
    if (!summary.notConverted.isEmpty())
        console.complain(QStringLiteral("Not converted:\n") + summary.notConverted.join(QLatin1Char('\n')));
    return signalNumber != 0 ? kSignalBase + signalNumber : closedOutputStatus(console.outputError());
}

// A listing shows an archive's names, not whether its data is whole.
constexpr auto kDryRunCannotKnow =
    "A dry run reads the archives' listings, not their data: damage shows only when they are converted.";

int endDone(Console& console, const Summary& summary, const Afterword& afterword, bool quiet, bool failed,
            bool encryptedNamesShown, bool keepEncryption, const QStringList& leftOut, const QStringList& notes)
{
    QString skipped =
        QStringLiteral("The following files were skipped:\n") + summary.notConverted.join(QLatin1Char('\n'));
    // The way out: the ZIP of an archive whose password 7-Zip would refuse can go without encryption.
    if (summary.passwordTooLong)
        skipped += QStringLiteral("\nA ZIP's password can be %1 bytes at most; --decrypt writes those ZIPs without "
                                  "encryption.")
                       .arg(Convert::kMaxZipPasswordBytes);
    if (quiet) {
        if (!summary.notConverted.isEmpty())
            console.complain(skipped);
    } else {
        console.say(QStringLiteral("Done."));
        for (const QString& line : afterwordLines(summary, afterword))
            console.say(line);
        if (!summary.notConverted.isEmpty())
            console.say(skipped);
        if (!leftOut.isEmpty()) {
            QStringList lines;
            for (const QString& line : leftOut)
                lines.append(ConsoleText::shown(line));
            console.say(QStringLiteral("These entries were left out, since a ZIP cannot hold them:\n") +
                        lines.join(QLatin1Char('\n')));
        }
        if (!notes.isEmpty()) {
            QStringList lines;
            for (const QString& line : notes)
                lines.append(ConsoleText::shown(line));
            console.say(QLatin1String(ConversionRun::kNotesHeading) + QLatin1Char('\n') +
                        lines.join(QLatin1Char('\n')));
        }
        if (encryptedNamesShown)
            console.say(ConversionRun::namesNote(keepEncryption));
        if (afterword.dryRun && summary.zipsMade > 0)
            console.say(QLatin1String(kDryRunCannotKnow));
    }
    if (console.outputError() != 0) { // only the last lines found standard output closed
        console.complain(
            QStringLiteral("ferrowick-convert: standard output was closed (%1)").arg(errorText(console.outputError())));
        return closedOutputStatus(console.outputError());
    }
    return failed ? kSomeSkipped : kAllConverted;
}

} // namespace

QString helpText()
{
    QCommandLineParser parser;
    Options().addTo(parser);
    QString text = parser.helpText();
    // Qt names the program by the path it was started with.
    text.replace(0, text.indexOf(QLatin1Char('\n')), usageLine());
    text += QStringLiteral("\n"
                           "Exit status: 0 all converted or already converted, 1 something was\n"
                           "skipped or not found, 2 usage error, 128+N stopped by signal N\n"
                           "(130 SIGINT, 143 SIGTERM, 129 SIGHUP), 141 standard output was closed.\n"
                           "The manual page ferrowick-convert(1) describes the report and the checks.\n");
    return text;
}

QString versionText()
{
    return QStringLiteral("%1 (%2) %3\n")
        .arg(QLatin1String(kProgram), QLatin1String(AppInfo::kProductName), QLatin1String(AppInfo::kVersion));
}

// One password a line, LF or CRLF, in the file's order. Empty lines are skipped; spaces belong to the password.
// A UTF-8 byte order mark before the first line is dropped (editors write one). A FIFO waits for its writer,
// until a stop.
QStringList readPasswordFile(const QString& path, QString& error, bool& stopped)
{
    QByteArray content;
    int errorNumber = 0;
    switch (StoppableIo::readAll(encoded(path), content, errorNumber)) {
    case StoppableIo::Status::Done:
        break;
    case StoppableIo::Status::Stopped:
        stopped = true;
        return {};
    case StoppableIo::Status::Failed:
        error = errorNumber == EISDIR
                    ? QStringLiteral("--password-file names a folder, not a file: ") + sayPath(path)
                    : QStringLiteral("cannot read the password file %1: %2").arg(sayPath(path), errorText(errorNumber));
        return {};
    }
    if (content.startsWith("\xEF\xBB\xBF"))
        content.remove(0, 3);
    QStringList passwords;
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            passwords.append(QString::fromUtf8(line));
        line.fill('\0');
    }
    content.fill('\0');
    return passwords;
}

Request parse(const QStringList& arguments)
{
    Request request;
    QCommandLineParser parser;
    const Options options;
    options.addTo(parser);
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString& name = unknown.first();
            request.error = QStringLiteral("unknown option ") +
                            (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        } else if (parser.errorText().contains(QLatin1String("output")) ||
                   parser.errorText().contains(QLatin1String("'-o'"))) {
            request.error = QStringLiteral("--output needs a folder");
        } else if (parser.errorText().contains(QLatin1String("compression"))) {
            request.error = QStringLiteral("--compression needs store, fast, normal or best");
        } else if (parser.errorText().contains(QLatin1String("jobs")) ||
                   parser.errorText().contains(QLatin1String("'-j'"))) {
            request.error = QStringLiteral("--jobs needs a number of jobs, 1 or more");
        } else if (parser.errorText().contains(QLatin1String("exclude"))) {
            request.error = QStringLiteral("--exclude needs a pattern");
        } else if (parser.errorText().contains(QLatin1String("report"))) {
            request.error = QStringLiteral("--report needs a file name, or - for standard output");
        } else {
            request.error = parser.errorText();
        }
        return request;
    }
    request.help = parser.isSet(options.help);
    request.version = parser.isSet(options.version);

    RunChoices& choices = request.options.choices;
    choices.toChosenFolder = parser.isSet(options.output);
    choices.besideSource = !choices.toChosenFolder;
    choices.outputFolder = parser.value(options.output);
    choices.oneZipPerSet = !parser.isSet(options.eachVolume);
    choices.cbzForCbr = parser.isSet(options.comicExtension);
    request.allArchives = parser.isSet(options.allArchives);
    choices.keepEncryption = !parser.isSet(options.decrypt);
    choices.exclude = parser.values(options.exclude);
    choices.dryRun = parser.isSet(options.dryRun);
    request.passwordFile = parser.value(options.passwordFile);
    static const QHash<QString, Zip::Level> levels{{QStringLiteral("store"), Zip::Level::Store},
                                                   {QStringLiteral("fast"), Zip::Level::Fast},
                                                   {QStringLiteral("normal"), Zip::Level::Normal},
                                                   {QStringLiteral("best"), Zip::Level::Best}};
    const QString level = parser.value(options.compression);
    if (!levels.contains(level)) {
        request.error = QStringLiteral("--compression needs store, fast, normal or best");
        return request;
    }
    choices.compression = levels.value(level);
    request.options.quiet = parser.isSet(options.quiet);
    request.options.verbose = parser.isSet(options.verbose);
    request.options.trashSources = parser.isSet(options.trashSources);
    request.report = parser.value(options.report);
    bool jobsValid = true;
    choices.jobs =
        parser.isSet(options.jobs) ? parser.value(options.jobs).toInt(&jobsValid) : ParallelJobs::defaultCount();
    request.paths = parser.positionalArguments();

    if (request.help || request.version)
        return request;
    if (request.options.quiet && request.options.verbose)
        request.error = QStringLiteral("--quiet and --verbose exclude each other");
    else if (parser.isSet(options.output) && choices.outputFolder.isEmpty())
        request.error = QStringLiteral("--output needs a folder");
    else if (!jobsValid || choices.jobs < 1)
        request.error = QStringLiteral("--jobs needs a number of jobs, 1 or more");
    else if (parser.isSet(options.passwordFile) && request.passwordFile.isEmpty())
        request.error = QStringLiteral("--password-file needs a file name");
    else if (parser.isSet(options.report) && request.report.isEmpty())
        request.error = QStringLiteral("--report needs a file name, or - for standard output");
    else if (choices.exclude.contains(QString()))
        request.error = QStringLiteral("--exclude needs a pattern");
    else if (request.paths.isEmpty())
        request.error = QStringLiteral("no archive or folder named");
    return request;
}

int run(const QList<QByteArray>& arguments, FILE* out, FILE* err, bool errIsTerminal)
{
    Console console(out, err, errIsTerminal);
    // First, so that a stop during the folder walk is heard too.
    StopSignals stopSignals;
    stopSignals.install();

    QStringList decoded;
    for (const QByteArray& argument : arguments)
        decoded.append(RawNames::decode(argument));
    const Request request = parse(decoded);
    if (request.help)
        return console.writeOut(helpText().toUtf8()) ? kAllConverted : kSomeSkipped;
    if (request.version)
        return console.writeOut(versionText().toUtf8()) ? kAllConverted : kSomeSkipped;
    const auto usageError = [&](const QString& error, bool showUsage) {
        console.complain(QStringLiteral("ferrowick-convert: ") + error);
        if (showUsage)
            console.complain(usageLine() + QStringLiteral("\nTry 'ferrowick-convert --help' for more information."));
        return kUsageError;
    };
    if (!request.error.isEmpty())
        return usageError(request.error, true);

    ConsoleOptions options = request.options;
    if (!request.passwordFile.isEmpty()) {
        QString error;
        bool stopped = false;
        options.choices.knownPasswords = readPasswordFile(request.passwordFile, error, stopped);
        if (stopped)
            return endStopped(console, {}, stopSignals.received());
        if (!error.isEmpty())
            return usageError(error, false);
    }
    // Asked on the terminal only when nobody gave a file and someone sits at one.
    // A dry run asks nothing: it tells what it cannot know without a password.
    options.choices.askPasswords =
        request.passwordFile.isEmpty() && ::isatty(STDIN_FILENO) != 0 && !options.choices.dryRun;
    const RunChoices& choices = options.choices;
    if (choices.toChosenFolder) {
        if (!!RawNames::hasRawBytes(choices.outputFolder))
            return usageError(
                QStringLiteral("the output folder's name is not valid UTF-8: ") + sayPath(choices.outputFolder), false);
        struct stat info
        {
        };
        if (statPath(choices.outputFolder, info) && !S_ISDIR(info.st_mode))
            return usageError(QStringLiteral("not a folder: ") + sayPath(choices.outputFolder), false);
        // Made as needed, as the folders below it are; a dry run makes nothing and names what it would.
        if (!Main::IsFolder(choices.outputFolder) && !choices.dryRun) {
            const int error = FolderTree::make(VolumeSets::cleanPath(choices.outputFolder));
            if (error != 0)
                return usageError(QStringLiteral("cannot make the output folder %1: %2")
                                      .arg(sayPath(choices.outputFolder), errorText(error)),
                                  false);
        }
        // The run works on clean absolute paths from here on: a relative one would name other folders to the
        // archiver, which runs elsewhere, and "out", "./out/" and "../x/out" must mean one folder.
        options.choices.outputFolder = VolumeSets::cleanPath(choices.outputFolder);
    }
    ReportFile reportFile;
    const bool reportToOutput = request.report == QLatin1String("-");
    if (reportToOutput) {
        console.setOutputCarriesReport(true);
    } else if (!request.report.isEmpty()) {
        const QString error = reportFile.open(request.report);
        if (reportFile.stopped())
            return endStopped(console, {}, stopSignals.received());
        if (!error.isEmpty())
            return usageError(error, false);
    }

    ConsolePrompts prompts(console);
    FolderWalk::Found found = FolderWalk::collect(request.paths, {choices.cbzForCbr, request.allArchives}, prompts);
    QList<ConsoleRow>& rows = found.rows;
    const QStringList& emptyFolders = found.emptyFolders;
    for (const QString& folder : emptyFolders)
        console.complain(QStringLiteral("ferrowick-convert: no %1 found in ")
                             .arg(request.allArchives ? QStringLiteral("archives") : QStringLiteral("RAR archives")) +
                         sayPath(folder));
    // What folders held beside what they gave: said before the run, while it can still be taken.
    if (!options.quiet) {
        for (const FolderWalk::PassedOver& passed : std::as_const(found.passedOver))
            console.complain(QStringLiteral("ferrowick-convert: ") + FolderWalk::passedOverLine(passed));
    }

    QStringList runPaths;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        rows[i].outcome.row = int(i) + 1;
        if (rows.at(i).outcome.reason.isEmpty()) {
            // The row keeps the path as it was typed, to show; the run gets it clean and absolute.
            runPaths.append(VolumeSets::cleanPath(rows.at(i).outcome.path));
            rows[i].runRow = int(runPaths.size());
        }
    }
    ConsoleRunView view(options, rows, console);
    for (ConsoleRow& row : rows) {
        if (row.runRow == 0)
            view.skippedByConsole(row);
    }

    RunReport report;
    if (!runPaths.isEmpty() && !Lifetime::stopRequested()) {
        // The run goes on a thread of its own; the view and the prompts answer it here, and a stop signal is
        // heard here too while it goes.
        RunWorker worker(runPaths, view, prompts, QString::fromLatin1(kRunLocation));
        QEventLoop waiting;
        QObject::connect(&worker, &RunWorker::finished, &waiting, [&](const RunReport& ended) {
            report = ended;
            waiting.quit();
        });
        worker.start();
        waiting.exec();
        console.clearBar();
    }
    const bool stopped = Lifetime::stopRequested() || stopSignals.received() != 0;
    for (ConsoleRow& row : rows) {
        if (!row.ended && row.runRow > 0)
            row.outcome.reason = QString::fromLatin1(Convert::Reason::kStopped);
    }

    bool failed = !emptyFolders.isEmpty();
    if (report.refused) {
        reportFile.discard();
        for (const QString& message : prompts.messages())
            console.complain(QStringLiteral("ferrowick-convert: ") + message);
        return kUsageError;
    }

    QByteArray lines;
    for (const ConsoleRow& row : std::as_const(rows))
        lines += ReportLine::of(row.outcome, row.trash);
    if (reportToOutput) {
        console.writeOut(lines);
    } else if (!request.report.isEmpty()) {
        const QString error = reportFile.write(lines);
        if (!error.isEmpty()) {
            console.complain(QStringLiteral("ferrowick-convert: ") + error);
            failed = true;
        }
    }

    const Summary summary = summarize(rows);
    if (stopped)
        return endStopped(console, summary, stopSignals.received());
    if (rows.isEmpty())
        return kSomeSkipped; // only empty folders: nothing the user asked for was converted
    Afterword afterword;
    afterword.dryRun = choices.dryRun;
    afterword.trashSources = options.trashSources;
    afterword.excluding = !choices.exclude.isEmpty();
    if (choices.toChosenFolder)
        afterword.outputFolder = choices.outputFolder;
    return endDone(console, summary, afterword, options.quiet, failed || summary.failed, report.encryptedNamesShown,
                   choices.keepEncryption, report.leftOut, report.notes);
}

} // namespace CommandLine
