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

namespace {

int fail(const QString &text)
{
    QTextStream(stderr) << "msipack: " << text << '\n';
    return 1;
}

int modeOf(QFile::Permissions p)
{
    int mode = 0;
    if (p & QFile::ReadOwner) mode |= 0400;
    if (p & QFile::WriteOwner) mode |= 0200;
    if (p & QFile::ExeOwner) mode |= 0100;
    if (p & QFile::ReadGroup) mode |= 0040;
    if (p & QFile::WriteGroup) mode |= 0020;
    if (p & QFile::ExeGroup) mode |= 0010;
    if (p & QFile::ReadOther) mode |= 0004;
    if (p & QFile::WriteOther) mode |= 0002;
    if (p & QFile::ExeOther) mode |= 0001;
    return mode;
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
        f.mode = modeOf(file.permissions());
        package.files.append(f);
    }
    if (!package.write(args.at(3), &error))
        return fail(error);
    return 0;
}
