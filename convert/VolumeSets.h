#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class JobList;

// Multi-volume sets: NAME.partN.rar (any number of digits), or NAME.rar with NAME.r00, NAME.r01, ...
// Names are compared case-insensitively, as users of such files expect.
namespace VolumeSets {

enum class Naming { None, Part, Old };

struct Volume
{
    Naming naming = Naming::None;
    QString folder; // with its trailing separator, as in the path
    QString name;   // NAME, without the volume suffix
    qint64 number = -1; // part number; -1 for NAME.rar, NN for NAME.rNN
};

struct Plan
{
    QList<int> members; // list positions of the set's jobs, the starting job included
    QString head;       // the first volume's path; empty when it exists neither in the list nor on disk
};

// Looks at the job list and at the folders on disk; a folder is listed once per finder.
class Finder
{
public:
    // How path names a volume. NAME.rar is the head of a set only when a NAME.rNN exists beside it, on disk
    // or in the list.
    Volume classify(const QString& path, const JobList& jobs);

    // The set that the job at position starts; no members when it is a plain archive.
    Plan gather(const JobList& jobs, int position);

private:
    const QStringList& namesIn(const QString& folder);
    bool hasOldVolumes(const QString& folder, const QString& name, const JobList& jobs);

    QHash<QString, QStringList> m_folders;
};

// The pure parts, for paths alone.
Volume parseVolumeName(const QString& path);
bool sameSet(const Volume& a, const Volume& b);

} // namespace VolumeSets
