#pragma once

#include "ConversionRun.h"
#include "RarWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QStringList>

// A window stand-in for the run: choices set by the test, progress (value and caption) recorded.
class FakeRunView : public RunView
{
public:
    RunChoices current;
    QList<int> values;
    QStringList captions;
    bool busy = false;
    int busyChanges = 0;

    RunChoices choices() const override { return current; }
    void setBusyPointer(bool on) override
    {
        busy = on;
        ++busyChanges;
    }
    void setProgress(int percent, const QString& caption) override
    {
        values.append(percent);
        captions.append(caption);
    }
};

namespace RunFixtures {

// A small tree: a folder with files, an empty folder, a hidden file, a Unicode name.
QList<rarfixture::Entry> sampleEntries(const QString& tag);

// Path -> content of every file in a ZIP, and "path/" for every folder, read back with the archiver.
QMap<QString, QByteArray> zipContents(const QString& zipPath);

// The same map for fixture entries.
QMap<QString, QByteArray> expectedContents(const QList<rarfixture::Entry>& entries);

// SHA-256 of every file below a folder, to prove sources were left alone.
QMap<QString, QByteArray> folderDigest(const QString& folder);

// File names in a folder, sorted.
QStringList namesIn(const QString& folder);

} // namespace RunFixtures
