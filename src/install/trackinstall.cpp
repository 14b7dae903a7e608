#include "trackinstall.h"

#include "productconstants.h"
#include "productguids.h"
#include "qvkdownload.h"
#include "systemtempfolder.h"
#include "versioncomponent.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace {

// The tracker's one rule for the texts it reports: blanks become underscores.
QString withoutBlanks(const QString &text)
{
    QString result = text;
    result.replace(QLatin1Char(' '), QLatin1Char('_'));
    return result;
}

// A value as it goes into the query: what URL syntax reserves ("#", "&", "=", "+",
// "%" and the rest), blanks and characters beyond ASCII are percent-encoded (UTF-8),
// so that the server reads exactly the text; the underscores, commas and brackets
// the values hold are left as they are.
QString queryValue(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral(",()")));
}

} // namespace

TrackInstall::TrackInstall(const QString &origin, const QString &version, const QString &locale,
                           const QString &os, const QString &unused)
    : QObject(nullptr)
{
    Q_UNUSED(unused)
    setOrigin(origin);
    setVersion(version);
    setOS(os);
    setShellLocale(locale);
}

void TrackInstall::setOrigin(const QString &text)
{
    origin = withoutBlanks(text);
}

void TrackInstall::setVersion(const QString &text)
{
    version = withoutBlanks(text);
}

void TrackInstall::setOS(const QString &text)
{
    os = withoutBlanks(text);
}

void TrackInstall::setShellLocale(const QString &text)
{
    shellLocale = withoutBlanks(text);
}

void TrackInstall::addNewComponent(const VersionComponent &component)
{
    newComponents.append(component.guid());
}

void TrackInstall::addUpdateComponent(const VersionComponent &component)
{
    updateComponents.append(component.guid());
}

void TrackInstall::addInstalledComponent(const VersionComponent &component)
{
    installedComponents.append(component.guid());
}

void TrackInstall::clearInstalledComponents()
{
    installedComponents.clear();
}

QString TrackInstall::shortName(const QString &guid)
{
    const ProductGuids *guids = ProductGuids::instance(0);
    if (guids) {
        // Compared in this order, exactly (letter case counts): the first equal GUID
        // gives the code.
        const struct {
            QString guid;
            ShortCodeRow::Row code;
        } table[] = {
            {guids->shellGuid(), ShortCodeRow::Shell},
            {guids->quillGuid(), ShortCodeRow::Quill},
            {guids->brioGuid(), ShortCodeRow::Brio},
            {guids->zephy2Guid(), ShortCodeRow::Zephy2},
            {guids->drilloGuid(), ShortCodeRow::Drillo},
            {guids->quillJrGuid(), ShortCodeRow::QuillJunior},
            {guids->buddoGuid(), ShortCodeRow::Buddo},
            {guids->lapkinGuid(), ShortCodeRow::Lapkin},
            {guids->zephyVoyagerGuid(), ShortCodeRow::ZephyVoyager},
            {guids->talebookGuid(), ShortCodeRow::Talebook},
            {guids->tabbitSlateGuid(), ShortCodeRow::TabbitSlate},
        };
        for (const auto &entry : table) {
            if (guid == entry.guid)
                return SHORT_CODES.at(entry.code);
        }
    }
    return SHORT_CODES.at(ShortCodeRow::Unknown);
}

QString TrackInstall::joinShortNames(const QStringList &guids)
{
    QStringList codes;
    codes.reserve(guids.size());
    for (const QString &guid : guids)
        codes.append(shortName(guid));
    return codes.join(QLatin1Char(','));
}

void TrackInstall::send()
{
    const QString text = TRACKING_URL
            + QLatin1String("Origin=") + queryValue(origin)
            + QLatin1String("&Version=") + queryValue(version)
            + QLatin1String("&newComponents=") + queryValue(joinShortNames(newComponents))
            + QLatin1String("&updateComponents=") + queryValue(joinShortNames(updateComponents))
            + QLatin1String("&installedComponents=") + queryValue(joinShortNames(installedComponents))
            + QLatin1String("&OS=") + queryValue(os)
            + QLatin1String("&DorvicShellLocale=") + queryValue(shellLocale);

    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid())
        return;

    // The answer goes to the user's own folder, where no other user can have put a file
    // or a link at its name. An answer an earlier run left there goes first: the download
    // engine would take a file of the same content for the answer and send no GET.
    const QString folder = SystemTempFolder::userFolder(QDir::tempPath());
    if (folder.isEmpty()) {
        qWarning("TrackInstall::send: no folder of this user's own can be made in %s; the tracking request is not "
                 "sent", qPrintable(QDir::toNativeSeparators(QDir::tempPath())));
        return;
    }
    const QString answer = folder + QLatin1String("/QVK_track_install");
    QFile::remove(answer);
    answerPath = answer;
    // Flags 0: the request runs like a download whose outcome nobody is told of.
    QVKDownload::instance()->addToQueue(this, url, answer, Normal, QString(), DMNotificationFlags(0), QString());
}
