#include "ConversionRun.h"

#include "Convert.h"
#include "EmbeddedArchiver.h"
#include "ErrorReport.h"
#include "FolderTree.h"
#include "JobList.h"
#include "Lifetime.h"
#include "LockedFolder.h"
#include "Main.h"
#include "MemoryProgram.h"
#include "NoReplaceRename.h"
#include "ParallelJobs.h"
#include "Passwords.h"
#include "Prompts.h"
#include "SevenZipDialect.h"
#include "TempFolder.h"
#include "VolumeSets.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace ConversionRun {

namespace {

// Each run gets a work root of its own, readable by the user alone, so nothing another user placed in a
// shared temporary folder is ever run or packed. It stays locked while the run lives, so a later run can
// tell it from the root of a run that was killed, which it removes.
constexpr auto kWorkRootPrefix = "XFWRK";

constexpr auto kNoWorkRoot = "cannot create the work folder";

// Null, with failure saying why, when the root cannot be made.
std::unique_ptr<LockedFolder> createWorkRoot(const QString& temp, Failure& failure)
{
    LockedFolder::removeStale(temp, QLatin1String(kWorkRootPrefix), [](const QByteArray& name) {
        return name == QFile::encodeName(EmbeddedArchiver::programName()) || SevenZip::isListFileName(name);
    });
    auto root = std::make_unique<LockedFolder>(temp, QLatin1String(kWorkRootPrefix));
    if (root->isValid())
        return root;
    failure = {QString::fromLatin1(kNoWorkRoot), temp, root->error()};
    failure.step = FailureStep::CreateWorkRoot;
    return nullptr;
}

// The archiver could not be staged: every job fails as unable to run it.
Failure noArchiver(Failure failure)
{
    failure.what = QString::fromLatin1(Convert::Reason::kNoArchiver);
    failure.step = FailureStep::StageArchiver;
    return failure;
}

QString outputFolderBesideSource(const QString& jobPath)
{
    QString folder = Main::GetFolderPart(jobPath);
    if (folder.size() > 1 && folder.endsWith(Main::separator()))
        folder.chop(1); // the root keeps its separator, or the ZIP would have no folder at all
    return folder;
}

QString skippedLine(const QString& path, const QString& reason)
{
    return path + QStringLiteral(" (") + reason + QLatin1Char(')');
}

QString missingVolume(const QString& name)
{
    Failure failure{QString::fromLatin1(Convert::Reason::kMissingVolume)};
    failure.volume = name;
    return failure.reason();
}

// A .cbz that was a RAR leaves its own name to its ZIP ("NAME (2).cbz") while it is there.
bool givesItsName(const QStringList& sources, const QString& zipPath)
{
    if (sources.size() != 1)
        return false;
    const QFileInfo source(sources.first());
    const QFileInfo zip(zipPath);
    return source.suffix().compare(QLatin1String("cbz"), Qt::CaseInsensitive) == 0 &&
           source.absolutePath() == zip.absolutePath() &&
           zip.fileName().startsWith(source.completeBaseName() + QStringLiteral(" ("));
}

} // namespace

QString namesNote(bool keepEncryption)
{
    return QLatin1String(keepEncryption ? kNamesVisible : kNamesDecrypted);
}

QString finalMessage(const RunReport& report)
{
    return QStringLiteral("Done.") + finalDetails(report, report.skipped);
}

QString finalDetails(const RunReport& report, const QStringList& skipped)
{
    QString text;
    for (const QString& line : report.alreadyConverted)
        text += QStringLiteral("\r\nAlready converted: ") + line;
    if (!skipped.isEmpty()) {
        text += QStringLiteral("\r\nThe following files were skipped because they could not be read:");
        for (const QString& line : skipped)
            text += QStringLiteral("\r\n") + line;
    }
    if (!report.leftOut.isEmpty()) {
        text += QStringLiteral("\r\nThese entries were left out, since a ZIP cannot hold them:");
        for (const QString& line : report.leftOut)
            text += QStringLiteral("\r\n") + line;
    }
    if (!report.notes.isEmpty()) {
        text += QStringLiteral("\r\n") + QLatin1String(kNotesHeading);
        for (const QString& line : report.notes)
            text += QStringLiteral("\r\n") + line;
    }
    if (report.encryptedNamesShown)
        text += QStringLiteral("\r\n\r\n") + namesNote(report.keepEncryption);
    return text;
}

