#ifndef DMNETWORKACCESSMANAGER_H
#define DMNETWORKACCESSMANAGER_H

#include <QNetworkAccessManager>
#include <QUrl>

// The download engine's network access manager: the two GET forms the engine sends
// and the translation of accessibility changes into offline(bool). A child of the
// engine, living in the engine thread with the replies it makes.
class DMNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit DMNetworkAccessManager(QObject *parent = nullptr);

    QNetworkReply *getAlwaysNetwork(QUrl url);
    QNetworkReply *getRange(QUrl url, int offset);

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
