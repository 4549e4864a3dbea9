/*
 * Fetches signed pages of messages from a server, verifies them and stores them in the program's
 * database. Download asks an IAppMessageServer for one page, ParsePage checks and reads it, and
 * the revision of that page is the starting point of the next request. StartDownload runs this on
 * a worker and hands the result back to the main thread, where ApplyDownload writes it through the
 * repository. Errors of the server and of the page rise as EAppMessageError as far as Download,
 * which turns them into the Error text of its result.
 */
#include "uAppMessageUpdater.h"

#include "uAppHttps.h"
#include "uAppJson.h"
#include "uAppServerConfig.h"
#include "uLicenseSignature.h"

#include <database/uDbConnection.h>
#include <framework/uAppGuard.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <QJsonArray>
#include <QTimeZone>

#include <limits>

TAppMessageHttpServer::TAppMessageHttpServer(const QString &ABaseUrl)
    : FBaseUrl(ABaseUrl)
{}

// ASince is the highest revision the caller already holds. ParsePage later demands the same number
// in the signed answer, so the two must come from one variable.
QByteArray TAppMessageHttpServer::RequestBody(const QString &AProduct, const QString &ALicenseToken,
                                              qint64 ASince)
{
    return TAppJsonWriter()
        .Add(QStringLiteral("product"), AProduct)
        .Add(QStringLiteral("token"), ALicenseToken)
        .Add(QStringLiteral("since"), ASince)
        .Bytes();
}

QString TAppMessageHttpServer::Messages(const QString &AProduct, const QString &ALicenseToken,
                                        qint64 ASince, const std::function<bool()> &AStop)
{
    // Tested before the address is put together: with an empty base the request would go to the
    // bare word "messages".
    if (TStringUtils::Trim(FBaseUrl).isEmpty())
        throw EAppMessageError(TAppMessageUpdater::NoServerText());
    TAppHttpsResponse response;
    try {
        // The path is joined without a separator, so the base address must end with a slash. The
        // second time limit is the sum of both constants, 30000 + 30000 = 60000 ms, so it already
        // includes the time for connecting.
        response = TAppHttpsClient::PostJson(
            FBaseUrl + QStringLiteral("messages"), RequestBody(AProduct, ALicenseToken, ASince),
            {QStringLiteral("Content-Type: application/json; charset=utf-8")}, ConnectTimeoutMs,
            ConnectTimeoutMs + ResponseTimeoutMs, AStop);
    } catch (const EAppHttpsError &e) {
        // A refusal already carries a complete text of its own; the other kinds get the prefix
        // that says there is no connection.
        if (e.Kind() == EAppHttpsError::TKind::Refused)
            throw EAppMessageError(e.Message());
        throw EAppMessageError(QStringLiteral("Brak połączenia z serwerem QVR: ") + e.Message());
    }
    // An empty body is reported apart from ParseResponse, which would call it invalid JSON and
    // hide that the server sent nothing.
    const QString body = QString::fromUtf8(response.Body);
    if (TStringUtils::Trim(body).isEmpty())
        throw EAppMessageError(Format(QStringLiteral("Pusta odpowiedź serwera QVR (kod HTTP %d)."),
                                      {static_cast<int>(response.Status)}));
    // What comes back is still an unverified token: ParsePage checks its signature before reading
    // it.
    return ParseResponse(static_cast<int>(response.Status), body, QStringLiteral("messages"));
}

QString TAppMessageHttpServer::ParseResponse(int AStatusCode, const QString &ABody,
                                             const QString &AField)
{
    const std::optional<QJsonObject> object = AppJson::ParseObject(ABody.toUtf8());
    if (!object)
        throw EAppMessageError(Format(
            QStringLiteral("Nieprawidłowa odpowiedź serwera QVR (kod HTTP %d)."), {AStatusCode}));
    // A missing "ok" counts as false, so an answer without it takes the path of a refusal even
    // with HTTP 200.
    if (AppJson::Boolean(*object, QStringLiteral("ok"), false)) {
        const QString value = AppJson::String(*object, AField);
        // A success without the requested member is an error too, so a caller that gets a value
        // back has a non-empty one.
        if (value.isEmpty())
            throw EAppMessageError(QStringLiteral("Serwer QVR nie zwrócił wiadomości."));
        return value;
    }
    // This code is tested before the server's own error text, so the user reads the explanation
    // below and not the server's wording.
    if (AppJson::String(*object, QStringLiteral("code")) == QLatin1String("NOT_FOUND"))
        throw EAppMessageError(QStringLiteral(
            "Serwer QVR nie udostępnia jeszcze wiadomości - serwer wymaga aktualizacji."));
    const QString error = AppJson::String(*object, QStringLiteral("error"));
    if (!error.isEmpty())
        throw EAppMessageError(error);
    throw EAppMessageError(
        Format(QStringLiteral("Serwer QVR odrzucił żądanie (kod HTTP %d)."), {AStatusCode}));
}

