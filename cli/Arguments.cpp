/*
 * Turns the program's arguments into a Request in two stages. Errors from QCommandLineParser
 * itself are rewritten into the program's own messages. The parsed values are then copied into the
 * request and checked in a fixed order, and the first failing check sets the error. Help and
 * version return before those checks, so bad values beside them raise no error. The OptionTable
 * both defines the options on the parser and supplies the handles they are read by.
 */
#include "Arguments.h"

#include "OptionTable.h"
#include "ParallelJobs.h"

#include <QHash>

namespace CommandLine {

Request parse(const QStringList& arguments)
{
    Request request;
    QCommandLineParser parser;
    const OptionTable options;
    options.addTo(parser);
    // Only the first unknown option is named; a one-letter name gets "-" and a longer one "--".
    // The other branches pick a message by finding an option's long or short name in the parser's
    // error text, in this order, and fall back to that text as is.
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
    // Output beside the source is exactly the case without -o.
    choices.besideSource = !choices.toChosenFolder;
    choices.outputFolder = parser.value(options.output);
    // One ZIP per volume set unless each volume is asked for; encryption is kept unless --decrypt
    // is given.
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
    // Any value outside the four names, an empty one included, is refused here, and the request
    // returned still carries the help and version flags read above.
    if (!levels.contains(level)) {
        request.error = QStringLiteral("--compression needs store, fast, normal or best");
        return request;
    }
    choices.compression = levels.value(level);
    request.options.quiet = parser.isSet(options.quiet);
    request.options.verbose = parser.isSet(options.verbose);
    choices.trashSources = parser.isSet(options.trashSources);
    request.report = parser.value(options.report);
    bool jobsValid = true;
    // toInt clears jobsValid for text that is not a number; without --jobs the default count is
    // used and jobsValid stays true.
    choices.jobs =
        parser.isSet(options.jobs) ? parser.value(options.jobs).toInt(&jobsValid) : ParallelJobs::defaultCount();
    request.paths = parser.positionalArguments();

    // Help and version skip the checks below, so for example a missing path raises no error beside
    // --help.
    if (request.help || request.version)
        return request;
    // Only the first failing check sets the error. These catch values the parser accepts but that
    // are empty, such as --output "" or an empty --exclude pattern, and a --jobs of 0 or below.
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
    // An empty error means the request can be run.
    return request;
}

} // namespace CommandLine
