#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// The entries a run leaves out of its ZIPs, as shell-like patterns: "*" any run of characters and "?" any one
// character, neither crossing "/"; "[abc]", "[a-z]" and "[!abc]" one character of a set; "\" takes the next
// character literally. A pattern without "/" is matched against every entry's base name, one with "/"
// against the path from the archive's root (a leading "/" is that root); a pattern ending in "/" matches
// folders only. An excluded folder takes everything below it. Matching is byte for byte, case-sensitive, a
// character being one UTF-8 sequence.
class Exclusions
{
public:
    Exclusions() = default;
    explicit Exclusions(const QStringList& globs);

    bool empty() const { return m_patterns.isEmpty(); }
    // zipName: the entry's name as the ZIP holds it, "/"-separated, a folder's without its trailing "/".
    bool excludes(const QByteArray& zipName, bool folder) const;

    struct Token
    {
        enum Kind { Literal, One, Any, Set };
        Kind kind = Literal;
        QByteArray text;                          // Literal: one character
        QList<QPair<QByteArray, QByteArray>> set; // Set: character ranges, first to last
        bool negated = false;                     // Set: any character but these
    };
    struct Pattern
    {
        QList<Token> tokens;
        bool path = false;       // matched against the path from the root, not the base name
        bool foldersOnly = false;
    };

private:
    QList<Pattern> m_patterns;
};
