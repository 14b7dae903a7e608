#include "versioncomponent.h"

#include <QRegularExpression>

namespace {

// Finds the first four dotted numbers anywhere in text. A number too large for
// a signed 32-bit integer reads as 0.
bool parseVersion(const QString &text, int numbers[4])
{
    static const QRegularExpression pattern(QStringLiteral("(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    for (int i = 0; i < 4; ++i)
        numbers[i] = match.capturedRef(i + 1).toInt(); // 0 on overflow
    return true;
}

} // namespace

void VersionComponent::setDeviceType(const QString &deviceType)
{
    m_deviceType = deviceType;
}

void VersionComponent::setVersion(const QString &version)
{
    m_version = version;
}

void VersionComponent::addDependency(const QString &guid, const QString &version,
                                     const QString &interfaceVersion)
{
    m_dependencies.append(VersionDependency(guid, version, interfaceVersion));
}

QUrl VersionComponent::url() const
{
    if (m_urlPending) {
        m_url = QUrl(m_urlText);
        m_urlPending = false;
    }
    return m_url;
}

bool VersionComponent::isAtLeast(const QString &otherVersion) const
{
    int other[4];
    int mine[4];
    if (!parseVersion(otherVersion, other) || !parseVersion(m_version, mine))
        return false;
    for (int i = 0; i < 3; ++i) {
        if (mine[i] != other[i])
            return mine[i] > other[i];
    }
    return mine[3] >= other[3];
}

bool VersionComponent::isSameAs(const VersionComponent &other) const
{
    return m_guid == other.m_guid && m_version == other.m_version;
}

QString VersionComponent::fileName() const
{
    const QString path = url().path(QUrl::FullyDecoded);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);

    // The name is joined to the download folder: anything that could step out of
    // it or name something other than a plain file there gives no name at all.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    for (const QChar c : name) {
        if (c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return QString();
    }
    return name;
}
