#pragma once

#include "ConversionRun.h"

#include <cstdio>

// Shows the run on a console: one "Processing: NAME" line per job, and a progress bar on the error
// stream when it is a terminal.
class ConsoleRunView : public RunView
{
public:
    ConsoleRunView(RunChoices choices, FILE* out, FILE* err, bool showBar);

    RunChoices choices() const override { return m_choices; }
    void setBusyPointer(bool) override {}
    void setProgress(int percent, const QString& caption) override;

private:
    void clearBar();

    RunChoices m_choices;
    FILE* m_out;
    FILE* m_err;
    bool m_showBar;
    bool m_barShown = false;
};
