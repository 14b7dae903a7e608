#include "initext.h"

#include <QFile>
#include <QTextCodec>

#include <algorithm>

namespace {

bool isBlank(char ch)
{
    return ch == ' ' || ch == '\t';
}

// The characters skipped before a line: blanks and line breaks.
bool isSpace(char ch)
{
    return isBlank(ch) || ch == '\n' || ch == '\r';
}

int hexDigitValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// One line of an INI file: its bytes [start, start + length) and the position of its
// first "=" outside quotes, or -1.
struct Line
{
    int start = 0;
    int length = 0;
    int equals = -1;
};

// Reads the line at position in data and moves position past it. Blanks and line breaks
// before a line are skipped, and so are comment lines (";" first). A line break inside
// quotes or after a backslash continues the line; a ";" outside quotes ends it (the rest
// is a comment). False when no line is left.
bool nextLine(const QByteArray &data, int *position, Line *line)
{
    const int size = data.size();
    bool inQuotes = false;
    line->equals = -1;
    int start = *position;
    while (start < size && isSpace(data.at(start)))
        ++start;
    int i = start;
    while (i < size) {
        const char ch = data.at(i++);
        if (ch == '=') {
            if (!inQuotes && line->equals == -1)
                line->equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char escaped = data.at(i++);
                // "\r\n" and "\n\r" are one line break.
                if (i < size && ((escaped == '\n' && data.at(i) == '\r') || (escaped == '\r' && data.at(i) == '\n')))
                    ++i;
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            if (i == start + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isSpace(data.at(i)))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    *position = i;
    line->start = start;
    line->length = i - start;
    return line->length > 0;
}

// The number a "%" escape of a key gives, read as Qt reads a hexadecimal number: blanks
// around it, a "+" and a "0x" before it allowed, the field ending at a zero byte. False
// when the field holds no such number.
bool escapedCode(const char *field, int size, uint *code)
{
    const int end = int(std::find(field, field + size, '\0') - field);
    const auto isAsciiSpace = [](char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); };
    int i = 0;
    while (i < end && isAsciiSpace(field[i]))
        ++i;
    if (i < end && field[i] == '+')
        ++i;
    if (i + 2 < end && field[i] == '0' && (field[i + 1] == 'x' || field[i + 1] == 'X') && hexDigitValue(field[i + 2]) >= 0)
        i += 2;
    const int digits = i;
    *code = 0;
    for (; i < end && hexDigitValue(field[i]) >= 0; ++i)
        *code = *code * 16 + uint(hexDigitValue(field[i]));
    if (i == digits)
        return false;
    while (i < end && isAsciiSpace(field[i]))
        ++i;
    return i == end;
}

// A key or section name as written, unescaped and added to name: "\" stands for "/",
// "%XX" and "%UXXXX" for the character of that hexadecimal code; every other byte is
// the Latin-1 character.
void appendUnescapedKey(const QByteArray &data, int from, int to, QString *name)
{
    int i = from;
    while (i < to) {
        const char ch = data.at(i);
        if (ch == '\\') {
            *name += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == to - 1) {
            *name += QLatin1Char(ch);
            ++i;
            continue;
        }
        int first = i + 1;
        int digits = 2;
        if (data.at(first) == 'U') {
            ++first;
            digits = 4;
        }
        uint code = 0;
        if (first + digits > to || !escapedCode(data.constData() + first, digits, &code)) {
            *name += QLatin1Char('%');
            ++i;
            continue;
        }
        *name += QChar(ushort(code));
        i = first + digits;
    }
}

// The section a "[...]" line starts, as the prefix of its keys: "" for "[General]" (the
// top level), otherwise the unescaped name and "/" ("[%General]" is the section
// "General").
QString sectionPrefix(const QByteArray &data, const Line &line)
{
    const int close = data.indexOf(']', line.start);
    const int end = close < 0 || close >= line.start + line.length ? line.start + line.length : close;
    const QByteArray name = data.mid(line.start + 1, end - line.start - 1).trimmed();
    if (qstricmp(name.constData(), "general") == 0)
        return QString();
    QString prefix;
    if (qstricmp(name.constData(), "%general") == 0)
        prefix = QLatin1String(name.constData() + 1);
    else
        appendUnescapedKey(name, 0, name.size(), &prefix);
    return prefix + QLatin1Char('/');
}

// The blanks at the end of text, back to limit, go.
void chopTrailingBlanks(QString *text, int limit)
{
    int n = text->size();
    while (n > limit && (text->at(n - 1) == QLatin1Char(' ') || text->at(n - 1) == QLatin1Char('\t')))
        --n;
    text->truncate(n);
}

// A value as written after its "=", read as one text: blanks before it and (unless a
// part of it is quoted) after it dropped, quotes removed with the blanks after a closing
// one, the escapes \a \b \f \n \r \t \v \" \? \' \\, "\x" with hexadecimal digits and a
// backslash with octal digits; a backslash before a line break joins the lines, one
// before any other character drops both. Blanks produced by an escape, or followed by
// one, stay.
QString unescapedText(const QByteArray &value, QTextCodec *codec)
{
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'},  {'n', '\n'},
                                      {'r', '\r'}, {'t', '\t'}, {'v', '\v'},  {'"', '"'},
                                      {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    const int to = value.size();
    QString text;
    bool inQuotes = false;
    bool quoted = false;
    int i = 0;
    while (i < to && isBlank(value.at(i)))
        ++i;
    int chopLimit = 0;
    while (i < to) {
        const char ch = value.at(i);
        if (ch == '\\') {
            if (++i >= to)
                return text;
            const char escaped = value.at(i++);
            bool simple = false;
            for (const auto &escape : escapes) {
                if (escaped == escape[0]) {
                    text += QLatin1Char(escape[1]);
                    simple = true;
                    break;
                }
            }
            const bool hex = escaped == 'x' && i < to && hexDigitValue(value.at(i)) >= 0;
            const bool octal = escaped >= '0' && escaped <= '7';
            if (hex || octal) {
                // The code takes every digit that follows; a character holds its last 16 bits.
                uint code = octal ? uint(escaped - '0') : 0;
                const int base = octal ? 8 : 16;
                for (; i < to; ++i) {
                    const int digit = hexDigitValue(value.at(i));
                    if (digit < 0 || digit >= base)
                        break;
                    code = code * uint(base) + uint(digit);
                }
                text += QChar(ushort(code));
                if (i >= to)
                    return text;
            } else if (escaped == 'x' && i >= to) {
                return text;
            } else if (!simple && (escaped == '\n' || escaped == '\r') && i < to) {
                const char next = value.at(i);
                if ((next == '\n' || next == '\r') && next != escaped)
                    ++i;
            }
            chopLimit = text.size();
        } else if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                while (i < to && isBlank(value.at(i)))
                    ++i;
                chopLimit = text.size();
            }
        } else {
            int end = i + 1;
            while (end < to && value.at(end) != '\\' && value.at(end) != '"')
                ++end;
            text += codec ? codec->toUnicode(value.constData() + i, end - i)
                          : QString::fromLatin1(value.constData() + i, end - i);
            i = end;
        }
    }
    if (!quoted)
        chopTrailingBlanks(&text, chopLimit);
    return text;
}

// A value beginning with "@" names its type: "@String(...)" is the text inside, "@@" an
// "@"; the other types are no texts.
IniText::Found typedText(QString *text)
{
    if (!text->startsWith(QLatin1Char('@')))
        return IniText::Text;
    if (text->endsWith(QLatin1Char(')'))) {
        if (text->startsWith(QLatin1String("@String("))) {
            *text = text->mid(8, text->size() - 9);
            return IniText::Text;
        }
        for (const char *type : {"@ByteArray(", "@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point("}) {
            if (text->startsWith(QLatin1String(type)))
                return IniText::NotText;
        }
        if (*text == QLatin1String("@Invalid()"))
            return IniText::NotText;
    }
    if (text->startsWith(QLatin1String("@@")))
        text->remove(0, 1);
    return IniText::Text;
}

} // namespace