namespace {

// The bar: each row's share of 100 is added as the row ends; a running job adds the part of its share it has
// done. It never moves back, and reaches a job's end only when the job has ended. Jobs on workers move it
// from their threads.
class RunBar
{
public:
    RunBar(RunView& view, int count) : m_view(view), m_count(count) {}

    void add(int row)
    {
        const std::lock_guard lock(m_mutex);
        m_running.insert(row, {share(row), 0.0});
    }
    // The view takes value and caption together, so the bar never shows one job's share with another's name.
    void showCaption(const QString& caption)
    {
        const std::lock_guard lock(m_mutex);
        m_caption = caption;
        show();
    }
    void move(int row, double part)
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_running.find(row);
        if (it == m_running.end() || part <= it->second)
            return;
        it->second = std::min(part, 1.0);
        m_view.jobProgress(row, it->second);
        show();
    }
    void end(int row)
    {
        const std::lock_guard lock(m_mutex);
        m_running.remove(row);
        m_ended += share(row);
        show();
    }

private:
    double share(int row) const
    {
        return double(qRound(double(row) / m_count * 100) - qRound(double(row - 1) / m_count * 100));
    }
    void show()
    {
        double total = m_ended;
        double whole = m_ended;
        for (const auto& [share, part] : std::as_const(m_running)) {
            total += share * part;
            whole += share;
        }
        int value = int(total);
        if (!m_running.isEmpty())
            value = std::min(value, qRound(whole) - 1);
        value = std::max(value, m_shownValue);
        if (value == m_shownValue && m_caption == m_shownCaption)
            return;
        m_shownValue = value;
        m_shownCaption = m_caption;
        m_view.setProgress(value, m_caption);
    }

    std::mutex m_mutex;
    RunView& m_view;
    int m_count;
    double m_ended = 0;
    QHash<int, std::pair<double, double>> m_running; // row -> its share, and the part done (0 to 1)
    int m_shownValue = -1;
    QString m_shownCaption;
    QString m_caption;
};

Convert::Result skippedResult(const QString& reason)
{
    Convert::Result result;
    result.reason = reason;
    return result;
}

// One run: its preconditions, its tools, then every row in turn, converted on this thread or, with several
// jobs at once, on workers whose rows still end in row order.
class Run
{
public:
    Run(const JobList& jobs, RunView& view, Prompts& prompts, const QString& location)
        : m_jobs(jobs), m_view(view), m_prompts(prompts), m_location(location)
    {
    }

    RunReport run();

private:
    struct Ending
    {
        int ticket = 0; // the job it waits for; 0 for none
        std::function<void(const Convert::Result&, double seconds)> run;
        int row = 0; // the row whose share of the bar ends with it
    };

    bool refused();
    void readChoices();
    void stageTools();
    bool planRow(int row, QString& jobPath);
    bool makeOutputFolder(int row, const QString& jobPath);
    void convertOnWorker(int row, const QString& jobPath);
    bool convertHere(int row, const QString& jobPath);
    void endJob(int row, const QString& jobPath, const Convert::Result& result, double seconds);
    void skipRow(int row, const QString& jobPath, const QString& reason, bool coveredBySet = false);
    void record(int row, const Convert::Result& result, const QString& source, bool coveredBySet = false,
                double seconds = -1);
    JobOutcome& outcomeFor(int row, const QString& path);
    TrashedSources trashSources(const QStringList& sources);
    QString nameAfterTrash(const QStringList& sources, const TrashedSources& trash, const QString& zipPath);
    void endReadyRows(bool stopping);
    void endRow(const std::function<void()>& body);
    void finish();

