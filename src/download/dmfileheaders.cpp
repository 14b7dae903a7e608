#include "dmfileheaders.h"

#include <QRegExp>

DMFileHeaders DMFileHeaders::parse(const RawHeaders &headers)
{
    DMFileHeaders h;
    bool amazon = false;
    for (const auto &header : headers) {
        if (header.first == "Content-Length") {
            bool ok = false;
            const qint64 value = header.second.toLongLong(&ok);
            h.size = ok && value > 0 ? value : 0;
        } else if (header.first == "ETag") {
            h.etagValue = header.second;
            h.etag = QString::fromLatin1(header.second).remove(QLatin1Char('"'));
        } else if (header.first == "Server") {
            amazon = header.second == "AmazonS3";
        } else if (header.first == "Last-Modified") {
            h.lastModifiedValue = header.second;
            QString text = QString::fromLatin1(header.second);
            text.chop(4); // " GMT"
            QDateTime time = QDateTime::fromString(text, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
            time.setTimeSpec(Qt::UTC);
            h.lastModified = time;
        }
    }

    // A weak ETag names the same MD5 as its strong form.
    QString text = h.etag;
    if (isWeak(h.etagValue))
        text.remove(0, 2);
    const QRegExp md5Form(QStringLiteral("[0-9a-f]{32,32}:\\d+"));
    if (md5Form.indexIn(text) != -1) {
        h.md5 = text.section(QLatin1Char(':'), 0, 0);
        h.md5Unusable = false;
    } else {
        h.md5 = text;
        h.md5Unusable = !amazon;
    }
    return h;
}

bool DMFileHeaders::isWeak(const QByteArray &etagValue)
{
    return etagValue.startsWith("W/");
}
