#pragma once

#include <QString>

namespace TestSupport {

// Test tables are written once with "/" and read with the platform's separator.
QString native(const QString& path);

// The archiver program tests run; empty when the build has none.
QString archiver();

// The shared corpus of real RAR archives; empty when it is not on this machine.
QString corpusDir();

// A helper program built next to the tests.
QString helperProgram(const QString& name);

} // namespace TestSupport
