#pragma once

#include "ArchiveListing.h"
#include "Failure.h"
#include "VbError.h"

#include <QHash>
#include <QString>

#include <optional>

class Passwords;
class Prompts;

namespace Convert {

// An archive that only the archiver reads, opened: its listing and the passwords it needs.
struct SevenZipOpened
{
    Failure failure;
    bool stopped = false;
    // The archiver could not be started: the job fails with failure and this error is reported.
    std::optional<VbError> raised;

    Listing listing;
    QString headerPassword; // opened the names (and with them every file)
    bool namesWereEncrypted = false;
    QHash<QString, QString> passwordOf; // the password of each encrypted file, by its listed path
};

// The archiver's side of opening a source: listing it, and finding the passwords of its encrypted names
// and files (trying those the run knows, then asking through prompts). The children run in folder, which
// also holds their list files; the calling thread keeps running events meanwhile.
class SevenZipOpening
{
public:
    SevenZipOpening(QString archiver, QString folder, QString archive, Passwords* passwords, Prompts& prompts);

    // Lists the archive, with the password of its names when they are encrypted.
    void list(SevenZipOpened& opened);
    // Finds the password of every encrypted file by testing the files still closed under each candidate.
    void findPasswords(SevenZipOpened& opened);

private:
    struct Run
    {
        qint32 code = 0;
        QByteArray messages;
    };
    // Runs the archiver; false when it could not start or was stopped (opened says why).
    bool run(const QStringList& arguments, const QByteArray& input, Run& run, SevenZipOpened& opened,
             Listing* listing = nullptr);
    void passwordFailure(int verdict, const QByteArray& lastMessages, SevenZipOpened& opened);

    QString m_archiver;
    QString m_folder;
    QString m_archive;
    Passwords* m_passwords;
    Prompts& m_prompts;
};

} // namespace Convert
