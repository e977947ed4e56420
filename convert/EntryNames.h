#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>

// The names a ZIP gives a source's entries, and the check that no entry or link leads out of the folder an
// unzipper writes into. Names are raw bytes, '/' separated.
namespace EntryNames {

enum class Verdict {
    Kept,   // name holds the ZIP's name
    Root,   // the archive's root itself ("." or "./"): no entry of its own
    Unsafe, // absolute, a ".." component, or a name another system reads differently
};

struct Planned
{
    Verdict verdict = Verdict::Unsafe;
    QByteArray name; // without empty and "." components; a folder's ends in '/'
};

// A backslash (a separator on Windows) or a control character makes a name unsafe, as does an absolute
// name or a ".." component; "./", "." and doubled separators are dropped.
Planned plan(const QByteArray& raw, bool folder);

// Follows the archive's symbolic links as an unzipper would find them on disk: every link must lead to a
// place inside the root, through any further links, and no entry may be written through a link.
class LinkCheck
{
public:
    // Each entry in the archive's order, with its planned name (a folder's ends in '/').
    void addEntry(const QByteArray& name);
    void addLink(const QByteArray& name, const QByteArray& target);
    // The first entry or link that leads out; empty when none does.
    QByteArray firstUnsafe() const;

private:
    bool leadsOut(const QByteArray& link) const;

    QHash<QByteArray, QByteArray> m_links; // name -> target
    QList<QByteArray> m_linkOrder;
    QByteArray m_throughLink; // the first entry written through a link
};

} // namespace EntryNames
