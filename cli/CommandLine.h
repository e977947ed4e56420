#pragma once

#include "ExitStatus.h"

#include <QByteArray>
#include <QList>

#include <cstdio>

namespace CommandLine {

// The whole program after QCoreApplication is up; arguments are main()'s argv, byte for byte.
int run(const QList<QByteArray>& arguments, FILE* out, FILE* err, bool errIsTerminal);

} // namespace CommandLine
