#pragma once

#include "ConversionRun.h"

#include <QStringList>

class Prompts;

namespace CommandLine {

inline constexpr int kAllConverted = 0;
inline constexpr int kSomeSkipped = 1;
inline constexpr int kUsageError = 2;

struct Request
{
    bool help = false;
    QString error; // a usage error, when not empty
    RunChoices choices;
    QStringList paths;
};

Request parse(const QStringList& arguments);
QString usage();

// Every file named, and the RAR archives of every folder tree named, in order; folders are walked as
// "Add All" walks them.
QStringList collectJobs(const QStringList& paths, Prompts& prompts);

// The whole program after QCoreApplication is up.
int run(const QStringList& arguments, FILE* out, FILE* err, bool errIsTerminal);

} // namespace CommandLine
