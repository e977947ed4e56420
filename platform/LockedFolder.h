#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// A private folder (owner only) with a unique name, marked as ours and locked for as long as this object
// lives. The first thing in it is a marker file of a fixed name holding the program's signature and
// process id, locked with flock; the lock goes with its process, so a marked folder whose lock can be
// taken was left by a run that was killed (or by a power loss), and removeStale() can tell it from a
// folder in use and from a folder of the user's that merely has a similar name.
class LockedFolder
{
public:
    // Creates parent/prefix followed by six random characters.
    LockedFolder(const QString& parent, const QString& prefix);
    // Releases the lock; the folder stays unless remove() took it.
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // errno of the call that failed when the folder could not be made.
    int error() const { return m_error; }

    // Removes the folder with everything in it while still holding the lock; true when it is gone.
    bool remove();

    // The marker's name inside every such folder, and the first line it holds.
    static constexpr auto kMarkerName = ".ferrowick-lock";
    static constexpr auto kSignature = "Ferrowick Quandel work folder";

    // Which names a folder of this kind can hold besides its marker; each is removed whole.
    using MayHold = std::function<bool(const QByteArray& name)>;

    // Removes the folders parent/prefix?????? that a killed run of this program left: a folder of this
    // user, not a link, whose marker is ours and unlocked. Only the entries mayHold accepts are removed;
    // a folder holding anything else keeps that and its marker. Anything else with such a name is left
    // alone. Returns how many folders went.
    static int removeStale(const QString& parent, const QString& prefix, const MayHold& mayHold);

private:
    QString m_path;
    int m_lockFd = -1;
    int m_error = 0;
};
