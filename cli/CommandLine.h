#pragma once

#include "ConsoleRunView.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <cstdio>

class Prompts;

namespace CommandLine {

inline constexpr int kAllConverted = 0;
inline constexpr int kSomeSkipped = 1;
inline constexpr int kUsageError = 2;
// Stopped by signal N: 128 + N, as a shell reports a program that N ended (130 SIGINT, 143 SIGTERM, 129 SIGHUP).
inline constexpr int kSignalBase = 128;
// Standard output was closed under the run (its reader went away): as a shell reports SIGPIPE.
inline constexpr int kOutputClosed = 141;

struct Request
{
    bool help = false;
    bool version = false;
    QString error; // a usage error, when not empty
    ConsoleOptions options;
    QString report;    // --report: a raw name, "-" for standard output; empty without
    QString passwordFile; // --password-file: a raw name; empty without
    QStringList paths; // raw names (RawNames)
    bool allArchives = false; // --all-archives: folders give every archive, by content
};

// arguments: the program name, then its arguments, as raw names.
Request parse(const QStringList& arguments);
QString helpText();
QString versionText();

// The whole program after QCoreApplication is up; arguments are main()'s argv, byte for byte.
int run(const QList<QByteArray>& arguments, FILE* out, FILE* err, bool errIsTerminal);

} // namespace CommandLine
