#include "CursorFile.h"

#include "VbError.h"

#include <QFile>
#include <QImageReader>
#include <QPixmap>

namespace {

constexpr int kInvalidPicture = 481;

quint16 le16(const QByteArray& bytes, int offset)
{
    return static_cast<quint16>(static_cast<unsigned char>(bytes.at(offset)) |
                                (static_cast<unsigned char>(bytes.at(offset + 1)) << 8));
}

} // namespace

QCursor loadCursorFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw VbError(VbError::PathFileAccessError);
    const QByteArray bytes = file.readAll();

    // Both formats share one layout; the ico reader takes cursors too.
    QImageReader reader(&file, "ico");
    file.seek(0);
    const QImage image = reader.read();
    if (image.isNull())
        throw VbError(kInvalidPicture, QStringLiteral("Invalid picture"));

    // A cursor file (type 2) keeps the hot spot of its first image where an icon keeps planes and bit count.
    int hotX = -1;
    int hotY = -1;
    if (bytes.size() >= 14 && le16(bytes, 2) == 2) {
        hotX = le16(bytes, 10);
        hotY = le16(bytes, 12);
        if (hotX >= image.width() || hotY >= image.height())
            hotX = hotY = -1;
    }
    return QCursor(QPixmap::fromImage(image), hotX, hotY);
}
