#ifndef TRACKINSTALL_H
#define TRACKINSTALL_H

#include <QObject>
#include <QString>
#include <QStringList>

class VersionComponent;

// Collects, during one run, the components the setup installs new, updates or finds
// installed, and reports them once to the tracking endpoint as one HTTP GET sent
// through the download facade (nobody reads the answer).
class TrackInstall : public QObject
{
    Q_OBJECT

public:
    // The fifth text is accepted for the callers' sake and not used.
    TrackInstall(const QString &origin, const QString &version, const QString &locale,
                 const QString &os, const QString &unused);

    // Each setter stores its text with every blank replaced by "_".
    void setOrigin(const QString &origin);
    void setVersion(const QString &version);
    void setOS(const QString &os);
    void setShellLocale(const QString &locale);

    // Append the component's GUID to its list; duplicates stay.
    void addNewComponent(const VersionComponent &component);
    void addUpdateComponent(const VersionComponent &component);
    void addInstalledComponent(const VersionComponent &component);
    void clearInstalledComponents();

    // Builds the request and queues it with the download facade; a text that does
    // not parse as a URL sends nothing. The answer goes to "QVK_track_install" in the
    // user's own folder of the temporary folder (SystemTempFolder::userFolder); without
    // such a folder nothing is sent.
    void send();
    // Where the answer of the request sent last goes; empty before one is sent.
    QString answerFile() const { return answerPath; }

    // The short code of a component GUID ("Unknown" for a GUID the edition lacks).
    static QString shortName(const QString &guid);
    // The short codes of the GUIDs in list order, joined by ",".
    static QString joinShortNames(const QStringList &guids);

private:
    QString origin;
    QString version;
    QStringList newComponents;
    QStringList updateComponents;
    QStringList installedComponents;
    QString os;
    QString shellLocale;
    QString answerPath;
};

#endif // TRACKINSTALL_H
