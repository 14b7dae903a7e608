#ifndef VERSIONDEPENDENCY_H
#define VERSIONDEPENDENCY_H

#include <QString>

// One entry of a component's dependency list: another component that this one
// needs, named by its GUID and version.
class VersionDependency
{
public:
    // Note the argument order (guid first), which differs from the field order.
    VersionDependency(const QString &guid, const QString &version,
                      const QString &interfaceVersion);

    QString version() const { return m_version; }
    QString guid() const { return m_guid; }

private:
    friend class XVersionInfoReader;          // compares a read entry with the one before
    friend struct VersionComponentTestAccess; // tests read the field without a getter

    QString m_version;
    QString m_guid;
    QString m_interfaceVersion;
};

Q_DECLARE_TYPEINFO(VersionDependency, Q_MOVABLE_TYPE);

#endif // VERSIONDEPENDENCY_H