    const JobList& m_jobs;
    RunView& m_view;
    Prompts& m_prompts;
    QString m_location; // the handler that started the run, where the error report places the run's own steps
    RunReport m_report;

    RunChoices m_choices;
    QString m_temp;
    int m_count = 0; // the rows there were when the run began
    Convert::Staging m_staging;
    std::optional<Passwords> m_passwords;
    std::unique_ptr<LockedFolder> m_workRoot;
    std::unique_ptr<MemoryProgram> m_memoryArchiver;
    Failure m_toolsFailure; // why the run has no archiver, when it has none
    std::optional<RunBar> m_bar;

    QSet<int> m_done;               // rows a set's conversion covers
    QHash<int, int> m_outcomeOfRow; // set members wait for their head's result
    QHash<int, QList<int>> m_membersOfRow;
    QHash<int, int> m_setRowOf;             // the row that says why a set converted by another row failed
    QHash<int, QStringList> m_volumesOfRow; // the files a set's conversion reads, by the row that converts it
    std::unique_ptr<ParallelJobs> m_parallel;
    std::deque<Ending> m_endings;
    std::optional<VolumeSets::Finder> m_finder;
    QString m_outputFolder;
    QSet<QString> m_pendingChecked; // output folders already cleared of what killed runs left
    QHash<QString, bool> m_trashed; // canonical path -> moved to the trash
};

RunReport Run::run()
{
    if (refused())
        return m_report;
    stageTools();
    // With several jobs at once, rows still end in row order: an ending waits for the rows before it.
    if (m_choices.jobs > 1 && !m_staging.archiver.isEmpty())
        m_parallel = std::make_unique<ParallelJobs>(std::min(m_choices.jobs, m_count), m_prompts);
    m_finder.emplace(VolumeSets::archiverLister(m_staging.archiver, m_staging.workRoot));

    for (int i = 1; i <= m_count; ++i) {
        QString jobPath = m_jobs.text(i);
        m_bar->add(i);
        const QString caption = QStringLiteral("Processing: ") + Main::GetFileName(jobPath);
        m_view.jobStarted(i, jobPath, caption);
        m_bar->showCaption(caption);
        // However the row ends here, its share is done; a job on a worker ends its share when it ends.
        bool onWorker = false;
        auto rowDone = qScopeGuard([&, i] {
            if (!onWorker && !m_report.stopped)
                m_bar->end(i);
        });
        if (Lifetime::stopRequested()) {
            m_report.stopped = true;
            break;
        }
        m_view.setBusyPointer(true);
        if (!planRow(i, jobPath) || !makeOutputFolder(i, jobPath))
            continue;
        // A stop that came while the view was asked for the row's choices: the job does not begin.
        if (Lifetime::stopRequested()) {
            m_report.stopped = true;
            break;
        }
        if (!m_choices.dryRun && !m_pendingChecked.contains(m_outputFolder)) {
            m_pendingChecked.insert(m_outputFolder);
            Convert::removeStalePending(m_outputFolder);
        }
        if (m_parallel) {
            onWorker = true;
            convertOnWorker(i, jobPath);
            if (Lifetime::stopRequested()) {
                m_report.stopped = true;
                break;
            }
            continue;
        }
        if (!convertHere(i, jobPath)) {
            m_report.stopped = true;
            break;
        }
    }
    finish();
    return m_report;
}

// An empty list, a missing output folder or no usable temporary folder: said, and nothing is written.
bool Run::refused()
{
    const auto refuse = [&](const QString& message) {
        m_prompts.message(message);
        m_report.refused = true;
        return true;
    };
    if (m_jobs.count() == 0)
        return refuse(QStringLiteral("No files added."));
    readChoices();
    // A stop that cut the question short leaves choices that were never the user's: the run stops, refusing
    // nothing.
    if (Lifetime::stopRequested()) {
        m_report.stopped = true;
        return true;
    }
    // A dry run makes nothing: a folder it would make is named as its ZIPs' folder all the same.
    if (m_choices.toChosenFolder && !m_choices.dryRun && !Main::IsFolder(m_choices.outputFolder))
        return refuse(QStringLiteral("Folder does not exist. Please select another folder."));
    if ((m_temp = TempFolder::path()).isEmpty())
        return refuse(QString::fromLatin1(TempFolder::kNoneUsable));
    return false;
}

