#ifndef UTILITIES_H
#define UTILITIES_H

#include <QCryptographicHash>
#include <QString>

class QSettings;
class QWidget;

// The file's digest (MD5 or SHA-1) as lower-case hexadecimal; null when the file
// cannot be opened or read to its end, or for another algorithm.
QString fileHash(const QString &path, QCryptographicHash::Algorithm algorithm);
// Whether the file's digest equals expected, ignoring white space and letter case; an
// expected text of only white space matches any file, even a missing one.
bool verifyChecksum(const QString &path, const QString &expected,
                    QCryptographicHash::Algorithm algorithm);
bool verifySha1(const QString &path, const QString &expected);

// The whole file as Latin-1 text up to its first zero byte; null for an empty path,
// an unreadable or an empty file.
QString readTextFile(const QString &path);

// A text setting read whole, or defaultValue when the key is missing. An INI value with
// an unquoted comma, which QSettings reads as a list without the blanks next to each
// comma, is read from its line: the text as written there, blanks included, read by the
// rules of a value without commas (see IniText).
QString settingsText(const QSettings &settings, const QString &key, const QString &defaultValue);

// Centres the widget on its parent (kept 50 pixels inside the primary screen) or,
// without a parent, on the primary screen.
void centerWidget(QWidget *widget, QWidget *parent);

// The root folder of the download cache: common application data + "/Veltrane/Quenlo/".
QString expandCommonAppDataPath();

// Blocks the calling thread for ms milliseconds.
void sleepMs(int ms);

#endif // UTILITIES_H
