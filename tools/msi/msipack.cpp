// Builds an installer package from a folder and a manifest:
//   msipack <folder> <manifest.json> <package>
// Every file below the folder is installed at the same relative path below INSTALLDIR,
// with its permissions. The manifest gives the product (ProductCode, ProductName,
// ProductVersion, InstalledProductsValue), the registry values and, optionally, an
// outcome to simulate; any "Files" list in it is replaced by the folder's files.

#include "msipackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>

#include <cerrno>
#include <sys/stat.h>

namespace {

int fail(const QString &text)
{
    QTextStream(stderr) << "msipack: " << text << '\n';
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return fail(QStringLiteral("usage: msipack <folder> <manifest.json> <package>"));

    const QDir folder(args.at(1));
    if (!folder.exists())
        return fail(QStringLiteral("no folder %1").arg(args.at(1)));
    QFile manifestFile(args.at(2));
    if (!manifestFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(args.at(2), manifestFile.errorString()));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(manifestFile.readAll(), &parseError);
    if (!doc.isObject())
        return fail(QStringLiteral("%1 is not a JSON object: %2").arg(args.at(2), parseError.errorString()));
    QJsonObject manifest = doc.object();
    manifest.remove(QStringLiteral("Files"));

    MsiPackage package;
    QString error;
    if (package.fromManifest(manifest, &error) != MsiPackage::ReadOk)
        return fail(QStringLiteral("%1: %2").arg(args.at(2), error));

    QStringList names;
    QDirIterator it(folder.absolutePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(folder.relativeFilePath(it.next()));
    names.sort();
    for (const QString &name : names) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
        MsiPackage::File f;
        f.target = name;
        f.data = file.readAll();
        struct stat info;
        if (::fstat(file.handle(), &info) != 0)
            return fail(QStringLiteral("cannot read %1: %2").arg(file.fileName(), qt_error_string(errno)));
        f.mode = int(info.st_mode & 0777);
        package.files.append(f);
    }
    if (!package.write(args.at(3), &error))
        return fail(error);
    return 0;
}