// The window's output folder is typed text: the run takes it clean and absolute, so that every job names the
// same folder however it was typed, and the archiver, which runs in the work root, finds what is there.
void Run::readChoices()
{
    m_choices = m_view.choices();
    m_choices.outputFolder = VolumeSets::cleanPath(m_choices.outputFolder);
}

void Run::stageTools()
{
    m_view.setBusyPointer(true);
    m_count = m_jobs.count();
    m_bar.emplace(m_view, m_count);
    m_staging.cbzForCbr = m_choices.cbzForCbr;
    m_staging.keepEncryption = m_choices.keepEncryption;
    m_report.keepEncryption = m_choices.keepEncryption;
    m_passwords.emplace(m_prompts, m_choices.askPasswords);
    for (const QString& password : std::as_const(m_choices.knownPasswords))
        m_passwords->addKnown(password);
    m_staging.passwords = &*m_passwords;
    m_staging.compression = m_choices.compression;
    m_staging.exclusions = Exclusions(m_choices.exclude);
    m_staging.dryRun = m_choices.dryRun;
    // The archiver runs from memory: nothing of it is written, so neither a small temporary folder nor a
    // file-size limit keeps it from running. Where the system refuses that, it is written into the work root.
    Failure staged;
    const QByteArray bytes = EmbeddedArchiver::programBytes(staged);
    if (staged.failed()) {
        m_toolsFailure = noArchiver(staged);
        ErrorReport::report(m_prompts, m_toolsFailure, m_location);
        return;
    }
    auto program = std::make_unique<MemoryProgram>(bytes, EmbeddedArchiver::programName().toUtf8().constData());
    if (program->isValid()) {
        m_staging.archiver = program->path();
        m_memoryArchiver = std::move(program);
    }
    // A dry run that has its archiver writes nothing: the archiver's current folder is the temporary folder,
    // which it is never asked to write into.
    if (m_choices.dryRun && !m_staging.archiver.isEmpty()) {
        m_staging.workRoot = m_temp;
        return;
    }
    // The root holds the archiver's lists of names, and the archiver itself when it cannot run from memory.
    Failure noRoot;
    m_workRoot = createWorkRoot(m_temp, noRoot);
    if (!m_workRoot) {
        ErrorReport::report(m_prompts, noRoot, m_location);
        m_staging.archiver.clear();
        m_toolsFailure = {QString::fromLatin1(kNoWorkRoot)}; // the report says the system's words
        return;
    }
    m_staging.workRoot = m_workRoot->path();
    if (!m_staging.archiver.isEmpty())
        return;
    m_staging.archiver = EmbeddedArchiver::writeTo(m_staging.workRoot, staged);
    if (staged.failed()) {
        m_toolsFailure = noArchiver(staged);
        ErrorReport::report(m_prompts, m_toolsFailure, m_location);
    }
}

