#include "updatemanager.h"

#include "xversioninforeader.h"

QList<VersionComponent> UpdateManager::ReadVersionDictionary(const QString &path)
{
    XVersionInfoReader reader;
    reader.readFile(path);
    return reader.components();
}
