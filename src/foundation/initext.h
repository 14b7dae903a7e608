#ifndef INITEXT_H
#define INITEXT_H

#include <QString>

class QTextCodec;

// A value of an INI file read from its line as a text. QSettings splits a value at an
// unquoted comma into a list and drops the blanks around each part; here a comma is a
// character like any other, and everything else follows QSettings' reading of INI files
// (IniFormat) with every section of the file parsed: lines with their comments, quotes
// and continuation lines, sections ("[General]" for the top level), escaped key and
// section names, blanks around the value dropped, quoted parts kept as written, the
// escapes of unquoted values, and "@@" and "@String(...)" as QSettings reads a value
// beginning with "@".
class IniText
{
public:
    enum Found {
        NoKey,   // the file cannot be read or lacks the key
        Text,    // text holds the key's text
        NotText, // the key holds a value of another type ("@Variant(...)" and the like)
    };

    // The text of key ("Section/Name" as QSettings names it, case-sensitive) in the INI
    // file, from whichever section holds it; of two lines of one key, the one QSettings
    // keeps when it has parsed every section. codec: the codec the file
    // is read with (null: Latin-1, as QSettings reads INI files; a UTF-8 byte order mark
    // makes it UTF-8).
    static Found read(const QString &fileName, const QString &key, QTextCodec *codec, QString *text);
    // The same from the file's bytes.
    static Found read(const QByteArray &data, const QString &key, QTextCodec *codec, QString *text);

private:
    IniText() = delete;
};

#endif // INITEXT_H
