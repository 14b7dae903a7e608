#include "utilities.h"

#include "checkedfilereader.h"
#include "checkedfilewriter.h"
#include "initext.h"
#include "logcategories.h"
#include "openfolder.h"
#include "sleep.h"
#include "wintools.h"
#include "winapi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
const qint64 HashBlockSize = 1000000;
const int ScreenMargin = 50;

bool isSupported(QCryptographicHash::Algorithm algorithm)
{
    return algorithm == QCryptographicHash::Md5 || algorithm == QCryptographicHash::Sha1;
}

// expected without its white space of every kind: the no-break and ideographic spaces
// and the line and paragraph separators included.
QString withoutSpaces(const QString &expected)
{
    QString wanted;
    wanted.reserve(expected.size());
    for (const QChar c : expected) {
        if (!c.isSpace())
            wanted.append(c);
    }
    return wanted;
}

// Reads the file open at fd to its end in blocks, feeding each to hash and then to
// sink when one is given. False when a read fails (error then says why) or sink refuses
// a block.
bool hashBlocks(int fd, QCryptographicHash *hash, const std::function<bool(const char *, qint64)> &sink,
                QString *error)
{
    std::vector<char> block(size_t(HashBlockSize) + 1);
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), size_t(HashBlockSize));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = qt_error_string(errno);
            return false;
        }
        if (got == 0)
            return true;
        hash->addData(block.data(), int(got));
        if (sink && !sink(block.data(), got))
            return false;
    }
}

// The files a settings object reads, in the order it looks for a key: its own file, then
// for settings named by organisation and application the files it falls back on (the
// organisation's file, and after the user's files those of the system).
QStringList settingsFiles(const QSettings &settings)
{
    QStringList files(settings.fileName());
    const QString organization = settings.organizationName();
    if (organization.isEmpty() || !settings.fallbacksEnabled())
        return files;
    QList<QSettings::Scope> scopes{QSettings::SystemScope};
    if (settings.scope() == QSettings::UserScope)
        scopes.prepend(QSettings::UserScope);
    for (const QSettings::Scope scope : scopes) {
        for (const QString &application : {settings.applicationName(), QString()})
            files << QSettings(settings.format(), scope, organization, application).fileName();
    }
    files.removeDuplicates();
    return files;
}

} // namespace

bool readSettingsFile(const QString &fileName, QByteArray *data, bool *passedOver, QString *note)
{
    struct stat folder;
    QFile file(fileName);
    if (::stat(QFile::encodeName(QFileInfo(fileName).absolutePath()).constData(), &folder) == 0
        && !(folder.st_mode & (S_IWGRP | S_IWOTH))) {
        if (!file.open(QIODevice::ReadOnly))
            return false;
    } else {
        const int fd = openTrustedFile(fileName, passedOver, note);
        if (fd < 0)
            return false;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return false;
        }
    }
    *data = file.readAll();
    return true;
}

int openTrustedFile(const QString &path, bool *passedOver, QString *note, bool *othersMayWrite)
{
    QString why;
    const int fd = CheckedFileReader::open(path, CheckedFileReader::ThisUserOrRoot, &why, othersMayWrite);
    struct stat st;
    if (fd < 0 && ::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        if (passedOver)
            *passedOver = true;
        const QString text = QStringLiteral("The file %1 of %2 is not trusted and not read: %3.")
                                 .arg(QDir::toNativeSeparators(path), OpenFolder::userName(st.st_uid), why);
        if (note)
            *note = text;
        else
            logCategoryCritical(LogCategories::instance()->key(LogCategories::Util), text);
    }
    return fd;
}

QString fileHash(const QString &path, QCryptographicHash::Algorithm algorithm)
{
    if (!isSupported(algorithm))
        return QString();
    QString error;
    const int fd = CheckedFileReader::open(path, CheckedFileReader::AnyOwner, &error);
    if (fd < 0)
        return QString();
    QCryptographicHash hash(algorithm);
    // A failed read gives no digest at all: a digest of part of the file would pass for
    // the file's own.
    const bool complete = hashBlocks(fd, &hash, nullptr, &error);
    ::close(fd);
    return complete ? QString::fromLatin1(hash.result().toHex()) : QString();
}

bool verifyChecksum(const QString &path, const QString &expected, QCryptographicHash::Algorithm algorithm)
{
    if (!isSupported(algorithm))
        return false;
    // No checksum to compare: the file need not even exist.
    if (withoutSpaces(expected).isEmpty())
        return true;
    return checksumMatches(fileHash(path, algorithm), expected);
}

bool checksumMatches(const QString &digest, const QString &expected)
{
    const QString wanted = withoutSpaces(expected);
    return wanted.isEmpty() || digest.toLower() == wanted.toLower();
}