QString TAppMessageSettings::Token() const
{
    // The function is asked at each call, so a token entered while the program runs is used by the
    // next download. An unset function gives an empty token.
    return LicenseToken ? TStringUtils::Trim(LicenseToken()) : QString();
}

std::shared_ptr<IAppMessageServer> TAppMessageSettings::MessageServer() const
{
    // A server set in the settings wins. Otherwise each call builds a new object with the address
    // as it is configured at that moment.
    if (Server)
        return Server;
    return std::make_shared<TAppMessageHttpServer>(TAppServerConfig::BaseUrl());
}

TDbConnection *TAppMessageSettings::Database() const
{
    // One null result covers an unset function, no connection, a closed one and an unsupported
    // provider, so callers test a single value. The pointer stays owned by whoever supplied it.
    if (!Connection)
        return nullptr;
    TDbConnection *connection = Connection();
    if (!connection || !connection->IsConnected()
        || !TAppMessageRepository::IsSupportedProvider(connection->ProviderName()))
        return nullptr;
    return connection;
}

QString TAppMessageSettings::DownloadUnavailableText() const
{
    // Without a server a token would change nothing: the server is what is missing.
    if (!Server && TAppServerConfig::BaseUrl().isEmpty())
        return TAppMessageUpdater::NoServerText();
    if (Token().isEmpty())
        return TAppMessageUpdater::NoTokenText();
    return QString();
}

QString TAppMessageUpdater::NoTokenText()
{
    return QStringLiteral("Pobieranie wiadomości z serwera QVR wymaga tokenu dostępu, którego "
                          "program nie ma. Token otrzymany od QVR Software wpisuje "
                          "administrator programu: „Administracja” - „Ustawienia”, zakładka "
                          "„Serwer QVR”.");
}

QString TAppMessageUpdater::NoServerText()
{
    return QStringLiteral("Program nie ma ustawionego adresu serwera QVR, więc nie pobiera "
                          "wiadomości.");
}

std::shared_ptr<IAppMessageCancel> TAppMessageUpdater::NewCancel()
{
    // The flag is shared: the worker's copy of the pointer keeps it alive after the window that
    // created it is gone.
    return std::make_shared<TAppMessageCancel>();
}

QDateTime TAppMessageUpdater::ParseDate(const QString &AText)
{
    const QString text = TStringUtils::Trim(AText);
    QDateTime moment;
    if (!text.isEmpty()) {
        // Text such as "10:00" on some day without a zone is parsed as local time; it is rebuilt
        // with the same clock reading as UTC, so in a zone two hours ahead it is shown as 12:00.
        // Text ending in Z or an offset keeps its own zone.
        moment = QDateTime::fromString(text, Qt::ISODateWithMs);
        // A moment without a zone or offset is the server's UTC.
        if (moment.isValid() && moment.timeSpec() == Qt::LocalTime)
            moment = QDateTime(moment.date(), moment.time(), QTimeZone::utc());
    }
    // Empty text leaves the moment invalid and ends here as well. The message quotes the text as
    // received, before trimming.
    if (!moment.isValid())
        throw EAppMessageError(
            Format(QStringLiteral("Nieprawidłowa data w wiadomości z serwera: %s."), {AText}));
    return moment.toLocalTime();
}

