#include "VolumeSets.h"

#include "JobList.h"
#include "Main.h"

#include <QDir>
#include <QRegularExpression>

#include <limits>

namespace VolumeSets {

namespace {

const QRegularExpression kPartName(QStringLiteral("^(.*)\\.part([0-9]+)\\.rar$"),
                                   QRegularExpression::CaseInsensitiveOption);
const QRegularExpression kOldVolume(QStringLiteral("^(.*)\\.r([0-9]+)$"), QRegularExpression::CaseInsensitiveOption);
const QRegularExpression kRar(QStringLiteral("^(.*)\\.rar$"), QRegularExpression::CaseInsensitiveOption);

} // namespace

Volume parseVolumeName(const QString& path)
{
    Volume v;
    v.folder = Main::GetFolderPart(path);
    const QString fileName = Main::GetFileName(path);
    if (const auto m = kPartName.match(fileName); m.hasMatch() && !m.captured(1).isEmpty()) {
        v.naming = Naming::Part;
        v.name = m.captured(1);
        v.number = m.captured(2).toLongLong();
    } else if (const auto m = kOldVolume.match(fileName); m.hasMatch() && !m.captured(1).isEmpty()) {
        v.naming = Naming::Old;
        v.name = m.captured(1);
        v.number = m.captured(2).toLongLong();
    } else if (const auto m = kRar.match(fileName); m.hasMatch() && !m.captured(1).isEmpty()) {
        // Only a set's head when an old-style volume stands beside it; the caller decides.
        v.name = m.captured(1);
    }
    return v;
}

bool sameSet(const Volume& a, const Volume& b)
{
    return a.naming != Naming::None && a.naming == b.naming && a.folder == b.folder &&
           a.name.compare(b.name, Qt::CaseInsensitive) == 0;
}

const QStringList& Finder::namesIn(const QString& folder)
{
    auto it = m_folders.find(folder);
    if (it == m_folders.end()) {
        const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
        it = m_folders.insert(folder, dir.entryList(QDir::Files | QDir::Hidden | QDir::System));
    }
    return *it;
}

bool Finder::hasOldVolumes(const QString& folder, const QString& name, const JobList& jobs)
{
    const auto isOldVolumeOfName = [&](const QString& fileName) {
        const auto m = kOldVolume.match(fileName);
        return m.hasMatch() && m.captured(1).compare(name, Qt::CaseInsensitive) == 0;
    };
    for (const QString& fileName : namesIn(folder)) {
        if (isOldVolumeOfName(fileName))
            return true;
    }
    for (int j = 1; j <= jobs.count(); ++j) {
        const QString path = jobs.text(j);
        if (Main::GetFolderPart(path) == folder && isOldVolumeOfName(Main::GetFileName(path)))
            return true;
    }
    return false;
}

Volume Finder::classify(const QString& path, const JobList& jobs)
{
    Volume v = parseVolumeName(path);
    if (v.naming == Naming::None && !v.name.isEmpty() && hasOldVolumes(v.folder, v.name, jobs))
        v.naming = Naming::Old;
    return v;
}

Plan Finder::gather(const JobList& jobs, int position)
{
    Plan plan;
    const Volume start = classify(jobs.text(position), jobs);
    if (start.naming == Naming::None)
        return plan;

    // In the old naming NAME.rar (no number) belongs to the set too, and comes first.
    const auto inSet = [&](const Volume& v) {
        if (v.folder != start.folder || v.name.isEmpty() || v.name.compare(start.name, Qt::CaseInsensitive) != 0)
            return false;
        return start.naming == Naming::Part ? v.naming == Naming::Part
                                            : v.naming == Naming::Old || v.naming == Naming::None;
    };
    qint64 lowest = std::numeric_limits<qint64>::max();
    const auto consider = [&](const QString& path, const Volume& v) {
        if (v.number < lowest) {
            lowest = v.number;
            plan.head = path;
        }
    };

    for (int j = 1; j <= jobs.count(); ++j) {
        const QString path = jobs.text(j);
        const Volume v = parseVolumeName(path);
        if (inSet(v)) {
            plan.members.append(j);
            consider(path, v);
        }
    }
    // A first volume that is not in the list but stands beside the others is used all the same.
    for (const QString& fileName : namesIn(start.folder)) {
        const QString path = start.folder + fileName;
        const Volume v = parseVolumeName(path);
        if (inSet(v))
            consider(path, v);
    }
    const qint64 firstVolume = start.naming == Naming::Part ? 1 : -1;
    if (lowest > firstVolume)
        plan.head.clear();
    return plan;
}

} // namespace VolumeSets
