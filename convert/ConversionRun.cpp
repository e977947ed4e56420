#include "ConversionRun.h"

#include "Convert.h"
#include "EmbeddedArchiver.h"
#include "ErrorReport.h"
#include "JobList.h"
#include "Lifetime.h"
#include "LockedFolder.h"
#include "Main.h"
#include "ParallelJobs.h"
#include "SevenZipDialect.h"
#include "Passwords.h"
#include "Prompts.h"
#include "TempFolder.h"
#include "VbError.h"
#include "VolumeSets.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <deque>
#include <memory>

namespace ConversionRun {

namespace {

// Each run gets a work root of its own, readable by the user alone, so nothing another user placed in a
// shared temporary folder is ever run or packed. It stays locked while the run lives, so a later run can
// tell it from the root of a run that was killed, which it removes.
constexpr auto kWorkRootPrefix = "XFWRK";

std::unique_ptr<LockedFolder> createWorkRoot(const QString& temp)
{
    LockedFolder::removeStale(temp, QLatin1String(kWorkRootPrefix), [](const QByteArray& name) {
        return name == QFile::encodeName(EmbeddedArchiver::programName()) || SevenZip::isListFileName(name);
    });
    auto root = std::make_unique<LockedFolder>(temp, QLatin1String(kWorkRootPrefix));
    if (!root->isValid())
        throw root->error() != 0 ? VbError::fromSystem(root->error()) : VbError(VbError::PathNotFound);
    return root;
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

} // namespace

QString namesNote(bool keepEncryption)
{
    return QLatin1String(keepEncryption ? kNamesVisible : kNamesDecrypted);
}

QString finalMessage(const QStringList& skipped, bool encryptedNamesShown, bool keepEncryption,
                     const QStringList& leftOut, const QStringList& notes)
{
    QString text = QStringLiteral("Done.");
    if (!skipped.isEmpty()) {
        text += QStringLiteral("\r\nThe following files were skipped because they could not be read:");
        for (const QString& line : skipped)
            text += QStringLiteral("\r\n") + line;
    }
    if (!leftOut.isEmpty()) {
        text += QStringLiteral("\r\nThese entries were left out, since a ZIP cannot hold them:");
        for (const QString& line : leftOut)
            text += QStringLiteral("\r\n") + line;
    }
    if (!notes.isEmpty()) {
        text += QStringLiteral("\r\n") + QLatin1String(kNotesHeading);
        for (const QString& line : notes)
            text += QStringLiteral("\r\n") + line;
    }
    if (encryptedNamesShown)
        text += QStringLiteral("\r\n\r\n") + namesNote(keepEncryption);
    return text;
}

RunReport run(const JobList& jobs, RunView& view, Prompts& prompts, const QString& location)
{
    RunReport report;
    Procedure proc(prompts, location);

    if (proc.test(104, [&] { return jobs.count() == 0; })) {
        proc.line(268, [&] { prompts.message(QStringLiteral("No files added.")); });
        report.refused = true;
        return report;
    }
    RunChoices choices = view.choices();
    if (proc.test(106, [&] { return choices.toChosenFolder && !Main::IsFolder(choices.outputFolder); })) {
        proc.line(266, [&] { prompts.message(QStringLiteral("Folder does not exist. Please select another folder.")); });
        report.refused = true;
        return report;
    }
    QString temp;
    if (proc.test(106, [&] { return (temp = TempFolder::path()).isEmpty(); })) {
        proc.line(266, [&] { prompts.message(QString::fromLatin1(TempFolder::kNoneUsable)); });
        report.refused = true;
        return report;
    }
    proc.line(108, [&] { view.setBusyPointer(true); });
    // Jobs added while the run lets events through are not part of it.
    const int count = jobs.count();

    Convert::Staging staging;
    staging.cbzForCbr = choices.cbzForCbr;
    staging.keepEncryption = choices.keepEncryption;
    Passwords passwords(prompts, choices.askPasswords);
    for (const QString& password : std::as_const(choices.knownPasswords))
        passwords.addKnown(password);
    staging.passwords = &passwords;
    staging.compression = choices.compression;
    std::unique_ptr<LockedFolder> workRoot;
    // The root comes before the tool, which is written into it.
    proc.line(kWorkRootLine, [&] {
        workRoot = createWorkRoot(temp);
        staging.workRoot = workRoot->path();
    });
    proc.line(kArchiverLine, [&] {
        if (!staging.workRoot.isEmpty())
            staging.archiver = EmbeddedArchiver::writeTo(staging.workRoot);
    });

    // The bar: each row's share of 100 is added as the row ends; a running job adds the part of its share
    // it has done. It never moves back, and reaches a job's end only when the job has ended.
    double endedShare = 0;
    QHash<int, std::pair<double, double>> running; // row -> its share, and the part done (0 to 1)
    int shownValue = -1;
    QString shownCaption;
    QString caption;
    const auto showProgress = [&] {
        double total = endedShare;
        double whole = endedShare;
        for (const auto& [share, part] : std::as_const(running)) {
            total += share * part;
            whole += share;
        }
        int value = int(total);
        if (!running.isEmpty())
            value = std::min(value, qRound(whole) - 1);
        value = std::max(value, shownValue);
        if (value == shownValue && caption == shownCaption)
            return;
        shownValue = value;
        shownCaption = caption;
        view.setProgress(value, caption);
    };
    const auto rowShare = [&](int row) { return double(qRound(double(row) / count * 100) - qRound(double(row - 1) / count * 100)); };
    const auto rowEnded = [&](int row) {
        running.remove(row);
        endedShare += rowShare(row);
        showProgress();
    };
    const auto rowMoved = [&](int row, double part) {
        const auto it = running.find(row);
        if (it == running.end() || part <= it->second)
            return;
        it->second = std::min(part, 1.0);
        showProgress();
    };
    // Workers' progress reaches the bar through this thread's events.
    QObject progressTarget;

    QSet<int> done;
    QHash<int, int> outcomeOfRow; // set members wait for their head's result
    const auto outcomeFor = [&](int row, const QString& path) -> JobOutcome& {
        auto it = outcomeOfRow.find(row);
        if (it == outcomeOfRow.end()) {
            JobOutcome outcome;
            outcome.row = row;
            outcome.path = path;
            report.outcomes.append(outcome);
            it = outcomeOfRow.insert(row, int(report.outcomes.size()) - 1);
        }
        return report.outcomes[*it];
    };
    QHash<int, QList<int>> membersOfRow;
    const auto skippedResult = [](const QString& reason) {
        Convert::Result result;
        result.reason = reason;
        return result;
    };
    QHash<int, QStringList> volumesOfRow; // the files a set's conversion reads, by the row that converts it
    const auto record = [&](int row, const Convert::Result& result, const QString& source, bool coveredBySet = false,
                            double seconds = -1) {
        // Every file the job read, once each, as absolute paths: a set's volumes, or the one archive.
        QStringList sources = volumesOfRow.value(row);
        if (sources.isEmpty() && !source.isEmpty())
            sources.append(VolumeSets::cleanPath(source));
        qint64 bytesIn = -1;
        qint64 bytesOut = -1;
        if (result.converted) {
            bytesIn = 0;
            for (const QString& file : std::as_const(sources))
                bytesIn += QFileInfo(file).size();
            bytesOut = QFileInfo(result.zipPath).size();
        }
        for (int member : membersOfRow.value(row, QList<int>{row})) {
            JobOutcome& outcome = outcomeFor(member, jobs.text(member));
            outcome.coveredBySet = coveredBySet;
            outcome.seconds = seconds;
            outcome.converted = result.converted;
            outcome.zipPath = result.zipPath;
            outcome.reason = result.reason;
            outcome.systemError = result.converted ? 0 : result.failure.systemError;
            outcome.sources = sources;
            outcome.entries = result.converted ? result.entries : -1;
            outcome.bytesIn = bytesIn;
            outcome.bytesOut = bytesOut;
            outcome.leftOut = result.leftOut;
            outcome.notes = result.notes;
        }
        for (int member : membersOfRow.value(row, QList<int>{row}))
            view.jobEnded(report.outcomes.at(outcomeOfRow.value(member)));
    };
    // How a conversion ends, on this thread or a worker: one path, so that the two cannot drift apart.
    const auto endJob = [&](int row, const QString& jobPath, const Convert::Result& result, double seconds) {
        proc.line(242, [&] {
            if (result.converted) {
                report.zips.append(result.zipPath);
                report.encryptedNamesShown = report.encryptedNamesShown || result.namesWereEncrypted;
                for (const Convert::LeftOut& entry : result.leftOut)
                    report.leftOut.append(QStringLiteral("%1: %2 (%3)").arg(jobPath, entry.name, entry.type));
                for (const QString& note : result.notes)
                    report.notes.append(jobPath + QStringLiteral(": ") + note);
            } else
                report.skipped.append(skippedLine(jobPath, result.reason));
        });
        record(row, result, jobPath, false, result.converted ? seconds : -1);
    };
    // With several jobs at once, rows still end in row order: an ending waits for the rows before it.
    std::unique_ptr<ParallelJobs> parallel;
    if (choices.jobs > 1 && !staging.archiver.isEmpty())
        parallel = std::make_unique<ParallelJobs>(std::min(choices.jobs, count), prompts);
    struct Ending
    {
        int ticket = 0; // the job it waits for; 0 for none
        std::function<void(const Convert::Result&, double seconds)> run;
        int row = 0; // the row whose share of the bar ends with it
    };
    std::deque<Ending> endings;
    const auto endReadyRows = [&](bool stopping) {
        while (!endings.empty() && (endings.front().ticket == 0 || parallel->hasEnded(endings.front().ticket))) {
            const Ending ending = endings.front();
            endings.pop_front();
            const Convert::Result result = ending.ticket == 0 ? Convert::Result{} : parallel->result(ending.ticket);
            // A job the stop cut short stays unended, as on the calling thread.
            if (stopping && result.stopped)
                continue;
            ending.run(result, ending.ticket == 0 ? -1 : parallel->seconds(ending.ticket));
            if (ending.row != 0)
                rowEnded(ending.row);
        }
    };
    const auto endRow = [&](const std::function<void()>& body) {
        if (endings.empty())
            return body();
        endings.push_back({0, [body](const Convert::Result&, double) { body(); }});
    };
    VolumeSets::Finder finder(VolumeSets::archiverLister(staging.archiver, staging.workRoot));
    QString outputFolder;
    QSet<QString> pendingChecked; // output folders already cleared of what killed runs left
    for (int i = 1; i <= count; ++i) {
        QString jobPath;
        proc.line(132, [&] { jobPath = jobs.text(i); });
        proc.line(134, [&] { running.insert(i, {rowShare(i), 0.0}); });
        // The view takes value and caption together, so the bar never shows one job's share with another's name.
        proc.line(136, [&] {
            caption = QStringLiteral("Processing: ") + Main::GetFileName(jobPath);
            view.jobStarted(caption);
            showProgress();
        });
        // However the row ends here, its share is done; a job on a worker ends its share when it ends.
        bool onWorker = false;
        auto rowDone = qScopeGuard([&, i] {
            if (!onWorker && !report.stopped)
                rowEnded(i);
        });
        if (!Lifetime::yieldEvents()) {
            report.stopped = true;
            break;
        }
        proc.line(140, [&] { view.setBusyPointer(true); });

        choices = view.choices();
        proc.line(142, [&] {
            if (choices.toChosenFolder)
                outputFolder = choices.outputFolder;
            else if (choices.besideSource)
                outputFolder = outputFolderBesideSource(VolumeSets::cleanPath(jobPath));
        });

        if (choices.oneZipPerSet) {
            if (done.contains(i))
                continue;
            VolumeSets::Plan plan;
            proc.line(176, [&] { plan = finder.gather(jobs, i, count); });
            if (!plan.members.isEmpty()) {
                for (int member : plan.members)
                    done.insert(member);
                membersOfRow.insert(i, plan.members);
                if (plan.head.isEmpty()) {
                    endRow([&, i, jobPath] {
                        report.skipped.append(skippedLine(jobPath, QStringLiteral("missing volume")));
                        record(i, skippedResult(QStringLiteral("missing volume")), {});
                    });
                    continue;
                }
                jobPath = plan.head;
                volumesOfRow.insert(i, plan.volumes);
            }
        } else {
            VolumeSets::Plan plan;
            proc.line(176, [&] { plan = finder.gather(jobs, i, count); });
            if (!plan.members.isEmpty() && !plan.firstVolume) {
                // A later volume holds only part of its set, which the set's first volume converts whole.
                const bool later = !plan.head.isEmpty() && plan.complete;
                const QString reason =
                    later ? QString::fromLatin1(VolumeSets::kLaterVolume) : QStringLiteral("missing volume");
                endRow([&, i, jobPath, reason, covered = later && plan.headRow != 0] {
                    report.skipped.append(skippedLine(jobPath, reason));
                    record(i, skippedResult(reason), {}, covered);
                });
                continue;
            }
            if (plan.firstVolume)
                volumesOfRow.insert(i, plan.volumes);
        }

        if (staging.archiver.isEmpty()) {
            endRow([&, i, jobPath] {
                report.skipped.append(skippedLine(jobPath, QStringLiteral("cannot create the work folder")));
                record(i, skippedResult(QStringLiteral("cannot create the work folder")), {});
            });
            continue;
        }
        Convert::Result result;
        if (!pendingChecked.contains(outputFolder)) {
            pendingChecked.insert(outputFolder);
            Convert::removeStalePending(outputFolder);
        }
        if (parallel) {
            Convert::Staging jobStaging = staging;
            jobStaging.progress = [&progressTarget, &rowMoved, i](double part) {
                QMetaObject::invokeMethod(&progressTarget, [&rowMoved, i, part] { rowMoved(i, part); },
                                          Qt::QueuedConnection);
            };
            onWorker = true;
            const int ticket = parallel->start([jobPath, outputFolder, jobStaging, location](Prompts& workerPrompts) {
                Procedure job(workerPrompts, location);
                Convert::Result result;
                if (!job.line(240, [&] { result = Convert::Rar2Zip(jobPath, outputFolder, jobStaging, workerPrompts); }))
                    result.reason = job.lastError();
                // As on the calling thread: what failed once the run was stopping (a question the stop cut
                // short, say) was stopped.
                if (!result.converted && Lifetime::stopRequested())
                    result.stopped = true;
                return result;
            });
            endings.push_back({ticket,
                               [&endJob, i, jobPath](const Convert::Result& result, double seconds) {
                                   endJob(i, jobPath, result, seconds);
                               },
                               i});
            endReadyRows(false);
            if (Lifetime::stopRequested()) {
                report.stopped = true;
                break;
            }
            continue;
        }
        staging.progress = [&rowMoved, i](double part) { rowMoved(i, part); };
        if (!proc.line(240, [&] { result = Convert::Rar2Zip(jobPath, outputFolder, staging, prompts); }))
            result.reason = proc.lastError();
        // A ZIP that took its name before the stop is reported like any other.
        const bool stopping = Lifetime::stopRequested();
        if (stopping && !result.converted) {
            report.stopped = true;
            break;
        }
        endJob(i, jobPath, result, -1); // the view times a job on this thread itself
        if (stopping) {
            report.stopped = true;
            break;
        }
    }
    if (parallel) {
        parallel->waitForAll();
        report.stopped = report.stopped || Lifetime::stopRequested();
        endReadyRows(report.stopped);
        parallel.reset();
    }
    std::sort(report.outcomes.begin(), report.outcomes.end(),
              [](const JobOutcome& a, const JobOutcome& b) { return a.row < b.row; });

    proc.line(252, [&] {
        if (workRoot && !workRoot->remove())
            throw VbError(VbError::PathFileAccessError);
    });
    if (report.stopped)
        return report;
    proc.line(258, [&] {
        view.setBusyPointer(false);
        view.setProgress(0, QString::fromLatin1(kIdleCaption));
        view.runEnded(report);
    });
    proc.line(264, [&] {
        prompts.message(finalMessage(report.skipped, report.encryptedNamesShown, staging.keepEncryption, report.leftOut,
                                     report.notes));
    });
    return report;
}

} // namespace ConversionRun
