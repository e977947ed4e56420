#pragma once

#include "FailureStep.h"

#include <QString>

// Why a step of a run or of a job failed, carried as a value from the call that failed to the message: what
// could not be done, the file it concerned, the system's error number or the archiver's exit code, and the
// step it belongs to when the window reports it as an error. It is turned into text once, where it is shown.
struct Failure
{
    Failure() = default;
    Failure(QString what, QString path = {}, int systemError = 0, int archiverCode = -1, QString detail = {})
        : what(std::move(what)), path(std::move(path)), systemError(systemError), archiverCode(archiverCode),
          detail(std::move(detail))
    {
    }

    QString what;          // the short reason ("cannot write the ZIP", "damaged or incomplete")
    QString path;          // the file or folder concerned, when known
    int systemError = 0;   // errno of the call that failed, when a system call did
    int archiverCode = -1; // the archiver's exit code, when the archiver failed
    // The failing call's own words where they are not the system's: the reading library's, or the error
    // report's description ("Path not found"). Not part of reason().
    QString detail;
    // Where in the source it failed, when known: the entry (RawNames form) and what is wrong with it in the
    // reader's words ("CRC failed"), and the volume concerned (the one missing, or the one the entry starts in).
    QString entry;
    QString fault;
    QString volume;
    // The step the window reports the failure at; None: a verdict on the job, shown as its reason only.
    FailureStep step = FailureStep::None;

    bool failed() const { return !what.isEmpty(); }
    // The reason as users read it: what, then where in the source ("damaged or incomplete: CRC failed in
    // a.txt", "missing volume: x.part2.rar"), then the system's own words where there are some ("cannot write
    // the ZIP: No space left on device").
    QString reason() const;
};

// The system's own words for an errno value ("No space left on device").
QString systemErrorText(int error);
