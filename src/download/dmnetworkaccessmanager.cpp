#include "dmnetworkaccessmanager.h"

#include <QNetworkRequest>

DMNetworkAccessManager::DMNetworkAccessManager(QObject *parent)
    : QNetworkAccessManager(parent)
{
    setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QNetworkReply *DMNetworkAccessManager::getAlwaysNetwork(QUrl url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return get(request);
}

QNetworkReply *DMNetworkAccessManager::getRange(QUrl url, qint64 offset, const QByteArray &ifRange)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
    if (!ifRange.isEmpty())
        request.setRawHeader("If-Range", ifRange);
    return get(request);
}

void DMNetworkAccessManager::onFinished(QNetworkReply *reply)
{
    Q_UNUSED(reply);
}

void DMNetworkAccessManager::onAccessChanged(QNetworkAccessManager::NetworkAccessibility accessible)
{
    if (accessible == NotAccessible)
        emit offline(true);
    else if (accessible == Accessible)
        emit offline(false);
}

// Every request asks for the file's bytes as the server stores them: without an
// "Accept-Encoding" of its own Qt would ask for gzip and decode the body, and the
// partial file would then hold other bytes than the sizes, ranges and MD5s count.
QNetworkReply *DMNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                     QIODevice *outgoingData)
{
    QNetworkRequest identity(request);
    identity.setRawHeader("Accept-Encoding", "identity");
    return QNetworkAccessManager::createRequest(op, identity, outgoingData);
}
