/*
 * Scripts an HTTPS test server so that it answers like the maker's service. A payload is turned
 * into compact JSON, signed with the key pair made in the constructor, wrapped in an "ok" envelope
 * and stored under a name built from the operation and its position. A test sets the answers
 * before the code under test asks for them, then reads the request bodies back with RequestsOf().
 */
#include "MakerServerTestSupport.h"

#include <shell/uAppHttps.h>
#include <shell/uLicenseSignature.h>

#include <QJsonArray>
#include <QJsonDocument>

TMakerServer::TMakerServer()
{
    // The pair is new for each object, so the code under test must be given this object's
    // PublicKey() to accept its tokens.
    TLicenseSignature::GenerateKeyPair(FPrivateKey, FPublicKey);
    if (FServer.IsRunning())
        TAppHttpsClient::SetCaFileForTests(FServer.CaFile());
}

TMakerServer::~TMakerServer()
{
    // The CA file is set through a static call and would outlast this object, so it is reset for
    // the tests that follow.
    TAppHttpsClient::SetCaFileForTests(QString());
}

QString TMakerServer::BaseUrl() const
{
    return FServer.Url(QStringLiteral("/api/"));
}

QByteArray TMakerServer::Json(const QJsonObject &AObject)
{
    return QJsonDocument(AObject).toJson(QJsonDocument::Compact);
}

QString TMakerServer::Sign(const QJsonObject &APayload) const
{
    return TLicenseSignature::CreateToken(Json(APayload), FPrivateKey, QStringLiteral("test"));
}

void TMakerServer::AnswerMessages(qint64 ASince, const QJsonObject &APayload, int AStatus,
                                  const QString &ANumber)
{
    // ASince 40 gives "messages-40"; with ANumber "2" the name becomes "messages-40.2".
    QString name = QStringLiteral("messages-%1").arg(ASince);
    if (!ANumber.isEmpty())
        name += QLatin1Char('.') + ANumber;
    // Only the page is signed; "ok" stands outside the token and stays true even when AStatus is
    // an error code.
    FServer.SetAnswer(
        name, AStatus,
        Json({{QStringLiteral("ok"), true}, {QStringLiteral("messages"), Sign(APayload)}}));
}

void TMakerServer::AnswerRelease(const QJsonObject &APayload)
{
    FServer.SetAnswer(
        QStringLiteral("release"), 200,
        Json({{QStringLiteral("ok"), true}, {QStringLiteral("release"), Sign(APayload)}}));
}

void TMakerServer::AnswerChunk(qint64 AOffset, const QByteArray &AContent, qint64 ASize,
                               const QString &ANumber)
{
    QString name = QStringLiteral("releasefile-%1").arg(AOffset);
    if (!ANumber.isEmpty())
        name += QLatin1Char('.') + ANumber;
    // ASize is sent as given and not taken from AContent, so a chunk can state the size of the
    // whole file. The bytes go as base64: "abc" is sent as "YWJj".
    FServer.SetAnswer(
        name, 200,
        Json({{QStringLiteral("ok"), true},
              {QStringLiteral("offset"), AOffset},
              {QStringLiteral("size"), ASize},
              {QStringLiteral("content"), QString::fromLatin1(AContent.toBase64())}}));
}

QList<QJsonObject> TMakerServer::RequestsOf(const QString &AOperation)
{
    QList<QJsonObject> requests;
    // The slash makes the match cover the whole last part of the path: "messages" finds
    // "/api/messages" but not "/api/oldmessages".
    for (const THttpsTestServer::TRequest &request : FServer.Requests())
        if (request.Path.endsWith(QLatin1Char('/') + AOperation))
            requests.append(QJsonDocument::fromJson(request.Body).object());
    return requests;
}

QJsonObject MessagesPage(const QString &AProduct, qint64 ASince, qint64 ARevision, bool AMore,
                         const QJsonArray &AMessages)
{
    return {{QStringLiteral("product"), AProduct},
            {QStringLiteral("since"), ASince},
            {QStringLiteral("revision"), ARevision},
            {QStringLiteral("more"), AMore},
            {QStringLiteral("messages"), AMessages}};
}

QJsonObject ServerMessage(int AId, const QString &ATitle, const QString &APublishedAt,
                          bool AImportant, const QString &AContent)
{
    // The revision is derived from the id, so message 3 has revision 30 and a higher id also means
    // a higher revision.
    return {{QStringLiteral("id"), AId},
            {QStringLiteral("revision"), AId * 10},
            {QStringLiteral("title"), ATitle},
            {QStringLiteral("category"), QStringLiteral("Porady")},
            {QStringLiteral("important"), AImportant},
            {QStringLiteral("publishedAt"), APublishedAt},
            {QStringLiteral("content"), AContent}};
}