// Reads the choices for the row, finds its output folder and its set; false when the row needs no
// conversion of its own (covered by its set, or ended here with its reason). jobPath becomes what converts.
bool Run::planRow(int i, QString& jobPath)
{
    readChoices();
    if (m_choices.toChosenFolder)
        m_outputFolder = VolumeSets::cleanPath(m_view.outputFolderOf(i));
    else if (m_choices.besideSource)
        m_outputFolder = outputFolderBesideSource(VolumeSets::cleanPath(jobPath));
    VolumeSets::Plan plan;
    if (m_choices.oneZipPerSet) {
        if (m_done.contains(i))
            return false;
        plan = m_finder->gather(m_jobs, i, m_count);
        if (!plan.members.isEmpty()) {
            for (int member : plan.members)
                m_done.insert(member);
            m_membersOfRow.insert(i, plan.members);
            if (plan.head.isEmpty()) {
                skipRow(i, jobPath, QStringLiteral("missing volume"));
                return false;
            }
            jobPath = plan.head;
            m_volumesOfRow.insert(i, plan.volumes);
            // The row that names the first volume speaks for the set, wherever the set is converted.
            if (plan.headRow != 0)
                m_setRowOf.insert(i, plan.headRow);
        }
    } else {
        plan = m_finder->gather(m_jobs, i, m_count);
        if (!plan.members.isEmpty() && !plan.firstVolume) {
            // A later volume holds only part of its set, which the set's first volume converts whole.
            const bool later = !plan.head.isEmpty() && plan.complete;
            if (later || plan.head.isEmpty()) {
                skipRow(i, jobPath,
                        later ? QString::fromLatin1(VolumeSets::kLaterVolume) : QStringLiteral("missing volume"),
                        later && plan.headRow != 0);
                return false;
            }
            // A set that lacks a volume: its first row says which, the others point to it.
            const int setRow = plan.headRow != 0 ? plan.headRow : plan.members.first();
            skipRow(i, jobPath,
                    setRow == i ? missingVolume(plan.missing)
                                : VolumeSets::laterVolumeOf(Main::GetFileName(m_jobs.text(setRow))));
            return false;
        }
        if (plan.firstVolume)
            m_volumesOfRow.insert(i, plan.volumes);
    }
    if (m_staging.archiver.isEmpty()) {
        Convert::Result result;
        result.failure = m_toolsFailure;
        result.reason = m_toolsFailure.reason();
        endRow([this, i, jobPath, result] {
            m_report.skipped.append(skippedLine(jobPath, result.reason));
            record(i, result, {});
        });
        return false;
    }
    return true;
}

// A folder below the chosen one is made for the row about to convert; false when it could not be.
bool Run::makeOutputFolder(int row, const QString& jobPath)
{
    // A dry run makes nothing: its jobs name the ZIPs the folders would get.
    if (m_choices.dryRun || !m_choices.toChosenFolder || m_outputFolder == m_choices.outputFolder ||
        Main::IsFolder(m_outputFolder))
        return true;
    const int error = FolderTree::make(m_outputFolder);
    if (error == 0)
        return true;
    Convert::Result result;
    result.failure = {QString::fromLatin1(Convert::Reason::kCannotWriteZip), m_outputFolder, error};
    result.reason = result.failure.reason();
    endRow([this, row, jobPath, result] {
        m_report.skipped.append(skippedLine(jobPath, result.reason));
        record(row, result, {});
    });
    return false;
}

void Run::skipRow(int row, const QString& jobPath, const QString& reason, bool coveredBySet)
{
    endRow([this, row, jobPath, reason, coveredBySet] {
        m_report.skipped.append(skippedLine(jobPath, reason));
        record(row, skippedResult(reason), {}, coveredBySet);
    });
}

void Run::convertOnWorker(int row, const QString& jobPath)
{
    Convert::Staging jobStaging = m_staging;
    jobStaging.progress = [this, row](double part) { m_bar->move(row, part); };
    const int ticket = m_parallel->start([jobPath, outputFolder = m_outputFolder, jobStaging](Prompts& workerPrompts) {
        Convert::Result result = Convert::Rar2Zip(jobPath, outputFolder, jobStaging, workerPrompts);
        // As on the calling thread: what failed once the run was stopping (a question the stop cut short,
        // say) was stopped.
        if (result.end != JobEnd::Converted && Lifetime::stopRequested()) {
            result.end = JobEnd::Stopped;
            if (result.reason.isEmpty()) // a ZIP found or planned just before the stop
                result.reason = Convert::text(Convert::Reason::kStopped);
        }
        return result;
    });
    m_endings.push_back(
        {ticket,
         [this, row, jobPath](const Convert::Result& result, double seconds) { endJob(row, jobPath, result, seconds); },
         row});
    endReadyRows(false);
}

