#ifndef UPDATEMANAGER_H
#define UPDATEMANAGER_H

#include "versioncomponent.h"

#include <QList>
#include <QObject>
#include <QString>

// The installation services the wizard calls, as static functions.
class UpdateManager : public QObject
{
    Q_OBJECT

public:
    // Reads a version dictionary or installed-components file. A missing file,
    // or one without a "VtVersionInfo" element, gives an empty list.
    static QList<VersionComponent> ReadVersionDictionary(const QString &path);
};

#endif // UPDATEMANAGER_H
