#include "Passwords.h"

#include "Prompts.h"

Passwords::Passwords(Prompts& prompts, bool mayAsk)
    : m_prompts(prompts)
    , m_mayAsk(mayAsk)
{
}

void Passwords::addKnown(const QString& password)
{
    if (!m_known.contains(password))
        m_known.append(password);
}

Passwords::Outcome Passwords::find(const QString& archiveName, const std::function<Try(const QString&)>& attempt,
                                   const QStringList& alreadyTried)
{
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
    bool triedAny = !alreadyTried.isEmpty();
    for (const QString& password : std::as_const(m_known)) {
        if (alreadyTried.contains(password))
            continue;
        triedAny = true;
        if (tryOne(password, outcome))
            return outcome;
    }
    if (!m_mayAsk)
        return {triedAny ? Verdict::WrongPassword : Verdict::Skipped, {}};

    bool wrongBefore = false;
    for (int asked = 0; asked < kTriesPerArchive; ++asked) {
        const Prompts::PasswordAnswer answer = m_prompts.password(archiveName, wrongBefore);
        if (answer.skipped)
            return {Verdict::Skipped, {}};
        if (answer.forRemaining)
            m_mayAsk = false; // later archives take the known passwords without asking
        if (tryOne(answer.password, outcome)) {
            if (outcome.verdict == Verdict::Found)
                addKnown(answer.password);
            return outcome;
        }
        wrongBefore = true;
    }
    return {Verdict::WrongPassword, {}};
}
