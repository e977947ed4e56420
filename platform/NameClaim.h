#pragma once

#include <QByteArray>
#include <QString>

// A claim on a file name in a folder, shared by every run of this program: while one run holds a name, another
// that claims it waits. The claim is an flock on a small file of ours in the folder, named after the claimed
// name; the lock goes with its process, so a run that is killed never blocks the next one. The holder removes
// the file as it lets go; one that a killed run left is taken over by the next claim on its name, or removed by
// removeStale(). A file under a claim's name that is not ours is never locked for long, changed or removed: the
// claim is then unavailable, and the caller goes on without it.
class NameClaim
{
public:
    enum class Status {
        Held,
        Stopped,     // the run is to stop (a stop signal, or Lifetime's stop) while it waited
        Unavailable, // no claim could be made (error() says why, when a call failed); nothing was changed
    };

    // Claims name in folder, waiting while another holds it.
    NameClaim(const QString& folder, const QString& name);
    ~NameClaim(); // lets go
    NameClaim(const NameClaim&) = delete;
    NameClaim& operator=(const NameClaim&) = delete;

    Status status() const { return m_status; }
    int error() const { return m_error; }

    // The claim file's name for a claimed name, and the content that marks it as ours.
    static QString fileName(const QString& name);
    static constexpr auto kPrefix = ".ferrowick-claim-";
    static constexpr auto kSignature = "Ferrowick Quandel name claim\n";

    // Removes the claim files in folder that killed runs left (ours, unlocked). Returns how many went.
    static int removeStale(const QString& folder);

private:
    void claim(const QByteArray& folder, const QByteArray& path);

    QByteArray m_path;
    int m_fd = -1;
    Status m_status = Status::Unavailable;
    int m_error = 0;
};