// False when the run must stop.
bool Run::convertHere(int row, const QString& jobPath)
{
    m_staging.progress = [this, row](double part) { m_bar->move(row, part); };
    const Convert::Result result = Convert::Rar2Zip(jobPath, m_outputFolder, m_staging, m_prompts);
    // A ZIP that took its name before the stop is reported like any other.
    const bool stopping = Lifetime::stopRequested();
    if (stopping && result.end != JobEnd::Converted)
        return false;
    endJob(row, jobPath, result, -1); // the view times a job on this thread itself
    return !stopping;
}

// How a conversion ends, on this thread or a worker: one path, so that the two cannot drift apart.
void Run::endJob(int row, const QString& jobPath, const Convert::Result& result, double seconds)
{
    switch (result.end) {
    case JobEnd::Converted:
        m_report.zips.append(result.zipPath);
        m_report.encryptedNamesShown = m_report.encryptedNamesShown || result.namesWereEncrypted;
        for (const Convert::LeftOut& entry : result.leftOut)
            m_report.leftOut.append(QStringLiteral("%1: %2 (%3)").arg(jobPath, entry.name, entry.type));
        for (const QString& note : result.notes)
            m_report.notes.append(jobPath + QStringLiteral(": ") + note);
        break;
    case JobEnd::AlreadyConverted:
        m_report.alreadyConverted.append(jobPath + QStringLiteral(" -> ") + result.zipPath);
        break;
    case JobEnd::WouldConvert:
        break;
    case JobEnd::Skipped:
    case JobEnd::Stopped:
        m_report.skipped.append(skippedLine(jobPath, result.reason));
        break;
    }
    record(row, result, jobPath, false, result.end == JobEnd::Converted ? seconds : -1);
}

JobOutcome& Run::outcomeFor(int row, const QString& path)
{
    auto it = m_outcomeOfRow.find(row);
    if (it == m_outcomeOfRow.end()) {
        JobOutcome outcome;
        outcome.row = row;
        outcome.path = path;
        m_report.outcomes.append(outcome);
        it = m_outcomeOfRow.insert(row, int(m_report.outcomes.size()) - 1);
    }
    return m_report.outcomes[*it];
}

void Run::record(int row, const Convert::Result& result, const QString& source, bool coveredBySet, double seconds)
{
    // Every file the job read, once each, as absolute paths: a set's volumes, or the one archive.
    QStringList sources = m_volumesOfRow.value(row);
    if (sources.isEmpty() && !source.isEmpty())
        sources.append(VolumeSets::cleanPath(source));
    qint64 bytesIn = -1;
    qint64 bytesOut = -1;
    const bool converted = result.end == JobEnd::Converted;
    if (converted) {
        bytesIn = 0;
        for (const QString& file : std::as_const(sources))
            bytesIn += QFileInfo(file).size();
        bytesOut = QFileInfo(result.zipPath).size();
    }
    // Only once the ZIP has passed its check and taken its name; a dry run names the ZIP as the real run would
    // leave it.
    TrashedSources trash;
    QString zipPath = result.zipPath;
    if (m_choices.trashSources && converted) {
        trash = trashSources(sources);
        zipPath = nameAfterTrash(sources, trash, zipPath);
        if (zipPath != result.zipPath)
            m_report.zips.replace(m_report.zips.lastIndexOf(result.zipPath), zipPath);
    } else if (m_choices.trashSources && result.end == JobEnd::WouldConvert && givesItsName(sources, zipPath)) {
        zipPath = QFileInfo(sources.first()).absoluteFilePath();
    }
    const QList<int> members = m_membersOfRow.value(row, QList<int>{row});
    const bool failed = JobEnds::failed(result.end);
    const int setRow = m_setRowOf.value(row, row);
    for (int member : members) {
        JobOutcome& outcome = outcomeFor(member, m_jobs.text(member));
        outcome.coveredBySet = coveredBySet;
        outcome.setRow = member != setRow ? setRow : 0;
        outcome.seconds = seconds;
        outcome.end = result.end;
        outcome.zipPath = zipPath;
        // The set's own row says why it failed; its other rows point to it.
        outcome.reason = failed && member != setRow ? VolumeSets::laterVolumeOf(Main::GetFileName(m_jobs.text(setRow)))
                                                    : result.reason;
        outcome.systemError = failed && member == setRow ? result.failure.systemError : 0;
        outcome.sources = sources;
        outcome.entries = converted ? result.entries : -1;
        outcome.excluded = converted ? result.excluded : 0;
        outcome.bytesIn = bytesIn;
        outcome.bytesOut = bytesOut;
        outcome.leftOut = result.leftOut;
        outcome.notes = result.notes;
        outcome.trash = trash;
        trash.failures.clear(); // said by the set's first row
    }
    for (int member : members)
        m_view.jobEnded(m_report.outcomes.at(m_outcomeOfRow.value(member)));
}

