#ifndef DMFILEHEADERS_H
#define DMFILEHEADERS_H

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// What the headers of a response tell of the server's file: its size, the MD5 its
// ETag gives, its time, the raw ETag and Last-Modified values that identify the
// version a partial file was begun from, and which bytes a partial answer (206)
// carries. A plain value, made from the raw header pairs alone, so that any header
// text can be fed to it without a network reply.
class DMFileHeaders
{
public:
    typedef QList<QPair<QByteArray, QByteArray>> RawHeaders;

    // Header names are found in any letter case, in arrival order; when a name
    // occurs twice the later value wins. Other headers are ignored.
    static DMFileHeaders parse(const RawHeaders &headers);

    // "W/" at the start of an ETag value: a weak validator.
    static bool isWeak(const QByteArray &etagValue);

    qint64 size = 0;              // "Content-Length"; 0 when missing, not a number or negative
    bool sizeStated = false;      // "Content-Length" was a number of 0 or more: a length, 0 included
    QString etag;                 // the "ETag" value with its double quotes removed
    QString md5;                  // the MD5 text the ETag gives (the ETag text when it gives none)
    bool md5Unusable = true;      // the ETag does not count as the file's MD5
    QDateTime lastModified;       // "Last-Modified" as UTC; invalid when missing or unreadable
    QByteArray etagValue;         // "ETag" as sent
    QByteArray lastModifiedValue; // "Last-Modified" as sent
    // "Content-Range: bytes <first>-<last>/<complete length or *>". The first and last
    // byte are -1 when the header is missing or unreadable, or names no range
    // ("bytes */<length>"); the complete length is -1 when unknown ("*") or unreadable.
    // A range read holds first <= last, and last < the complete length when known.
    qint64 rangeFirst = -1;
    qint64 rangeLast = -1;
    qint64 rangeLength = -1;

private:
    void readContentRange(const QByteArray &value);
};

#endif // DMFILEHEADERS_H
