#pragma once

#include <QString>

// Text as the console converter prints it.
namespace ConsoleText {

// The program's CR LF and CR breaks as console lines.
QString lines(QString text);

// A name as it may be shown on a terminal: C0 controls and DEL as \n, \r, \t, \e or \xNN; a byte that is
// not UTF-8 (RawNames' escape) as \xNN; C1 controls, line and paragraph separators and bidirectional
// controls as \uNNNN; a backslash as \\. So a file name can neither drive the terminal nor forge a line
// of output, and every shown name tells its bytes apart.
QString shown(const QString& name);

} // namespace ConsoleText
