// Fuzz entry for the download engine's reading of response headers: any bytes as the
// head of an HTTP response (a status line, then "Name: value" lines). Besides crashes,
// hangs and sanitizer reports it checks that what the headers give stays in range: a
// size of 0 or more (0 unless a header stated it), a weak ETag read as its strong form,
// names read in any letter case, a time in UTC or none, and a Content-Range that is
// either unread or a range that fits its complete length.
#include "dmfileheaders.h"
#include "fuzzsupport.h"

namespace {

// Splits a response head into header pairs as the network stack hands them over: the
// status line skipped, each name up to the first colon, each value without the
// blanks around it.
DMFileHeaders::RawHeaders headerPairs(const QByteArray &head)
{
    DMFileHeaders::RawHeaders headers;
    const QList<QByteArray> lines = head.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        if (i == 0 && line.startsWith("HTTP/"))
            continue;
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        headers.append(qMakePair(line.left(colon), line.mid(colon + 1).trimmed()));
    }
    return headers;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::setUpOnce();
    const QByteArray head(reinterpret_cast<const char *>(data), int(size));
    const DMFileHeaders h = DMFileHeaders::parse(headerPairs(head));
    Fuzz::require(h.size >= 0, "negative size");
    Fuzz::require(h.sizeStated || h.size == 0, "a size that no header stated");
    // A weak ETag gives what its strong form gives. (An ETag whose strong form is
    // itself weak, "W/W/...", is no ETag any server sends; it has no strong form.)
    const QByteArray strong = h.etagValue.mid(2);
    if (DMFileHeaders::isWeak(h.etagValue) && !DMFileHeaders::isWeak(strong)) {
        DMFileHeaders::RawHeaders headers = headerPairs(head);
        headers.append(qMakePair(QByteArray("ETag"), strong));
        const DMFileHeaders s = DMFileHeaders::parse(headers);
        Fuzz::require(h.md5 == s.md5 && h.md5Unusable == s.md5Unusable,
                      "a weak ETag reads other than its strong form");
    }
    // Names are read in any letter case: the same head with every name in lower case
    // reads the same.
    DMFileHeaders::RawHeaders lower = headerPairs(head);
    for (auto &header : lower)
        header.first = header.first.toLower();
    const DMFileHeaders l = DMFileHeaders::parse(lower);
    Fuzz::require(l.size == h.size && l.sizeStated == h.sizeStated && l.etagValue == h.etagValue && l.md5 == h.md5
                      && l.md5Unusable == h.md5Unusable && l.lastModifiedValue == h.lastModifiedValue
                      && l.rangeFirst == h.rangeFirst && l.rangeLast == h.rangeLast
                      && l.rangeLength == h.rangeLength,
                  "a name's letter case changes what is read");
    Fuzz::require(!h.lastModified.isValid() || h.lastModified.timeSpec() == Qt::UTC,
                  "Last-Modified not in UTC");
    Fuzz::require(h.rangeLength >= -1, "a complete length below -1");
    if (h.rangeFirst < 0)
        Fuzz::require(h.rangeFirst == -1 && h.rangeLast == -1, "half a range read");
    else
        Fuzz::require(h.rangeFirst <= h.rangeLast && (h.rangeLength < 0 || h.rangeLast < h.rangeLength),
                      "a range that does not fit its complete length");
    return 0;
}