TAppMessagePage TAppMessageUpdater::ParsePage(const QString &AToken, const QByteArray &APublicKey,
                                              const QString &AProduct, qint64 ASince)
{
    QByteArray payload;
    // The signature is checked first: no field of the payload is read before it proves valid.
    if (!TLicenseSignature::VerifyToken(AToken, APublicKey, payload))
        throw EAppMessageError(
            QStringLiteral("Wiadomości z serwera mają nieprawidłowy podpis - pominięto je."));
    const std::optional<QJsonObject> object = AppJson::ParseObject(payload);
    if (!object)
        throw EAppMessageError(QStringLiteral("Nieprawidłowe dane wiadomości z serwera."));
    // The signed answer must repeat the question. A correctly signed page for another product or
    // another starting revision is refused, and a missing "since" reads as -1, which differs from
    // a revision of 0 or more.
    if (AppJson::String(*object, QStringLiteral("product")).compare(AProduct, Qt::CaseInsensitive)
            != 0
        || AppJson::Integer(*object, QStringLiteral("since"), -1) != ASince)
        throw EAppMessageError(
            QStringLiteral("Wiadomości z serwera dotyczą innego zapytania - pominięto je."));
    TAppMessagePage page;
    // Without a revision the page counts as no progress, which ends the loop in Download even when
    // "more" is set. A revision below the one asked for is refused, because storing it would move
    // the program back.
    page.Revision = AppJson::Integer(*object, QStringLiteral("revision"), ASince);
    page.More = AppJson::Boolean(*object, QStringLiteral("more"), false);
    if (page.Revision < ASince)
        throw EAppMessageError(QStringLiteral("Nieprawidłowa rewizja wiadomości z serwera."));
    const QJsonValue list = object->value(QStringLiteral("messages"));
    if (!list.isArray())
        throw EAppMessageError(QStringLiteral("Dane z serwera nie zawierają listy wiadomości."));
    const QJsonArray array = list.toArray();
    // Elements that are not objects are skipped, while an object with a wrong number, date or
    // title rejects the whole page.
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            continue;
        const QJsonObject item = element.toObject();
        const qint64 id = AppJson::Integer(item, QStringLiteral("id"), 0);
        // The range is checked in 64 bits before narrowing: 2147483648 does not fit a qint32. Zero
        // is excluded as well, since the window uses 0 for "no message".
        if (id < 1 || id > std::numeric_limits<qint32>::max())
            throw EAppMessageError(QStringLiteral("Nieprawidłowy numer wiadomości z serwera."));
        TAppMessage message;
        message.Id = static_cast<qint32>(id);
        message.Revision = AppJson::Integer(item, QStringLiteral("revision"), 0);
        message.Withdrawn = AppJson::Boolean(item, QStringLiteral("withdrawn"), false);
        // A withdrawn message needs only its number and revision. Reading its date like the others
        // would fail, because ParseDate raises on missing text.
        if (!message.Withdrawn) {
            message.Title = TStringUtils::Trim(AppJson::String(item, QStringLiteral("title")));
            message.Category =
                TStringUtils::Trim(AppJson::String(item, QStringLiteral("category")));
            message.Important = AppJson::Boolean(item, QStringLiteral("important"), false);
            message.PublishedAt = ParseDate(AppJson::String(item, QStringLiteral("publishedAt")));
            message.Content = AppJson::String(item, QStringLiteral("content"));
            if (message.Title.isEmpty())
                throw EAppMessageError(
                    Format(QStringLiteral("Wiadomość %d z serwera nie ma tytułu."), {message.Id}));
        }
        AddMessage(page.Messages, message);
    }
    return page;
}