// Never deleted outright: a source that cannot go to the trash stays where it is.
TrashedSources Run::trashSources(const QStringList& sources)
{
    TrashedSources trash;
    trash.asked = true;
    for (const QString& file : sources) {
        const QFileInfo info(file);
        const QString key = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
        // A file that more than one job read is moved once; every job tells how it went.
        bool moved = m_trashed.value(key, false);
        if (!m_trashed.contains(key)) {
            const Trash::Result trashed = Trash::move(file);
            moved = trashed.outcome == Trash::Outcome::Moved;
            if (!moved)
                trash.failures.append({file, trashed});
            m_trashed.insert(key, moved);
        }
        (moved ? trash.moved : trash.kept).append(file);
    }
    return trash;
}

// Once the source is in the trash, its ZIP takes the name, never over anything that took it meanwhile.
QString Run::nameAfterTrash(const QStringList& sources, const TrashedSources& trash, const QString& zipPath)
{
    if (trash.moved != sources || !givesItsName(sources, zipPath))
        return zipPath;
    const QString source = QFileInfo(sources.first()).absoluteFilePath();
    if (NoReplaceRename::move(QFileInfo(zipPath).absoluteFilePath(), source).outcome == NoReplaceRename::Outcome::Done)
        return source;
    return zipPath;
}

void Run::endReadyRows(bool stopping)
{
    while (!m_endings.empty() && (m_endings.front().ticket == 0 || m_parallel->hasEnded(m_endings.front().ticket))) {
        const Ending ending = m_endings.front();
        m_endings.pop_front();
        const Convert::Result result = ending.ticket == 0 ? Convert::Result{} : m_parallel->result(ending.ticket);
        // A job the stop cut short stays unended, as on the calling thread.
        if (stopping && result.end == JobEnd::Stopped)
            continue;
        ending.run(result, ending.ticket == 0 ? -1 : m_parallel->seconds(ending.ticket));
        if (ending.row != 0)
            m_bar->end(ending.row);
    }
}

// A row that ends at once still ends after the rows before it that run on workers.
void Run::endRow(const std::function<void()>& body)
{
    if (m_endings.empty())
        return body();
    m_endings.push_back({0, [body](const Convert::Result&, double) { body(); }});
}

void Run::finish()
{
    if (m_parallel) {
        m_parallel->waitForAll();
        m_report.stopped = m_report.stopped || Lifetime::stopRequested();
        endReadyRows(m_report.stopped);
        m_parallel.reset();
    }
    std::sort(m_report.outcomes.begin(), m_report.outcomes.end(),
              [](const JobOutcome& a, const JobOutcome& b) { return a.row < b.row; });

    if (m_workRoot && !m_workRoot->remove()) {
        Failure left{QStringLiteral("cannot remove the work folder"), m_workRoot->path()};
        left.step = FailureStep::RemoveWorkRoot;
        ErrorReport::report(m_prompts, left, m_location);
    }
    if (m_report.stopped)
        return;
    m_view.setBusyPointer(false);
    m_view.setProgress(0, QString::fromLatin1(kIdleCaption));
    m_view.runEnded(m_report);
    if (!m_view.showFinalMessage(m_report))
        m_prompts.message(finalMessage(m_report));
}

} // namespace

RunReport run(const JobList& jobs, RunView& view, Prompts& prompts, const QString& location)
{
    return Run(jobs, view, prompts, location).run();
}

} // namespace ConversionRun
