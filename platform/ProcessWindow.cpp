/*
 * Maps a window style from 0 to 6 onto a Windows show command and sets it in the child's startup
 * information through the create-process hook; elsewhere it does nothing.
 */
#include "ProcessWindow.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

void applyWindowStyle(QProcess& process, int windowStyle)
{
#ifdef Q_OS_WIN
    static const WORD showCommands[] = {SW_HIDE, SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED,
                                        SW_SHOWNOACTIVATE, SW_SHOW, SW_SHOWMINNOACTIVE};
    const WORD show = showCommands[windowStyle];
    process.setCreateProcessArgumentsModifier([show](QProcess::CreateProcessArguments* args) {
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = show;
        // A hidden child also gets no console of its own.
        if (show == SW_HIDE)
            args->flags |= CREATE_NO_WINDOW;
    });
#else
    Q_UNUSED(process);
    Q_UNUSED(windowStyle);
#endif
}
