#pragma once

#include "database/HttpsTestServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The maker's server of the messages and update tests: the HTTPS test server on 127.0.0.1,
// trusted through the test's certificate authority, answering with tokens that the test signs
// with a key of its own.
class TMakerServer
{
public:
    TMakerServer();
    ~TMakerServer();
    TMakerServer(const TMakerServer &) = delete;
    TMakerServer &operator=(const TMakerServer &) = delete;

    bool IsRunning() const { return FServer.IsRunning(); }
    QString Error() const { return FServer.Error(); }
    // "https://127.0.0.1:<port>/api/".
    QString BaseUrl() const;
    const QByteArray &PublicKey() const { return FPublicKey; }
    const QByteArray &PrivateKey() const { return FPrivateKey; }
    THttpsTestServer &Server() { return FServer; }

    QString Sign(const QJsonObject &APayload) const;
    // A success answer of "messages" for the request from ASince, with a signed page.
    void AnswerMessages(qint64 ASince, const QJsonObject &APayload, int AStatus = 200,
                        const QString &ANumber = QString());
    void AnswerRelease(const QJsonObject &APayload);
    // The installer's bytes from AOffset, as "releasefile" answers them.
    void AnswerChunk(qint64 AOffset, const QByteArray &AContent, qint64 ASize,
                     const QString &ANumber = QString());
    // Answer bodies as JSON text of an object.
    static QByteArray Json(const QJsonObject &AObject);
    // The requests of one operation (the last part of the path), in order.
    QList<QJsonObject> RequestsOf(const QString &AOperation);

private:
    THttpsTestServer FServer;
    QByteArray FPrivateKey;
    QByteArray FPublicKey;
};

// A page payload of the messages request.
QJsonObject MessagesPage(const QString &AProduct, qint64 ASince, qint64 ARevision, bool AMore,
                         const QJsonArray &AMessages);
QJsonObject ServerMessage(int AId, const QString &ATitle, const QString &APublishedAt,
                          bool AImportant = false, const QString &AContent = QString());
