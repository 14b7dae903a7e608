#ifndef DOWNLOADTESTACCESS_H
#define DOWNLOADTESTACCESS_H

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QMetaObject>
#include <QString>
#include <QUrl>

#include "dmengine.h"
#include "dmenginewrapper.h"
#include "dmnetworkaccessmanager.h"
#include "qvkdownload.h"
#include "utilities.h"

// What the download tests reach inside the engine: its thread's network manager (to
// report the network offline), its private shutdown slot, and the partial file rule.
class DownloadTestAccess
{
public:
    static DMEngine *engine(QVKDownload *facade) { return facade->engineThread->engine(); }

    // Runs setNetworkAccessible on the engine thread and waits until it has run.
    static void setNetworkAccessible(QVKDownload *facade, bool accessible)
    {
        DMNetworkAccessManager *network = engine(facade)->network;
        QMetaObject::invokeMethod(network, [network, accessible] {
            network->setNetworkAccessible(accessible ? QNetworkAccessManager::Accessible
                                                     : QNetworkAccessManager::NotAccessible);
        }, Qt::BlockingQueuedConnection);
    }

    static void shutdown(QVKDownload *facade)
    {
        QMetaObject::invokeMethod(engine(facade), "onShutdown", Qt::BlockingQueuedConnection);
    }

    static int activeCount(QVKDownload *facade)
    {
        DMEngine *e = engine(facade);
        int n = 0;
        QMetaObject::invokeMethod(e, [e, &n] { n = e->activeCount; }, Qt::BlockingQueuedConnection);
        return n;
    }

    // The cache file a download of url into destPath appends to, computed here on its
    // own from the naming rule.
    static QString partialFile(const QUrl &url, const QString &destPath)
    {
        const QByteArray key = (url.toString() + destPath).toUtf8();
        return expandCommonAppDataPath() + "DownloadCache" + QDir::separator() + "Installer"
               + QDir::separator()
               + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Md5).toHex())
               + ".dat";
    }
};

#endif // DOWNLOADTESTACCESS_H
