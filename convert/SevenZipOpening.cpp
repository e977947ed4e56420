#include "SevenZipOpening.h"

#include "ArchiveSignature.h"
#include "Convert.h"
#include "Main.h"
#include "Passwords.h"
#include "SevenZipDialect.h"
#include "Shell32.h"

#include <QFile>
#include <QTemporaryFile>

namespace Convert {

SevenZipOpening::SevenZipOpening(QString archiver, QString folder, QString archive, Passwords* passwords,
                                 Prompts& prompts)
    : m_archiver(std::move(archiver)), m_folder(std::move(folder)), m_archive(std::move(archive)),
      m_passwords(passwords), m_prompts(prompts)
{
}

bool SevenZipOpening::run(const QStringList& arguments, const QByteArray& input, Run& run, SevenZipOpened& opened,
                          Listing* listing)
{
    ListingReader reader;
    Shell32::RunOptions options{
        .windowStyle = 0, .workingDirectory = m_folder, .environment = SevenZip::environment(), .input = input};
    if (listing)
        options.onOutput = [&](const QByteArray& bytes) { reader.feed(bytes); };
    else
        options.output = &run.messages;
    const Shell32::ChildResult child = Shell32::RunAndWait(m_archiver, arguments, options);
    run.code = child.exitCode;
    if (listing) {
        *listing = reader.finish();
        run.messages = reader.messages();
    }
    run.messages = SevenZip::withoutPrompt(run.messages);
    if (child.started())
        return true;
    opened.stopped = child.stopped;
    opened.failure = SevenZip::runFailure(child, run.messages, m_step);
    return false;
}

void SevenZipOpening::passwordFailure(int verdict, const QByteArray& lastMessages, SevenZipOpened& opened)
{
    if (verdict == int(Passwords::Verdict::Skipped))
        opened.failure = {text(Reason::kPassword)};
    else if (verdict == int(Passwords::Verdict::WrongPassword))
        opened.failure = {text(Reason::kWrongPassword)};
    else
        opened.failure = SevenZip::archiverFailure(lastMessages);
}

void SevenZipOpening::list(SevenZipOpened& opened)
{
    m_step = FailureStep::ListSource;
    Run listed;
    if (!run(SevenZip::listArguments(m_archive), {}, listed, opened, &opened.listing))
        return;
    // Started from a later volume: what it holds is a fragment of the set.
    if (opened.listing.volumeIndex > 0) {
        opened.failure = {text(Reason::kMissingVolume)};
        return;
    }
    if (listed.code == 0)
        return;
    const QString reason = SevenZip::failureReason(listed.messages);
    if (reason == text(Reason::kPassword) && m_passwords) {
        // The names are encrypted: nothing can be listed without the password.
        QByteArray lastMessages = listed.messages;
        const Passwords::Outcome found = m_passwords->find(
            Main::GetFileName(m_archive),
            [&](const QString& password) {
                Run attempt;
                Listing withPassword;
                if (!run(SevenZip::listArguments(m_archive, true), password.toUtf8() + '\n', attempt, opened,
                         &withPassword))
                    return Passwords::Try::OtherFailure;
                if (attempt.code == 0) {
                    opened.listing = std::move(withPassword);
                    return Passwords::Try::Opens;
                }
                lastMessages = attempt.messages;
                // RAR4 keeps no check of the password: wrong headers just read as garbage. What opened as
                // encrypted without a password and fails with one took the wrong password.
                return Passwords::Try::Wrong;
            },
            {}, &m_prompts);
        if (opened.failure.failed())
            return;
        if (found.verdict == Passwords::Verdict::Found) {
            opened.headerPassword = found.password;
            opened.namesWereEncrypted = true;
            if (opened.listing.volumeIndex > 0)
                opened.failure = {text(Reason::kMissingVolume)};
            return;
        }
        return passwordFailure(int(found.verdict), lastMessages, opened);
    }
    opened.failure = SevenZip::archiverFailure(listed.messages, listed.code);
    // A RAR archive that cannot be opened is damaged rather than something else.
    if (reason == text(Reason::kNotArchive) && signatureOf(m_archive) == Signature::Rar)
        opened.failure.what = text(Reason::kDamaged);
}

void SevenZipOpening::findPasswords(SevenZipOpened& opened)
{
    m_step = FailureStep::FindPasswords;
    QStringList encrypted;
    for (const ListedEntry& e : std::as_const(opened.listing.entries)) {
        if (e.encrypted && !e.folder && !encrypted.contains(e.path))
            encrypted.append(e.path);
    }
    if (encrypted.isEmpty())
        return;
    // Nobody to give a password: the job needs one.
    if (!m_passwords && opened.headerPassword.isEmpty()) {
        opened.failure = {text(Reason::kPassword)};
        return;
    }
    // Every password is tested on the files still closed; one archive may need several passwords.
    QStringList closed = encrypted;
    QByteArray lastMessages;
    const auto attempt = [&](const QString& password) {
        // Only the closed files are tested; the names may be secret, so the list is a file only this user reads.
        QTemporaryFile names(SevenZip::listFileTemplate(m_folder));
        if (!SevenZip::writeListFile(names, closed)) {
            opened.failure = {text(Reason::kCannotWriteWork), m_folder, errno};
            return Passwords::Try::OtherFailure;
        }
        Run tested;
        if (!run(SevenZip::testArguments(m_archive, true, names.fileName()), password.toUtf8() + '\n', tested, opened))
            return Passwords::Try::OtherFailure;
        lastMessages = tested.messages;
        const QStringList failed = tested.code == 0 ? QStringList{} : SevenZip::failedEncryptedEntries(tested.messages, closed);
        if (tested.code != 0 && failed.isEmpty())
            return Passwords::Try::OtherFailure;
        if (failed.size() == closed.size())
            return Passwords::Try::Wrong;
        for (const QString& name : std::as_const(closed)) {
            if (!failed.contains(name))
                opened.passwordOf.insert(name, password);
        }
        closed = failed;
        return Passwords::Try::Opens;
    };
    if (!opened.headerPassword.isEmpty()) {
        // The names' password opens every file: the archiver takes one password for the whole archive.
        for (const QString& name : std::as_const(encrypted))
            opened.passwordOf.insert(name, opened.headerPassword);
        return;
    }
    QStringList tried;
    while (!closed.isEmpty()) {
        // Asked again for each file that the passwords so far do not open.
        const QString name = closed.size() == encrypted.size()
                                 ? Main::GetFileName(m_archive)
                                 : QStringLiteral("%1 (%2)").arg(Main::GetFileName(m_archive), closed.first());
        const Passwords::Outcome found = m_passwords->find(name, attempt, tried, &m_prompts);
        if (opened.failure.failed())
            return;
        if (found.verdict != Passwords::Verdict::Found)
            return passwordFailure(int(found.verdict), lastMessages, opened);
        tried.append(found.password);
    }
}

} // namespace Convert
