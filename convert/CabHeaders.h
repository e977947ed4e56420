#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The file entries of a cabinet as the file holds them, for what 7-Zip's listing cannot show exactly: it turns
// every '\' byte into a folder's end, also one that is the second byte of a code page 932 letter.
namespace CabHeaders {

struct Name
{
    QByteArray bytes;  // as stored, '\' separated
    bool utf8 = false; // the entry's attributes say the name is UTF-8
};

// The names of the cabinet's files, in order, when it is one cabinet (not part of a set); false otherwise.
bool fileNames(const QString& path, QList<Name>& names);

} // namespace CabHeaders
