#ifndef DMPARTIALVALIDATOR_H
#define DMPARTIALVALIDATOR_H

#include <QByteArray>
#include <QString>

class DMFileHeaders;

// What identifies the version of the server's file that a partial file was begun
// from: the ETag, the size and the Last-Modified of the response that began it. Kept
// in a small file beside the partial file, so that a later transfer, also in a later
// run, appends only to bytes of the same version.
class DMPartialValidator
{
public:
    DMPartialValidator() = default;
    explicit DMPartialValidator(const DMFileHeaders &answer);

    // The validator kept beside a partial file; an empty one when there is none.
    static DMPartialValidator load(const QString &partialPath);
    bool save(const QString &partialPath) const;
    static void remove(const QString &partialPath);
    static QString fileFor(const QString &partialPath);

    // A strong ETag or a Last-Modified: something a server can compare.
    bool isUsable() const;
    // Whether an answer describes the same version: the same size when both are
    // known, and the same strong ETag, or without one the same Last-Modified.
    bool matches(const DMFileHeaders &answer) const;
    // The same strong ETag, or without one the same Last-Modified, whatever the sizes
    // (a usable validator only).
    bool namesSameVersion(const DMFileHeaders &answer) const;
    // Whether a part of the file (206) names another version: its ETag, or without a
    // strong ETag kept its Last-Modified, is there and differs.
    bool contradicts(const DMFileHeaders &part) const;
    // The value of "If-Range" for a ranged GET: the strong ETag, else the date.
    QByteArray ifRange() const;
    // The same three values.
    bool operator==(const DMPartialValidator &other) const;

private:
    bool hasStrongETag() const;

    QByteArray etag;
    qint64 size = 0;
    QByteArray lastModified;
};

#endif // DMPARTIALVALIDATOR_H
