#include "pageart.h"

#include <QHash>
#include <QPalette>
#include <QResource>
#include <QWidget>

namespace {

// A banner of the resources decoded as the given format. The download and installing
// pages show the same pictures under paths of their own; decoded pictures are kept by
// the bytes of their file, so each picture is decoded once in the process.
QPixmap decodedBanner(const QString &path, const char *format)
{
    static QHash<QByteArray, QPixmap> decoded[2]; // PNG, JPG; used by the GUI thread only
    const QResource resource(path);
    if (!resource.isValid() || resource.size() == 0)
        return QPixmap();
    const QByteArray bytes = resource.compressionAlgorithm() == QResource::NoCompression
        ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), int(resource.size()))
        : resource.uncompressedData();
    QHash<QByteArray, QPixmap> &cache = decoded[qstrcmp(format, "PNG") == 0 ? 0 : 1];
    const auto found = cache.constFind(bytes);
    if (found != cache.constEnd())
        return found.value();
    QPixmap picture;
    if (picture.loadFromData(bytes, format))
        cache.insert(bytes, picture);
    return picture;
}

} // namespace

QPixmap bannerPicture(const QString &folder, int *index)
{
    const QString path = QStringLiteral(":/%1/bannerad%2.png").arg(folder).arg(*index);
    QPixmap picture = decodedBanner(path, "PNG");
    if (picture.isNull())
        picture = decodedBanner(path, "JPG");
    if (picture.isNull()) {
        *index = 0;
        picture = decodedBanner(QStringLiteral(":/%1/bannerad0.png").arg(folder), "PNG");
    }
    return picture;
}

void setPagePalette(QWidget *page)
{
    QPalette palette = page->palette();
    const QBrush brush(QColor(38, 127, 157, 255), Qt::SolidPattern);
    palette.setBrush(QPalette::Active, QPalette::Window, brush);
    palette.setBrush(QPalette::Inactive, QPalette::Window, brush);
    palette.setBrush(QPalette::Disabled, QPalette::Window, brush);
    page->setPalette(palette);
}
