/*
 * Renders the usage, help and version texts from the option table and the product information.
 */
#include "OptionTable.h"

#include "AppInfo.h"

namespace CommandLine {

namespace {

constexpr auto kProgram = "ferrowick-convert";

} // namespace

QString usageLine()
{
    return QStringLiteral("Usage: ferrowick-convert [options] PATH...");
}

QString helpText()
{
    // A throwaway parser with a fresh table yields the help text Qt formats from the options.
    QCommandLineParser parser;
    OptionTable().addTo(parser);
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
    // One line: the program name, the product name in parentheses, then the version.
    return QStringLiteral("%1 (%2) %3\n")
        .arg(QLatin1String(kProgram), QLatin1String(AppInfo::kProductName), QLatin1String(AppInfo::kVersion));
}

} // namespace CommandLine