QString copyFileWithHash(const QString &source, const QString &target, QCryptographicHash::Algorithm algorithm,
                         QString *error)
{
    QString problem = QStringLiteral("Unsupported checksum algorithm");
    QString digest;
    const int fd =
        isSupported(algorithm) ? CheckedFileReader::open(source, CheckedFileReader::AnyOwner, &problem) : -1;
    if (fd >= 0) {
        problem.clear();
        CheckedFileWriter copy(target);
        copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCryptographicHash hash(algorithm);
        const auto write = [&copy](const char *data, qint64 size) { return copy.write(data, size); };
        if (!copy.open() || !hashBlocks(fd, &hash, write, &problem)) {
            if (problem.isEmpty())
                problem = copy.errorString();
        } else if (!copy.commit()) {
            problem = copy.errorString();
        } else {
            digest = QString::fromLatin1(hash.result().toHex());
        }
        ::close(fd);
    }
    if (digest.isNull() && error)
        *error = problem;
    return digest;
}

bool verifySha1(const QString &path, const QString &expected)
{
    return verifyChecksum(path, expected, QCryptographicHash::Sha1);
}

QString readTextFile(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray content = file.readAll();
    if (content.isEmpty())
        return QString();
    const int zero = content.indexOf('\0');
    if (zero >= 0)
        content.truncate(zero);
    return QString::fromLatin1(content);
}

QString settingsText(const QSettings &settings, const QString &key, const QString &defaultValue)
{
    if (settings.format() == QSettings::IniFormat) {
        // Every text is read from its line, whatever the QSettings objects of this process
        // did with the file before: QSettings keeps each file it parsed for the whole
        // process, and with it the codec a byte order mark chose for the object that read
        // the file first (a later object takes UTF-8 values as Latin-1), and it looks for a
        // key only in the section the key sorts next to (a section "[Pathwell\Debug]" hides
        // the keys of "[Pathwell]" that sort after "Debug", which are then taken from the
        // file it falls back on). Here the first file that holds the key in any of its
        // sections gives its text; a file with a byte order mark is read as UTF-8, one
        // without as Latin-1, whichever object read which file first.
        const QString name = (settings.group() + QLatin1Char('/') + key).split(QLatin1Char('/'), Qt::SkipEmptyParts)
                                 .join(QLatin1Char('/'));
        bool passedOver = false;
        for (const QString &file : settingsFiles(settings)) {
            QByteArray data;
            if (!readSettingsFile(file, &data, &passedOver))
                continue;
            QString text;
            const IniText::Found found = IniText::read(data, name, nullptr, &text);
            if (found == IniText::Text)
                return text;
            if (found == IniText::NotText)
                break;
        }
        // The settings object would read a file passed over: its value is not asked for.
        if (passedOver)
            return defaultValue;
    }
    const QVariant value = settings.value(key, defaultValue);
    if (value.type() != QVariant::StringList && value.type() != QVariant::List)
        return value.toString();
    return value.toStringList().join(QLatin1Char(','));
}

void centerWidget(QWidget *widget, QWidget *parent)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect screenRect = screen ? screen->geometry() : QRect();
    // Sizes as last pixel minus first pixel.
    const int halfWidth = (widget->width() - 1) / 2;
    const int halfHeight = (widget->height() - 1) / 2;

    if (!parent) {
        widget->move((screenRect.left() + screenRect.right()) / 2 - halfWidth,
                     (screenRect.top() + screenRect.bottom()) / 2 - halfHeight);
        return;
    }

    QPoint origin;
    for (const QWidget *w = parent; w; w = w->parentWidget()) {
        origin += w->pos();
        if (w->isWindow())
            break;
    }
    QPoint target(origin.x() + (parent->width() - 1) / 2 - halfWidth,
                  origin.y() + (parent->height() - 1) / 2 - halfHeight);

    const QRect inside = screenRect.adjusted(ScreenMargin, ScreenMargin, -ScreenMargin, -ScreenMargin);
    if (!inside.contains(target)) {
        if (target.y() > inside.bottom())
            target.setY(inside.bottom() - halfHeight);
        else if (target.y() < inside.top())
            target.setY(inside.top() + halfHeight);
        if (target.x() > inside.right())
            target.setX(inside.right() - halfWidth);
        else if (target.x() < inside.left())
            target.setX(inside.left() + halfWidth);
    }
    widget->move(target);
}

QString expandCommonAppDataPath()
{
    const QString placeholder = QStringLiteral("%COMMON_APPDATA%");
    QString path = placeholder + QStringLiteral("/Veltrane/Quenlo/");
    path.replace(placeholder, WinTools::SpecialFolderPath(CSIDL_COMMON_APPDATA));
    return QDir::toNativeSeparators(path);
}

void sleepMs(int ms)
{
    // A negative time would become an endless sleep as unsigned.
    if (ms > 0)
        Sleep::msleep(static_cast<unsigned long>(ms));
}
