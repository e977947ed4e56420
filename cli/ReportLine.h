#pragma once

#include "ConversionRun.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// One line of the --report output (JSON Lines): one object per row of the job list.
namespace ReportLine {

// A JSON string. Names are raw names (RawNames): a byte that is not UTF-8 is written as the escape
// "\udcXX" (XX its value), which Python's json reads as the lone surrogate os.fsencode() turns back into
// that byte; every other character as UTF-8 or a JSON escape.
QByteArray string(const QString& text);

// {"row":…,"path":…,"status":"converted"|"already-converted"|"would-convert"|"skipped","zip":…|null,"reason":…|null,"errno":…|null,
//  "sources":[…],
//  "entries":…|null,"bytes_in":…|null,"bytes_out":…|null,"seconds":…|null,
//  "left_out":[{"name":…,"type":…},…]} and, when trashing was asked,
// "trashed":[…],"not_trashed":[…] (raw names); ends with a line feed.
QByteArray of(const JobOutcome& outcome);

} // namespace ReportLine
