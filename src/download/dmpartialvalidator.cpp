/*
 * Stores the ETag, Content-Length and Last-Modified of the answer a partial file was begun from,
 * in a side file beside it, and compares later answers with those values. A strong ETag, when
 * present, decides every comparison; Last-Modified is used only without one. load reparses the
 * saved lines through DMFileHeaders::parse, so saved and live answers are read by the same rules.
 */
#include "dmpartialvalidator.h"

#include "checkedfilereader.h"
#include "checkedfilewriter.h"
#include "dmfileheaders.h"

#include <QFile>

namespace {

// Three header lines; anything larger was not written here.
const qint64 MaxFileSize = 4096;

} // namespace

// The raw header values are kept, so later comparisons are byte for byte.
DMPartialValidator::DMPartialValidator(const DMFileHeaders &answer)
    : etag(answer.etagValue), size(answer.size), lastModified(answer.lastModifiedValue)
{
}

QString DMPartialValidator::fileFor(const QString &partialPath)
{
    // "x.part" gives "x.part.validator".
    return partialPath + QStringLiteral(".validator");
}

// The file holds the three headers as they were sent, one "Name: value" a line. It lies
// in the cache, which other users can write in: only a small regular file of this
// user's, taken without following a link or waiting on a pipe, is read.
DMPartialValidator DMPartialValidator::load(const QString &partialPath)
{
    QByteArray text;
    // When any check or the read fails, the result is a default-constructed validator.
    if (!CheckedFileReader::readSmall(fileFor(partialPath), MaxFileSize, CheckedFileReader::ThisUser, &text))
        return DMPartialValidator();
    DMFileHeaders::RawHeaders headers;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines) {
        // Lines without ": " after at least one character are skipped, among them the empty line
        // after the final newline.
        const int colon = line.indexOf(": ");
        if (colon > 0)
            headers.append(qMakePair(line.left(colon), line.mid(colon + 2)));
    }
    return DMPartialValidator(DMFileHeaders::parse(headers));
}

bool DMPartialValidator::save(const QString &partialPath) const
{
    QByteArray text;
    // Empty fields and a size of 0 are not written, so load reads them back as empty and 0.
    if (!etag.isEmpty())
        text += "ETag: " + etag + '\n';
    if (size > 0)
        text += "Content-Length: " + QByteArray::number(size) + '\n';
    if (!lastModified.isEmpty())
        text += "Last-Modified: " + lastModified + '\n';
    return CheckedFileWriter::writeFile(fileFor(partialPath), text,
                                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                            | QFileDevice::ReadOther);
}

void DMPartialValidator::remove(const QString &partialPath)
{
    QFile::remove(fileFor(partialPath));
}

bool DMPartialValidator::isUsable() const
{
    // A weak ETag alone does not make the validator usable.
    return hasStrongETag() || !lastModified.isEmpty();
}

bool DMPartialValidator::matches(const DMFileHeaders &answer) const
{
    if (!isUsable())
        return false;
    // Sizes are compared only when both are known: 1000 against 1200 fails, and 0 on either side
    // is ignored.
    if (size > 0 && answer.size > 0 && size != answer.size)
        return false;
    return namesSameVersion(answer);
}

bool DMPartialValidator::namesSameVersion(const DMFileHeaders &answer) const
{
    // With a strong ETag only the ETag is compared, and Last-Modified is ignored.
    if (hasStrongETag())
        return answer.etagValue == etag;
    return !lastModified.isEmpty() && answer.lastModifiedValue == lastModified;
}

bool DMPartialValidator::contradicts(const DMFileHeaders &part) const
{
    // A part whose answer lacks the validator does not contradict, whereas matches requires
    // equality.
    if (hasStrongETag())
        return !part.etagValue.isEmpty() && part.etagValue != etag;
    return !lastModified.isEmpty() && !part.lastModifiedValue.isEmpty() && part.lastModifiedValue != lastModified;
}

QByteArray DMPartialValidator::ifRange() const
{
    // An empty result makes getRange send no If-Range header.
    return hasStrongETag() ? etag : lastModified;
}

bool DMPartialValidator::operator==(const DMPartialValidator &other) const
{
    return etag == other.etag && size == other.size && lastModified == other.lastModified;
}

bool DMPartialValidator::hasStrongETag() const
{
    // A value starting with "W/" does not count as strong.
    return !etag.isEmpty() && !DMFileHeaders::isWeak(etag);
}
