#ifndef VERSIONCOMPONENTTESTACCESS_H
#define VERSIONCOMPONENTTESTACCESS_H

#include "versioncomponent.h"

#include <QStringList>

// Reads and sets the fields of VersionComponent that have no getter or setter, and
// turns a component into one line of text so that tests can compare whole lists.
struct VersionComponentTestAccess
{
    // Builds a component from "field=value" pairs separated by "|"; "dep=g,v,i"
    // adds a dependency and a bare "hasGuid" sets that flag. Field names are the
    // member names without "m_".
    static VersionComponent make(const QString &spec)
    {
        VersionComponent c;
        const QStringList pairs = spec.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        for (const QString &pair : pairs) {
            const QString key = pair.section(QLatin1Char('='), 0, 0);
            const QString value = pair.section(QLatin1Char('='), 1);
            if (key == QLatin1String("dep")) {
                const QStringList parts = value.split(QLatin1Char(','));
                c.addDependency(parts.value(0), parts.value(1), parts.value(2));
            } else if (key == QLatin1String("hasGuid")) {
                c.m_hasGuid = true;
            } else if (key == QLatin1String("url")) {
                c.m_url = QUrl(value);
            } else {
                *text(c, key) = value;
            }
        }
        return c;
    }

    // The reverse of make: every field that is set, in a fixed order.
    static QString describe(const VersionComponent &c)
    {
        QStringList out;
        for (const char *key : textKeys) {
            const QString value = *text(const_cast<VersionComponent &>(c), QLatin1String(key));
            if (!value.isEmpty())
                out << QLatin1String(key) + QLatin1Char('=') + value;
        }
        if (c.m_hasGuid)
            out << QStringLiteral("hasGuid");
        if (!c.url().isEmpty())
            out << QLatin1String("url=") + c.url().toString();
        for (const VersionDependency &d : c.m_dependencies)
            out << QStringLiteral("dep=%1,%2,%3").arg(d.m_guid, d.m_version, d.m_interfaceVersion);
        return out.join(QLatin1Char('|'));
    }

    static QStringList describe(const QList<VersionComponent> &list)
    {
        QStringList out;
        for (const VersionComponent &c : list)
            out << describe(c);
        return out;
    }

private:
    static constexpr const char *textKeys[] = {
        "name", "version", "date", "caption", "guid", "checksum", "minimumVersion",
        "category", "type", "suggestedVersion", "interfaceVersion", "languageComponent",
        "pid", "deviceType"};

    static QString *text(VersionComponent &c, const QString &key)
    {
        static QString unknown;
        if (key == QLatin1String("name")) return &c.m_name;
        if (key == QLatin1String("version")) return &c.m_version;
        if (key == QLatin1String("date")) return &c.m_date;
        if (key == QLatin1String("caption")) return &c.m_caption;
        if (key == QLatin1String("guid")) return &c.m_guid;
        if (key == QLatin1String("checksum")) return &c.m_checksum;
        if (key == QLatin1String("minimumVersion")) return &c.m_minimumVersion;
        if (key == QLatin1String("category")) return &c.m_category;
        if (key == QLatin1String("type")) return &c.m_type;
        if (key == QLatin1String("suggestedVersion")) return &c.m_suggestedVersion;
        if (key == QLatin1String("interfaceVersion")) return &c.m_interfaceVersion;
        if (key == QLatin1String("languageComponent")) return &c.m_languageComponent;
        if (key == QLatin1String("pid")) return &c.m_pid;
        if (key == QLatin1String("deviceType")) return &c.m_deviceType;
        qFatal("VersionComponentTestAccess: unknown field %s", qPrintable(key));
        return &unknown;
    }
};

#endif // VERSIONCOMPONENTTESTACCESS_H
