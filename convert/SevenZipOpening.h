#pragma once

#include "ArchiveListing.h"
#include "Failure.h"

#include <QHash>
#include <QString>

class Passwords;
class Prompts;

namespace Convert {

// An archive that only the archiver reads, opened: its listing and the passwords it needs.
struct SevenZipOpened
{
    // When the archiver could not be started, its step says where the window reports that.
    Failure failure;
    bool stopped = false;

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
        qint32 code = 0; // -1 when the archiver crashed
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
    FailureStep m_step = FailureStep::ListSource; // where a failed start is reported
};

} // namespace Convert
