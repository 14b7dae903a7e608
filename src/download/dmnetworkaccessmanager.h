#ifndef DMNETWORKACCESSMANAGER_H
#define DMNETWORKACCESSMANAGER_H

#include <QNetworkAccessManager>
#include <QUrl>

// The download engine's network access manager: the two GET forms the engine sends
// and the translation of accessibility changes into offline(bool). Its requests
// follow redirects that are no less safe (at most Qt's default number of hops) and
// ask for no content coding ("Accept-Encoding: identity"). A child of the engine,
// living in the engine thread with the replies it makes.
class DMNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit DMNetworkAccessManager(QObject *parent = nullptr);

    QNetworkReply *getAlwaysNetwork(QUrl url);
    // "Range: bytes=<offset>-", and "If-Range" with ifRange when it is not empty, so
    // that a server whose file changed answers with the whole file.
    QNetworkReply *getRange(QUrl url, qint64 offset, const QByteArray &ifRange);

signals:
    void offline(bool state);

public slots:
    void onFinished(QNetworkReply *reply);
    void onAccessChanged(QNetworkAccessManager::NetworkAccessibility accessible);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;
};

#endif // DMNETWORKACCESSMANAGER_H
