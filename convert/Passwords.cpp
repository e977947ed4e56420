/*
 * Keeps one run's list of known passwords behind a mutex and searches for a password that opens an
 * archive. find first tries each known password that is not yet tried. Then, if asking is allowed,
 * it takes m_asking so that only one job questions the user at a time, and tries the known list
 * again. After that it asks up to kTriesPerArchive times. An answer that opens the archive, or one
 * given for the remaining archives, joins the known list, which the other jobs then try.
 */
#include "Passwords.h"

#include "Prompts.h"

Passwords::Passwords(Prompts& prompts, bool mayAsk)
    : m_prompts(prompts)
    , m_mayAsk(mayAsk)
{
}

void Passwords::addKnown(const QString& password)
{
    const QMutexLocker lock(&m_mutex);
    // Duplicates are dropped, so each password is in the list once.
    if (!m_known.contains(password))
        m_known.append(password);
}

QStringList Passwords::known() const
{
    // The list is returned by value under the lock, so a caller can walk it while another thread
    // adds to it.
    const QMutexLocker lock(&m_mutex);
    return m_known;
}

bool Passwords::anyKnown() const
{
    const QMutexLocker lock(&m_mutex);
    return !m_known.isEmpty();
}

bool Passwords::mayAsk() const
{
    const QMutexLocker lock(&m_mutex);
    return m_mayAsk;
}

Passwords::Outcome Passwords::find(const QString& archiveName, const std::function<Try(const QString&)>& attempt,
                                   const QStringList& alreadyTried, Prompts* askThrough)
{
    // Returns true when the attempt decides the search (it opens, or it fails for another reason)
    // and fills outcome; a wrong password returns false so that the search goes on.
    const auto tryOne = [&](const QString& password, Outcome& outcome) {
        switch (attempt(password)) {
        case Try::Opens:
            outcome = {Verdict::Found, password};
            return true;
        case Try::OtherFailure:
            outcome = {Verdict::OtherFailure, {}};
            return true;
        case Try::Wrong:
            break;
        }
        return false;
    };

    Outcome outcome;
    // Seeding with alreadyTried skips those passwords. Counting them in triedAny makes a search
    // that tried only them end as WrongPassword, not Skipped.
    QStringList tried = alreadyTried;
    bool triedAny = !alreadyTried.isEmpty();
    // True when a known password not tried yet decided the search.
    const auto tryKnown = [&] {
        for (const QString& password : known()) {
            if (tried.contains(password))
                continue;
            tried.append(password);
            triedAny = true;
            if (tryOne(password, outcome))
                return true;
        }
        return false;
    };
    if (tryKnown())
        return outcome;
    if (!mayAsk())
        return {triedAny ? Verdict::WrongPassword : Verdict::Skipped, {}};

    // Held through every question and its attempt, so a job waiting here sees any password the
    // answer taught once it gets the lock.
    const QMutexLocker asking(&m_asking);
    // Another job may have learnt a password, or been told not to ask again, while this one waited.
    if (tryKnown())
        return outcome;
    if (!mayAsk())
        return {triedAny ? Verdict::WrongPassword : Verdict::Skipped, {}};
    Prompts& prompts = askThrough ? *askThrough : m_prompts;
    // Tells the prompt that the previous answer failed; false for the first question.
    bool wrongBefore = false;
    for (int asked = 0; asked < kTriesPerArchive; ++asked) {
        const Prompts::PasswordAnswer answer = prompts.password(archiveName, wrongBefore);
        if (answer.skipped)
            return {Verdict::Skipped, {}};
        // "For the remaining archives" means trying it first on them; one it does not open still asks.
        if (answer.forRemaining)
            addKnown(answer.password);
        // An answer that fails for another reason ends the search at once and is not learnt. Three
        // wrong answers leave the loop with WrongPassword.
        if (tryOne(answer.password, outcome)) {
            if (outcome.verdict == Verdict::Found)
                addKnown(answer.password);
            return outcome;
        }
        wrongBefore = true;
    }
    return {Verdict::WrongPassword, {}};
}
