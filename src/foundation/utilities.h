#ifndef UTILITIES_H
#define UTILITIES_H

#include <QCryptographicHash>
#include <QString>

class QSettings;
class QWidget;

// The file's digest (MD5 or SHA-1) as lower-case hexadecimal; null when the file
// cannot be opened or read to its end, or for another algorithm. Only a regular file is
// read, through its own name: a link at the name, a pipe (which would keep the open
// waiting for a writer) or a device gives a null digest.
QString fileHash(const QString &path, QCryptographicHash::Algorithm algorithm);
// Whether the file's digest equals expected, ignoring white space and letter case; an
// expected text of only white space matches any file, even a missing one.
bool verifyChecksum(const QString &path, const QString &expected,
                    QCryptographicHash::Algorithm algorithm);
bool verifySha1(const QString &path, const QString &expected);
// Whether a digest equals expected as verifyChecksum compares them; an expected text of
// only white space matches any digest, a null one too.
bool checksumMatches(const QString &digest, const QString &expected);
// Copies the file at source (read as fileHash reads it, through one descriptor) to a new
// file at target and gives the digest of exactly the bytes written, once they are
// flushed to the disk and the file has taken its name (replacing whatever stood there,
// never writing through it; only its owner may read or write it). Null when anything
// fails: error then says why, and nothing new stands at target.
QString copyFileWithHash(const QString &source, const QString &target, QCryptographicHash::Algorithm algorithm,
                         QString *error = nullptr);

// The whole file as Latin-1 text up to its first zero byte; null for an empty path,
// an unreadable or an empty file.
QString readTextFile(const QString &path);

// Opens a file the run trusts that lies in a folder other users may write in (the
// installed-components file, the system settings in the data folder) for reading, as
// CheckedFileReader takes this user's and root's files. A file that is there but cannot
// be trusted is logged (or, when note is given, told there), naming it, its owner and
// why, and passedOver (when given) is set. With othersMayWrite given, a file whose one
// fault is that group or others may write it is opened too and *othersMayWrite says so
// (see CheckedFileReader::open): the caller believes only what it can check of it. The
// descriptor (the caller closes it), or -1.
int openTrustedFile(const QString &path, bool *passedOver = nullptr, QString *note = nullptr,
                    bool *othersMayWrite = nullptr);

// A settings file's bytes; one in a folder that other users may write in (the data
// folder is open to all) only when the run may trust it (see openTrustedFile, which is
// given passedOver and note). False when there is nothing to read.
bool readSettingsFile(const QString &fileName, QByteArray *data, bool *passedOver, QString *note = nullptr);

// A text setting read whole, or defaultValue when the key is missing. An INI value is
// read from its line, by the rules of QSettings for a value without commas (see
// IniText), so that a value with an unquoted comma, which QSettings reads as a list
// without the blanks next to each comma, is the text as written there, blanks included.
// The value is taken from the first of the settings' files (its own, then those it falls
// back on) that holds the key in any section, and read as UTF-8 when that file begins
// with a UTF-8 byte order mark, as Latin-1 otherwise: the same whatever QSettings
// objects of the process read the files before. Values of another type ("@Variant(...)"
// and the like) are read through QSettings. A file in a folder that other users may
// write in is read only when the run may trust it (see openTrustedFile); when one was
// passed over, a key that no other file holds gives defaultValue.
QString settingsText(const QSettings &settings, const QString &key, const QString &defaultValue);

// Centres the widget on its parent (kept 50 pixels inside the primary screen) or,
// without a parent, on the primary screen.
void centerWidget(QWidget *widget, QWidget *parent);

// The root folder of the download cache: common application data + "/Veltrane/Quenlo/".
QString expandCommonAppDataPath();

// Blocks the calling thread for ms milliseconds.
void sleepMs(int ms);

#endif // UTILITIES_H
