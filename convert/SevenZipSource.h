#pragma once

#include "ArchiveListing.h"
#include "EntrySource.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace Convert {

// The entries of an archive the 7-Zip console archiver reads (RAR of every version, volume sets from their
// first volume, encrypted archives, 7z, ZIP, tar, ...): the metadata from its technical listing, the data
// from "x -so", split by each file's listed size and checked against its listed CRC. Files under different
// passwords are read by one child each, all of them running side by side, each giving its files in listing
// order. Runs its children on the calling thread, which must not be a window's.
class SevenZipSource : public EntrySource
{
public:
    struct Options
    {
        QString archiver;
        QString archive; // the archive, or a set's first volume
        // The password of encrypted names: the listing needs it, and it opens every file.
        QString headerPassword = {};
        // Opens the encrypted files that passwordOf does not name.
        QString password = {};
        // The password of each encrypted file, by its listed path (every entry of one path shares it).
        QHash<QString, QString> passwordOf = {};
        // The children's current folder; empty keeps ours.
        QString workingDirectory = {};
        // The archive's technical listing when the caller has read it already (with the same arguments and
        // environment): it is not listed again.
        std::optional<Listing> listing = {};
    };

    explicit SevenZipSource(Options options);
    ~SevenZipSource() override;

    bool next(SourceEntry& entry) override;
    qint64 read(char* buffer, qint64 max) override;
    Failure failure() const override { return m_failure; }
    QByteArray archiveComment() const override { return m_listing.comment; }
    QStringList notes() const override { return m_notes; }
    bool saysEmpty() const override;

    // The archive's listing (type, volumes, entries); complete once the first next() has returned.
    const Listing& listing() const { return m_listing; }

private:
    struct Pass;

    bool list();
    bool readFormatText();
    bool plan();
    bool startPass(Pass& pass);
    bool skipRest();
    bool endPasses();
    bool fail(const Failure& failure);
    bool failFromPass(Pass& pass);
    Failure placed(Failure failure) const;
    qint64 readStream(char* buffer, qint64 max);

    Options m_options;
    Listing m_listing;
    Failure m_failure;
    QStringList m_notes;
    bool m_listed = false;
    std::vector<std::unique_ptr<Pass>> m_passes;
    QList<int> m_passOf; // each entry's pass; -1 when its data comes from elsewhere
    qsizetype m_index = -1;
    // The current entry's data: from a pass, or held (a link's target).
    Pass* m_pass = nullptr;
    qint64 m_remaining = 0;
    quint32 m_crc = 0;
    std::optional<quint32> m_expectedCrc;
    QByteArray m_held;
    qsizetype m_heldAt = 0;
};

} // namespace Convert
