/*
 * Compiles shell-like exclusion globs into token lists and tests ZIP names against them. Globs and
 * names are both split into characters of one UTF-8 sequence each, so "?" and set ranges take
 * whole characters. The constructor turns each glob into a Pattern, noting whether it is
 * folders-only and whether it is matched by path. excludes() tries every pattern against each
 * folder above the name and against the name itself; matches() walks the tokens, with "*"
 * backtracking.
 */
#include "Exclusions.h"

namespace {

// The bytes of the character at i: one UTF-8 sequence, or one byte that starts none.
qsizetype charLength(const QByteArray& s, qsizetype i)
{
    const uchar lead = uchar(s.at(i));
    // A lead byte of 0xC3 wants 2 bytes, so "é" (C3 A9) is one character; a byte from 0x80 to
    // 0xBF, or 0xF8 and up, stands alone.
    const qsizetype wanted = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    qsizetype n = 1;
    // A sequence cut short by a non-continuation byte or by the end yields fewer bytes than its
    // lead asks for.
    while (n < wanted && i + n < s.size() && (uchar(s.at(i + n)) & 0xC0) == 0x80)
        ++n;
    return n;
}

QList<QByteArray> characters(const QByteArray& s)
{
    QList<QByteArray> out;
    for (qsizetype i = 0; i < s.size();) {
        const qsizetype n = charLength(s, i);
        out.append(s.mid(i, n));
        i += n;
    }
    return out;
}

// "[...]" from its "[" at i; false when no "]" closes it (the "[" is then a plain character).
bool parseSet(const QList<QByteArray>& c, qsizetype& i, Exclusions::Token& token)
{
    qsizetype j = i + 1;
    token = {};
    token.kind = Exclusions::Token::Set;
    if (j < c.size() && (c.at(j) == "!" || c.at(j) == "^")) {
        token.negated = true;
        ++j;
    }
    // A "]" right after "[" or "[!" is a member, not the end: "[]a]" holds "]" and "a".
    bool first = true;
    for (; j < c.size(); ++j) {
        if (c.at(j) == "]" && !first) {
            i = j;
            return true;
        }
        first = false;
        QByteArray from = c.at(j);
        if (from == "\\" && j + 1 < c.size())
            from = c.at(++j);
        QByteArray to = from;
        // A "-" just before the closing "]" is a member of its own: "[a-]" holds "a" and "-".
        if (j + 2 < c.size() && c.at(j + 1) == "-" && c.at(j + 2) != "]") {
            j += 2;
            to = c.at(j) == "\\" && j + 1 < c.size() ? c.at(++j) : c.at(j);
        }
        token.set.append({from, to});
    }
    return false;
}

QList<Exclusions::Token> tokens(const QByteArray& glob)
{
    const QList<QByteArray> c = characters(glob);
    QList<Exclusions::Token> out;
    for (qsizetype i = 0; i < c.size(); ++i) {
        Exclusions::Token token;
        if (c.at(i) == "*") {
            token.kind = Exclusions::Token::Any;
            // Runs of "*" collapse into one Any, which matches the same names.
            if (!out.isEmpty() && out.last().kind == Exclusions::Token::Any)
                continue;
        } else if (c.at(i) == "?") {
            token.kind = Exclusions::Token::One;
        } else if (c.at(i) == "[" && parseSet(c, i, token)) {
            // token is the set, i its "]"
        } else {
            token.kind = Exclusions::Token::Literal;
            // A trailing backslash with nothing after it stays a literal backslash.
            token.text = c.at(i) == "\\" && i + 1 < c.size() ? c.at(++i) : c.at(i);
        }
        out.append(token);
    }
    return out;
}

bool matchesOne(const Exclusions::Token& t, const QByteArray& ch)
{
    switch (t.kind) {
    case Exclusions::Token::Literal:
        return ch == t.text;
    case Exclusions::Token::One:
        return ch != "/";
    case Exclusions::Token::Set: {
        if (ch == "/")
            return false;
        bool in = false;
        // UTF-8 bytes sort as their code points do.
        for (const auto& range : t.set)
            in = in || (range.first <= ch && ch <= range.second);
        return in != t.negated;
    }
    case Exclusions::Token::Any:
        break;
    }
    return false;
}

// The whole of name against the whole pattern; "*" backtracks to its last start only, which is enough for
// patterns with no other kind of repetition.
bool matches(const QList<Exclusions::Token>& p, const QList<QByteArray>& name)
{
    qsizetype pi = 0, ni = 0, starP = -1, starN = 0;
    while (ni < name.size()) {
        if (pi < p.size() && p.at(pi).kind == Exclusions::Token::Any) {
            starP = pi++;
            starN = ni;
        } else if (pi < p.size() && matchesOne(p.at(pi), name.at(ni))) {
            ++pi;
            ++ni;
        } else if (starP >= 0 && name.at(starN) != "/") {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p.at(pi).kind == Exclusions::Token::Any)
        ++pi;
    return pi == p.size();
}

} // namespace

Exclusions::Exclusions(const QStringList& globs)
{
    for (const QString& glob : globs) {
        QByteArray bytes = glob.toUtf8();
        Pattern pattern;
        // Only an unescaped trailing "/" marks the pattern folders-only.
        while (bytes.endsWith('/') && !bytes.endsWith("\\/")) {
            bytes.chop(1);
            pattern.foldersOnly = true;
        }
        // Set before leading slashes are stripped, so "/build" is matched from the root while
        // "build" matches any base name.
        pattern.path = bytes.contains('/');
        while (bytes.startsWith('/'))
            bytes.remove(0, 1);
        if (bytes.isEmpty())
            continue;
        pattern.tokens = tokens(bytes);
        m_patterns.append(pattern);
    }
}

bool Exclusions::excludes(const QByteArray& zipName, bool folder) const
{
    if (m_patterns.isEmpty())
        return false;
    const QList<QByteArray> name = characters(zipName);
    // The entry, then each folder above it: an excluded folder takes its contents.
    qsizetype baseFrom = 0;
    // For "a/b/c.txt", this tries path "a" with base "a", then path "a/b" with base "b", both as
    // folders. It then tries the whole name with base "c.txt", as a folder only when folder is
    // true.
    for (qsizetype end = 0; end <= name.size(); ++end) {
        if (end < name.size() && name.at(end) != "/")
            continue;
        const bool isFolder = end < name.size() || folder;
        const QList<QByteArray> path = name.mid(0, end);
        const QList<QByteArray> base = name.mid(baseFrom, end - baseFrom);
        baseFrom = end + 1;
        for (const Pattern& pattern : m_patterns) {
            if (pattern.foldersOnly && !isFolder)
                continue;
            if (matches(pattern.tokens, pattern.path ? path : base))
                return true;
        }
    }
    return false;
}
