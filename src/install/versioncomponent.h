#ifndef VERSIONCOMPONENT_H
#define VERSIONCOMPONENT_H

#include "versiondependency.h"

#include <QList>
#include <QString>
#include <QUrl>

// One installable component of the version dictionary (the main application, a
// device plug-in or a language pack). A plain value: every member is implicitly
// shared, so copies are cheap.
class VersionComponent
{
public:
    QString name() const { return m_name; }
    QString version() const { return m_version; }
    QString date() const { return m_date; }
    QString caption() const { return m_caption; }
    QString guid() const { return m_guid; }
    QUrl url() const;
    QString checksum() const { return m_checksum; }
    QString minimumVersion() const { return m_minimumVersion; }
    QString category() const { return m_category; }
    QString type() const { return m_type; }
    QString suggestedVersion() const { return m_suggestedVersion; }
    QList<VersionDependency> dependencies() const { return m_dependencies; }
    QString languageComponent() const { return m_languageComponent; }

    void setDeviceType(const QString &deviceType);
    // The installed version where something other than the file it was read from
    // says which one is installed.
    void setVersion(const QString &version);
    void addDependency(const QString &guid, const QString &version,
                       const QString &interfaceVersion);

    // True when this component's version is the same as or newer than
    // otherVersion. Both must hold four dotted numbers; otherwise false.
    bool isAtLeast(const QString &otherVersion) const;
    // Same GUID and same version text, compared exactly; nothing else counts.
    bool isSameAs(const VersionComponent &other) const;
    // The last piece of the URL's decoded path: the name the package gets in the
    // download folder. Empty when there is none or when it is not a plain file
    // name ("", ".", "..", or holding a backslash or a control character).
    QString fileName() const;

private:
    friend class XVersionInfoReader;          // fills the fields directly
    friend struct VersionComponentTestAccess; // tests read/set fields without a getter

    QString m_name;
    QString m_version;
    QString m_date;
    QString m_caption;
    QString m_guid;
    // The reader keeps the URL's text, which is parsed when the URL is first asked for:
    // a dictionary of thousands of components is read without parsing the URLs of the
    // many the setup never fetches. Like every value of the wizard, a component is
    // used by one thread at a time.
    QString m_urlText;
    mutable QUrl m_url;
    mutable bool m_urlPending = false;
    QString m_checksum;
    QString m_minimumVersion;
    QString m_category;
    QString m_type;
    QString m_suggestedVersion;
    QString m_interfaceVersion;
    QList<VersionDependency> m_dependencies;
    bool m_hasGuid = false;
    QString m_languageComponent;
    QString m_pid;
    QString m_deviceType;
};

Q_DECLARE_TYPEINFO(VersionComponent, Q_MOVABLE_TYPE);

#endif // VERSIONCOMPONENT_H
