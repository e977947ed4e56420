/*
 * Declares every command-line option of the converter as a QCommandLineOption member of
 * OptionTable, each with its names, its help text and, where it takes one, a value name. addTo
 * puts the program description, all the options and the PATH positional argument on a parser.
 * helpText builds a fresh table and parser only to render the help. Declarations of the usage,
 * help and version texts follow the table.
 */
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

namespace CommandLine {

// Every option the converter takes, with its help text.
struct OptionTable
{
    // An ordinary option rather than the parser's built-in help option; -h and --help both name
    // it.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this text.")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Show the version.")};
    // The third argument is the value name, which makes the option take a value; FILE, N, LEVEL
    // and GLOB below work alike.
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
    // The parser stores N only as text; turning it into a number and keeping it within limits is
    // left to the caller.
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
    // The fourth argument is a default, so the parser's value gives "normal" when --compression is
    // absent, while isSet still tells whether it was given.
    QCommandLineOption compression{QStringLiteral("compression"),
                                   QStringLiteral("How hard to compress: store, fast, normal (the default) or best."),
                                   QStringLiteral("LEVEL"), QStringLiteral("normal")};
    // May repeat: the parser's values list holds every GLOB in command-line order.
    QCommandLineOption exclude{QStringLiteral("exclude"),
                               QStringLiteral("Leave out of the ZIPs every entry that GLOB matches; may be given "
                                              "more than once. A GLOB without / matches an entry's base name, "
                                              "one with / its path from the archive's root; * and ? do not "
                                              "cross /; a folder left out takes its contents."),
                               QStringLiteral("GLOB")};

    // Const, so a temporary table can register itself, as helpText does.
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
        // This order, not the members' order, is the order the help lists them in: --jobs before
        // --trash-sources, --dry-run last.
        parser.addOptions({help, version, output, eachVolume, quiet, verbose, report, jobs, trashSources,
                           comicExtension, allArchives, passwordFile, decrypt, compression, exclude, dryRun});
        // "PATH..." is what Qt's own usage line shows, which helpText replaces anyway.
        parser.addPositionalArgument(QStringLiteral("PATH"),
                                     QStringLiteral("Archives to convert, and folders to search."),
                                     QStringLiteral("PATH..."));
    }
};

// Names the program by a fixed name rather than by the path it was started with.
QString usageLine();
// Qt's help for the table, with the fixed usage line and the exit statuses appended.
QString helpText();
QString versionText();

} // namespace CommandLine
