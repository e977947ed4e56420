#include "PointerFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

namespace PointerFile {

namespace {

// In a cursor file (type 2) the first directory entry holds the hot spot where an icon holds planes and
// bit count.
QPoint hotSpotOf(const QByteArray& bytes)
{
    if (bytes.size() < 14 || qFromLittleEndian<quint16>(bytes.constData() + 2) != 2)
        return QPoint(-1, -1);
    return QPoint(qFromLittleEndian<quint16>(bytes.constData() + 10),
                  qFromLittleEndian<quint16>(bytes.constData() + 12));
}

} // namespace

QString defaultFolder()
{
    return QCoreApplication::applicationDirPath();
}

std::optional<QCursor> load(const QString& folder, const QString& fileName)
{
    QFile file(folder + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(1024 * 1024);
    QImage image;
    // The ico plugin reads icons and cursors alike; the format is named since content sniffing skips it.
    if (!image.loadFromData(bytes, "ICO") && !image.loadFromData(bytes))
        return std::nullopt;
    if (image.isNull())
        return std::nullopt;
    const QPoint hotSpot = hotSpotOf(bytes);
    return QCursor(QPixmap::fromImage(image), hotSpot.x(), hotSpot.y());
}

} // namespace PointerFile