TAppMessageDownload TAppMessageUpdater::Download(IAppMessageServer &AServer,
                                                 const QByteArray &APublicKey,
                                                 const QString &AProduct, const QString &AToken,
                                                 qint64 ASince, const std::function<bool()> &AStop)
{
    TAppMessageDownload download;
    // Both revisions start at ASince, so an early return describes a download that moved nothing.
    download.Since = ASince;
    download.Revision = ASince;
    const QString token = TStringUtils::Trim(AToken);
    if (token.isEmpty()) {
        download.Error = NoTokenText();
        return download;
    }
    try {
        // Starting at 10, a page with revision 25 and more to come leads to a request from 25; a
        // page with revision 40 and no more ends the loop with Revision 40 and the messages of
        // both. When MaxPages ends it instead, the pages read so far are kept and the next
        // download continues from the last revision.
        qint64 current = ASince;
        for (int request = 0; request < MaxPages; ++request) {
            const QString text = AServer.Messages(AProduct, token, current, AStop);
            const TAppMessagePage page = ParsePage(text, APublicKey, AProduct, current);
            download.Messages += page.Messages;
            download.Revision = page.Revision;
            // A server that announces more without raising the revision would be asked the same
            // question again, so that also ends the loop.
            if (!page.More || page.Revision <= current)
                break;
            current = page.Revision;
        }
    } catch (const std::exception &e) {
        download.Error = TAppGuard::ErrorText(e);
    }
    // Pages read before a failure are thrown away and the revision goes back, so the next download
    // asks for them again.
    if (!download.Error.isEmpty()) {
        download.Messages.clear();
        download.Revision = ASince;
    }
    return download;
}

TAppJobHandle TAppMessageUpdater::StartDownload(
    QObject *AReceiver, std::shared_ptr<IAppMessageServer> AServer, const QByteArray &APublicKey,
    const QString &AProduct, const QString &AToken, qint64 ASince,
    std::shared_ptr<IAppMessageCancel> ACancel, TAppMessageDownloadDoneProc ADone)
{
    // The job owns copies of its inputs and refers to no variable of the caller, which has
    // returned by the time it runs. ACancel is copied into both functions because the worker and
    // the completion each test it.
    return TAppBackgroundWork::Run(
        AReceiver,
        [server = std::move(AServer), key = APublicKey, product = AProduct, token = AToken, ASince,
         cancel = ACancel](const TAppJob &AJob) {
            TAppMessageDownload download;
            // Download takes a reference, so a null server has to be turned into an error before
            // the call.
            if (!server) {
                download.Since = ASince;
                download.Revision = ASince;
                download.Error = NoServerText();
                return download;
            }
            return Download(*server, key, product, token, ASince, [&AJob, cancel] {
                return AJob.IsCancelled() || (cancel && cancel->Cancelled());
            });
        },
        [cancel = ACancel, done = std::move(ADone),
         ASince](const TAppJobResult<TAppMessageDownload> &AResult) {
            // This test must come before the call: the function passed as done may hold a pointer
            // to a window whose destructor set the flag.
            if ((cancel && cancel->Cancelled()) || !done)
                return;
            TAppMessageDownload download = AResult.Value;
            // Covers an exception that got past Download. The result is rebuilt with the starting
            // revision, so it looks like any other failed download.
            if (AResult.Failed) {
                download = TAppMessageDownload();
                download.Since = ASince;
                download.Revision = ASince;
                download.Error = AResult.Error;
            }
            done(download);
        });
}

TAppMessageUpdateResult TAppMessageUpdater::ApplyDownload(TAppMessageRepository &ARepository,
                                                          const TAppMessageDownload &ADownload)
{
    TAppMessageUpdateResult result;
    // A failed download leaves the repository untouched, so it is not recorded as a check either.
    result.Error = ADownload.Error;
    if (!result.Error.isEmpty())
        return result;
    // Another window or computer stored newer messages while this download ran.
    if (ADownload.Since < ARepository.Revision()) {
        // With a download started at 10 and a repository now at 40, the messages are dropped and
        // Applied stays empty, but the check itself still counts. Equal revisions go on to Apply.
        ARepository.MarkChecked();
        return result;
    }
    try {
        // When Apply raises, the assignment does not happen, so Applied keeps its empty counts
        // beside the error.
        result.Applied = ARepository.Apply(ADownload.Messages, ADownload.Revision);
    } catch (const std::exception &e) {
        result.Error =
            QStringLiteral("Nie zapisano wiadomości w bazie: ") + TAppGuard::ErrorText(e);
    }
    return result;
}

QString TAppMessageUpdateResult::Summary() const
{
    if (!Error.isEmpty())
        return QStringLiteral("Wiadomości z serwera QVR: ") + Error;
    return Format(
        QStringLiteral("Wiadomości z serwera QVR: nowych %d, zmienionych %d, wycofanych %d."),
        {Applied.Added, Applied.Updated, Applied.Removed});
}
