/*
 * Holds one dependency entry; the constructor stores its three arguments unchanged.
 */
#include "versiondependency.h"

VersionDependency::VersionDependency(const QString &guid, const QString &version,
                                     const QString &interfaceVersion)
    : m_version(version)
    , m_guid(guid)
    , m_interfaceVersion(interfaceVersion)
{
}