IniText::Found IniText::read(const QString &fileName, const QString &key, QTextCodec *codec, QString *text)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return NoKey;
    return read(file.readAll(), key, codec, text);
}

IniText::Found IniText::read(const QByteArray &data, const QString &key, QTextCodec *codec, QString *text)
{
    int position = 0;
    if (data.startsWith("\xef\xbb\xbf")) {
        codec = QTextCodec::codecForName("UTF-8");
        position = 3;
    }

    // As QSettings does: first the section lines, then the lines of each section from
    // the byte after its section line (the lines before the first section from the
    // file's first byte, byte order mark included). Of two lines of one key the later
    // one wins, and between sections the one whose name sorts last.
    QByteArray found;
    QString foundSection;
    bool isFound = false;
    const auto readSection = [&](const QString &section, int from, int to) {
        const QByteArray lines = QByteArray::fromRawData(data.constData() + from, to - from);
        int at = 0;
        Line line;
        while (nextLine(lines, &at, &line)) {
            if (line.equals < 0)
                continue;
            int keyEnd = line.equals;
            while (keyEnd > line.start && isBlank(lines.at(keyEnd - 1)))
                --keyEnd;
            QString name = section;
            appendUnescapedKey(lines, line.start, keyEnd, &name);
            if (name == key && (!isFound || section >= foundSection)) {
                isFound = true;
                foundSection = section;
                found = lines.mid(line.equals + 1, line.start + line.length - line.equals - 1);
            }
        }
    };
    QString section;
    int sectionStart = 0;
    Line line;
    while (nextLine(data, &position, &line)) {
        if (data.at(line.start) != '[')
            continue;
        readSection(section, sectionStart, line.start);
        section = sectionPrefix(data, line);
        sectionStart = position;
    }
    readSection(section, sectionStart, data.size());
    if (!isFound)
        return NoKey;
    *text = unescapedText(found, codec);
    return typedText(text);
}
