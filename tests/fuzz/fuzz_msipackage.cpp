// Fuzz entry for the package reader of the Windows Installer stand-in: any bytes as a
// package file, and, when they are a JSON object, as a package manifest. Besides
// crashes, hangs and sanitizer reports it checks that a package read as sound installs
// nothing outside INSTALLDIR and that a refused one says why.
#include "fuzzsupport.h"
#include "msipackage.h"

#include <QJsonDocument>

#include <sanitizer/lsan_interface.h>

namespace {

void checkResult(const MsiPackage &package, MsiPackage::ReadResult result, const QString &errorText)
{
    if (result != MsiPackage::ReadOk) {
        Fuzz::require(!errorText.isEmpty(), "a refused package gives no reason");
        return;
    }
    for (int i = 0; i < package.files.size(); ++i)
        Fuzz::require(MsiPackage::isSafeTarget(package.files.at(i).target), "a file target leaves INSTALLDIR", i);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::setUpOnce();
    MsiPackage package;
    QString errorText;
    const MsiPackage::ReadResult result = package.read(Fuzz::scratchFile("package.msi", data, size), &errorText);
    checkResult(package, result, errorText);

    QJsonDocument manifest;
    {
        // Qt 5.15's JSON parser leaks the first value of a key given twice
        // (corpus/msipackage/repeated-key.json); that is not the reader's leak.
        __lsan::ScopedDisabler qtJsonLeaks;
        manifest = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    }
    if (manifest.isObject()) {
        MsiPackage fromManifest;
        QString manifestError;
        checkResult(fromManifest, fromManifest.fromManifest(manifest.object(), &manifestError), manifestError);
    }
    return 0;
}
