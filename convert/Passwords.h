#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>

class Prompts;

// The passwords of one run. Those already known (from a password file, or given earlier in the run, also
// one given "for the remaining archives") are tried first without asking; then the user is asked, up to
// three times an archive. Jobs on several threads
// share one: a password one job learns is tried by the others before they ask.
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
    QStringList known() const;
    bool anyKnown() const;

    // The first password that opens the archive, trying each candidate with attempt. An attempt that fails
    // for another reason than the password ends the search at once. Questions go to askThrough when given
    // (a worker's prompts, which pass them to the thread that owns the console or the window), else to the
    // prompts given at construction; one at a time, whichever job asks.
    Outcome find(const QString& archiveName, const std::function<Try(const QString&)>& attempt,
                 const QStringList& alreadyTried = {}, Prompts* askThrough = nullptr);

private:
    bool mayAsk() const;

    Prompts& m_prompts;
    mutable QMutex m_mutex; // guards m_known and m_mayAsk
    // Held from a question until its answer has been tried, so that a job waiting to ask first tries what
    // the answer taught.
    QMutex m_asking;
    bool m_mayAsk;
    QStringList m_known;
};
