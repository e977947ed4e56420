#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class Prompts;

// The passwords of one run. Those already known (from a password file, or given earlier in the run) are
// tried first without asking; then the user is asked, up to three times an archive.
class Passwords
{
public:
    enum class Try { Opens, Wrong, OtherFailure };
    enum class Verdict { Found, Skipped, WrongPassword, OtherFailure };

    struct Outcome
    {
        Verdict verdict = Verdict::Skipped;
        QString password; // when found
    };

    static constexpr int kTriesPerArchive = 3;

    // mayAsk: false where nobody can answer (a script); only known passwords are tried then.
    explicit Passwords(Prompts& prompts, bool mayAsk = true);

    void addKnown(const QString& password);
    const QStringList& known() const { return m_known; }
    bool anyKnown() const { return !m_known.isEmpty(); }

    // The first password that opens the archive, trying each candidate with attempt. An attempt that fails
    // for another reason than the password ends the search at once.
    Outcome find(const QString& archiveName, const std::function<Try(const QString&)>& attempt,
                 const QStringList& alreadyTried = {});

private:
    Prompts& m_prompts;
    bool m_mayAsk;
    QStringList m_known;
};
