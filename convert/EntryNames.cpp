#include "EntryNames.h"

#include <QList>

namespace EntryNames {

namespace {

// Links followed while resolving one target before it counts as a loop.
constexpr int kMaxLinkHops = 40;

QList<QByteArray> components(const QByteArray& path)
{
    QList<QByteArray> parts;
    for (const QByteArray& part : path.split('/')) {
        if (!part.isEmpty() && part != ".")
            parts.append(part);
    }
    return parts;
}

} // namespace

Planned plan(const QByteArray& raw, bool folder)
{
    Planned planned;
    if (raw.startsWith('/'))
        return planned;
    for (const char c : raw) {
        if (c == '\\' || (static_cast<unsigned char>(c) < 0x20) || c == 0x7F)
            return planned;
    }
    const QList<QByteArray> parts = components(raw);
    if (parts.contains(".."))
        return planned;
    if (parts.isEmpty()) {
        // "." names the root, which only a folder can be.
        planned.verdict = folder ? Verdict::Root : Verdict::Unsafe;
        return planned;
    }
    planned.verdict = Verdict::Kept;
    planned.name = parts.join('/');
    if (folder)
        planned.name += '/';
    return planned;
}

void LinkCheck::addEntry(const QByteArray& name)
{
    if (!m_throughLink.isEmpty() || m_links.isEmpty())
        return;
    // Each folder above the name: a link there would take the entry elsewhere.
    qsizetype at = name.indexOf('/');
    while (at > 0 && at < name.size() - 1) {
        if (m_links.contains(name.left(at))) {
            m_throughLink = name;
            return;
        }
        at = name.indexOf('/', at + 1);
    }
}

void LinkCheck::addLink(const QByteArray& name, const QByteArray& target)
{
    addEntry(name);
    if (!m_links.contains(name))
        m_linkOrder.append(name);
    m_links.insert(name, target);
}

bool LinkCheck::leadsOut(const QByteArray& link) const
{
    // Walks the target one name at a time from the link's folder, following every link met on the way, so a
    // chain of links cannot climb out where each one alone looks harmless.
    QList<QByteArray> at = components(link);
    at.removeLast();
    QList<QByteArray> pending;
    int hops = 0;
    const auto follow = [&](const QByteArray& linkName) {
        const QByteArray target = m_links.value(linkName);
        if (target.isEmpty() || target.startsWith('/'))
            return false;
        // The system gives up after as many hops (ELOOP): a loop leads nowhere, and nowhere is inside.
        if (++hops > kMaxLinkHops) {
            pending.clear();
            return true;
        }
        pending = components(target) + pending;
        return true;
    };
    if (!follow(link))
        return true;
    while (!pending.isEmpty()) {
        const QByteArray part = pending.takeFirst();
        if (part == "..") {
            if (at.isEmpty())
                return true;
            at.removeLast();
            continue;
        }
        at.append(part);
        const QByteArray here = at.join('/');
        if (m_links.contains(here)) {
            at.removeLast();
            if (!follow(here))
                return true;
        }
    }
    return false;
}

QByteArray LinkCheck::firstUnsafe() const
{
    if (!m_throughLink.isEmpty())
        return m_throughLink;
    for (const QByteArray& link : m_linkOrder) {
        if (leadsOut(link))
            return link;
    }
    return {};
}

} // namespace EntryNames
