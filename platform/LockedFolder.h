#pragma once

#include <QString>

// A private folder (owner only) with a unique name, locked for as long as this object lives. The lock
// goes with its process, so a folder whose lock can be taken was left by a program that was killed (or
// by a power loss), and removeStale() can tell it from a folder in use.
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

    // Removes the folder with everything in it while still holding the lock; true when it is gone.
    bool remove();

    // Removes the folders parent/prefix?????? of this user whose lock no running program holds; returns
    // how many went. Folders of other users, links and anything in use are left alone.
    static int removeStale(const QString& parent, const QString& prefix);

private:
    QString m_path;
    int m_lockFd = -1;
};
