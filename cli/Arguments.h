#pragma once

#include "ConsoleRunView.h"

#include <QString>
#include <QStringList>

namespace CommandLine {

struct Request
{
    bool help = false;
    bool version = false;
    QString error; // a usage error, when not empty
    ConsoleOptions options;
    QString report;           // --report: a raw name, "-" for standard output; empty without
    QString passwordFile;     // --password-file: a raw name; empty without
    QStringList paths;        // raw names (RawNames)
    bool allArchives = false; // --all-archives: folders give every archive, by content
};

// arguments: the program name, then its arguments, as raw names.
Request parse(const QStringList& arguments);

} // namespace CommandLine
