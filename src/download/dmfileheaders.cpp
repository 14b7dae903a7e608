/*
 * Turns the raw header pairs of one response into a DMFileHeaders value in a single pass. Field
 * names match in any letter case, and a repeated field overwrites the earlier value. Content-Range
 * text goes to readContentRange. After the loop the ETag text is searched for an "MD5:number"
 * form, and the Server field decides whether an ETag without that form still counts as the MD5.
 */
#include "dmfileheaders.h"

#include <QRegExp>

namespace {

// A decimal number of digits only that fits 63 bits; -1 otherwise.
qint64 digitsValue(const QByteArray &text)
{
    // An empty part gives -1, so a range with nothing before its dash, such as "-99", is rejected.
    if (text.isEmpty())
        return -1;
    // The digit check rejects signs and spaces, so "+5" and " 5" give -1.
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
    }
    bool ok = false;
    // ok is false when the digits overflow a qint64, and then the result is -1.
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : -1;
}

// HTTP field names are case-insensitive; proxies and load balancers often send them
// in lower case.
bool isName(const QByteArray &name, const char *wanted)
{
    return name.compare(wanted, Qt::CaseInsensitive) == 0;
}

} // namespace

DMFileHeaders DMFileHeaders::parse(const RawHeaders &headers)
{
    DMFileHeaders h;
    bool amazon = false;
    for (const auto &header : headers) {
        const QByteArray &name = header.first;
        if (isName(name, "Content-Length")) {
            bool ok = false;
            const qint64 value = header.second.toLongLong(&ok);
            // "-3" gives sizeStated false and size 0, while "0" gives sizeStated true and size 0.
            h.sizeStated = ok && value >= 0;
            h.size = h.sizeStated ? value : 0;
        } else if (isName(name, "ETag")) {
            h.etagValue = header.second;
            // Only double quotes are removed, so W/"abc" becomes W/abc.
            h.etag = QString::fromLatin1(header.second).remove(QLatin1Char('"'));
        } else if (isName(name, "Server")) {
            // Only the exact value "AmazonS3" sets the flag, and a later Server field overrides
            // it.
            amazon = header.second == "AmazonS3";
        } else if (isName(name, "Last-Modified")) {
            h.lastModifiedValue = header.second;
            QString text = QString::fromLatin1(header.second);
            // When the text does not have this form, fromString gives an invalid time and
            // lastModified stays invalid.
            text.chop(4); // " GMT"
            QDateTime time = QDateTime::fromString(text, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
            time.setTimeSpec(Qt::UTC);
            h.lastModified = time;
        } else if (isName(name, "Content-Range")) {
            h.readContentRange(header.second);
        }
    }

    // A weak ETag names the same MD5 as its strong form.
    QString text = h.etag;
    // etag has already lost its quotes, so removing two characters strips the "W/" of W/"..." and
    // leaves the strong text.
    if (isWeak(h.etagValue))
        text.remove(0, 2);
    // indexIn searches anywhere in the text; 32 hex digits followed by ":4" give md5 the part
    // before the colon.
    const QRegExp md5Form(QStringLiteral("[0-9a-f]{32,32}:\\d+"));
    if (md5Form.indexIn(text) != -1) {
        h.md5 = text.section(QLatin1Char(':'), 0, 0);
        h.md5Unusable = false;
    } else {
        h.md5 = text;
        // The whole ETag text stands as md5 and counts only when the server was AmazonS3.
        h.md5Unusable = !amazon;
    }
    return h;
}

bool DMFileHeaders::isWeak(const QByteArray &etagValue)
{
    return etagValue.startsWith("W/");
}

void DMFileHeaders::readContentRange(const QByteArray &value)
{
    // Resetting first means that every early return below leaves all three fields at -1.
    rangeFirst = rangeLast = rangeLength = -1;
    const QByteArray text = value.trimmed();
    if (!text.startsWith("bytes "))
        return;
    const QByteArray spec = text.mid(6).trimmed();
    const int slash = spec.indexOf('/');
    if (slash < 0)
        return;
    const QByteArray range = spec.left(slash);
    const QByteArray length = spec.mid(slash + 1);
    // For "bytes 0-99/1000" complete is 1000; "*" gives -1 and is accepted, while any other
    // non-digit length rejects the header.
    const qint64 complete = length == "*" ? -1 : digitsValue(length);
    if (complete < 0 && length != "*")
        return;
    if (range == "*") {
        rangeLength = complete;
        return;
    }
    const int dash = range.indexOf('-');
    // Without a dash, left(-1) returns the whole range and last is -1, so "bytes 5/10" fails the
    // test below.
    const qint64 first = digitsValue(range.left(dash));
    const qint64 last = dash < 0 ? -1 : digitsValue(range.mid(dash + 1));
    // "bytes 0-99/1000" passes; "bytes 100-50/1000" and "bytes 0-1000/1000" fail, because last
    // must not be below first and must be below the complete length.
    if (first < 0 || last < first || (complete >= 0 && last >= complete))
        return;
    rangeFirst = first;
    rangeLast = last;
    rangeLength = complete;
}
