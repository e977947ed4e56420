#pragma once

class QProcess;

// Window-show state for a child process: 0 hidden, 1 normal with focus, 2 minimised with focus,
// 3 maximised, 4 normal without focus, 5 shown as is, 6 minimised without focus. Console children
// never open a window on Linux, so only Windows acts on it.
void applyWindowStyle(QProcess& process, int windowStyle);
