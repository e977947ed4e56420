#include "CommandLine.h"

#include "ArchiveScan.h"
#include "ConsolePrompts.h"
#include "ConsoleRunView.h"
#include "Main.h"
#include "StringJobList.h"

#include <QFileInfo>

#include <algorithm>

namespace CommandLine {

QString usage()
{
    return QStringLiteral(
        "Usage: ferrowick-convert [--each-volume] [--output DIR] PATH...\n"
        "Converts RAR archives into ZIP archives.\n"
        "\n"
        "A file is converted as one job; a folder adds every .rar file of its tree.\n"
        "Multi-volume sets become one ZIP, named after their first volume.\n"
        "\n"
        "  --output DIR     write every ZIP into DIR (default: beside each source)\n"
        "  --each-volume    convert every volume of a set on its own\n"
        "  --help           show this text\n"
        "\n"
        "Exit status: 0 all converted, 1 something was skipped, 2 usage error.\n");
}

Request parse(const QStringList& arguments)
{
    Request request;
    request.choices.toChosenFolder = false;
    request.choices.besideSource = true;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            request.paths.append(arg);
        } else if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            request.help = true;
        } else if (arg == QLatin1String("--each-volume")) {
            request.choices.oneZipPerSet = false;
        } else if (arg == QLatin1String("--output") || arg.startsWith(QLatin1String("--output="))) {
            QString dir;
            if (arg == QLatin1String("--output")) {
                if (++i >= arguments.size()) {
                    request.error = QStringLiteral("--output needs a folder");
                    return request;
                }
                dir = arguments.at(i);
            } else {
                dir = arg.mid(int(qstrlen("--output=")));
            }
            request.choices.toChosenFolder = true;
            request.choices.besideSource = false;
            request.choices.outputFolder = dir;
        } else {
            request.error = QStringLiteral("unknown option %1").arg(arg);
            return request;
        }
    }
    if (!request.help && request.paths.isEmpty())
        request.error = QStringLiteral("no archive or folder named");
    return request;
}

QStringList collectJobs(const QStringList& paths, Prompts& prompts)
{
    QStringList jobs;
    for (const QString& path : paths) {
        if (Main::IsFolder(path))
            jobs += ArchiveScan::filesInTree(path, QStringLiteral("rar"), prompts);
        else
            jobs.append(path);
    }
    return jobs;
}

int run(const QStringList& arguments, FILE* out, FILE* err, bool errIsTerminal)
{
    const Request request = parse(arguments);
    if (request.help) {
        std::fputs(usage().toLocal8Bit().constData(), out);
        return kAllConverted;
    }
    if (!request.error.isEmpty()) {
        std::fprintf(err, "ferrowick-convert: %s\n%s", request.error.toLocal8Bit().constData(),
                     usage().toLocal8Bit().constData());
        return kUsageError;
    }
    for (const QString& path : request.paths) {
        if (!QFileInfo::exists(path)) {
            std::fprintf(err, "ferrowick-convert: no such file or folder: %s\n", path.toLocal8Bit().constData());
            return kUsageError;
        }
    }

    ConsolePrompts prompts(out, err);
    const StringJobList jobs(collectJobs(request.paths, prompts));
    ConsoleRunView view(request.choices, out, err, errIsTerminal);
    const RunReport report = ConversionRun::run(jobs, view, prompts);
    if (report.refused)
        return jobs.count() == 0 ? kAllConverted : kUsageError;
    // A later volume left to its set's first volume, converted in the same run, lost nothing.
    const bool allConverted = report.outcomes.size() == jobs.count() &&
                              std::all_of(report.outcomes.cbegin(), report.outcomes.cend(),
                                          [](const JobOutcome& o) { return o.converted || o.coveredBySet; });
    return allConverted && !report.stopped ? kAllConverted : kSomeSkipped;
}

} // namespace CommandLine
