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
    void jobStarted(int, const QString&, const QString& caption) override { started.append(caption); }

    QStringList started;
    // For each caption in turn (a run of equal captions), the first and the last value shown with it.
    QList<std::pair<int, int>> spans() const
    {
        QList<std::pair<int, int>> result;
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i == 0 || captions.at(i) != captions.at(i - 1))
                result.append({values.at(i), values.at(i)});
            else
                result.last().second = values.at(i);
        }
        return result;
    }
};

namespace RunFixtures {

// An archive or volume set for the grouping tables: "tag.txt" holds its base name, so every ZIP shows which
// set it came from, and "data.bin" makes it span the volumes asked for.
struct SetFixture
{
    QString base; // relative to the source folder, without ".rar"
    rarfixture::Options options;
    int volumes = 1;

    // The ZIP that converting it from its first volume makes.
    QString zipName() const;
    QList<rarfixture::Entry> entries() const;
    QString volume(int index) const; // relative to the source folder
};

// NAME.part1.rar, ... (digits wide at least), or NAME.rar, NAME.r00, ...; volumes == 0 writes one plain
// archive named base + ".rar".
SetFixture partSet(const QString& base, int volumes, int digits = 2,
                   rarfixture::Format format = rarfixture::Format::Rar5);
SetFixture oldSet(const QString& base, int volumes, rarfixture::Format format = rarfixture::Format::Rar4);
SetFixture single(const QString& base, rarfixture::Format format = rarfixture::Format::Rar5);

// Writes the set into folder, making subfolders as needed; the written paths in volume order.
QStringList writeSet(const QString& folder, const SetFixture& set);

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

Q_DECLARE_METATYPE(RunFixtures::SetFixture)
