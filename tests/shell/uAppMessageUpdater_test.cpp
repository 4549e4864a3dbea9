/*
 * Follows a message from the maker's server into the local database: the JSON answer is unwrapped,
 * the signed page inside it is verified and parsed, pages are joined into one download, and that
 * download is applied to a repository. The first tests call the parsing functions directly with
 * tokens signed by keys made on the spot. The MessageDownload tests send HTTPS requests to a
 * TMakerServer owned by the fixture, whose answers are scripted per revision asked from and whose
 * request log shows what arrived. The MessageApply tests write to an SQLite test database. The
 * background tests have to pump the event loop, because the result is handed over on the main
 * thread.
 */
#include "MakerServerTestSupport.h"

#include <database/uDbMigrations.h>
#include <framework/uAppBackgroundWork.h>
#include <framework/uDateUtils.h>
#include <shell/uAppHttps.h>
#include <shell/uAppMessageUpdater.h>
#include <shell/uLicenseSignature.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>
#include <support/TestSupport.h>
#include <support/database/FakeDbSession.h>
#include <support/database/TestDatabase.h>

namespace {

// Some pages below carry this name in lower case and are still accepted, so the product comparison
// must go on ignoring case.
const QString Product = QStringLiteral("KOLVARINA_PRZYCHODOW");
const QString Token = QStringLiteral("tajny-token");

// Runs ABody and turns a thrown EAppError into its text. An empty result means that nothing was
// thrown, which is why the tables below write success as an empty error. Exceptions of other types
// pass through and fail the test.
template <typename Body> QString MessageOf(Body ABody)
{
    try {
        ABody();
    } catch (const EAppError &e) {
        return e.Message();
    }
    return QString();
}

// Makes a page as the server would send it. The private key is a parameter so that a test can also
// sign with a key that does not match the public one used for checking.
QString Sign(const QByteArray &APayload, const QByteArray &APrivateKey)
{
    return TLicenseSignature::CreateToken(APayload, APrivateKey, QString());
}

// A fresh key pair for each object, so two objects in one test give a valid signer and a foreign
// one. The members are already constructed when the constructor body hands them over to be filled.
struct TKeys
{
    TKeys() { TLicenseSignature::GenerateKeyPair(Private, Public); }
    QByteArray Private;
    QByteArray Public;
};

// The status code only supplies the number in the error texts or, for 404, a text of its own; it
// does not decide success. A body with ok true and a message text succeeds even with status 500,
// while "<html>" with status 200 fails.
TEST(MessageServerAnswer, TheJsonDecidesWhateverTheStatus)
{
    // Each row fills either Result or Error and leaves the other empty.
    struct Case
    {
        const char *Name;
        int Status;
        const char *Body;
        const char *Result;
        const char *Error;
    };
    // The ok field must be the JSON value true: the text "true" in the last row counts as a
    // refusal. For refusals the server's own error text wins, and an empty one falls back to the
    // general text with the status.
    const Case cases[] = {
        {"success", 200, R"({"ok":true,"messages":"a.b.c"})", "a.b.c", ""},
        {"success with status 500", 500, R"({"ok":true,"messages":"a.b.c"})", "a.b.c", ""},
        {"not JSON", 200, "<html>", "", "Nieprawidłowa odpowiedź serwera QVR (kod HTTP 200)."},
        {"an array", 200, "[1]", "", "Nieprawidłowa odpowiedź serwera QVR (kod HTTP 200)."},
        {"no messages", 200, R"({"ok":true,"messages":""})", "",
         "Serwer QVR nie zwrócił wiadomości."},
        {"messages not a text", 200, R"({"ok":true,"messages":7})", "",
         "Serwer QVR nie zwrócił wiadomości."},
        {"not offered yet", 404, R"({"ok":false,"code":"NOT_FOUND"})", "",
         "Serwer QVR nie udostępnia jeszcze wiadomości - serwer wymaga aktualizacji."},
        {"the server's own text", 403, R"({"ok":false,"code":"TOKEN","error":"Token wygasł."})", "",
         "Token wygasł."},
        {"no text", 403, R"({"error":""})", "", "Serwer QVR odrzucił żądanie (kod HTTP 403)."},
        {"ok not true", 200, R"({"ok":"true","messages":"a.b.c"})", "",
         "Serwer QVR odrzucił żądanie (kod HTTP 200)."},
    };
    for (const Case &c : cases) {
        // Declared inside the loop so that a throwing row leaves it empty; otherwise the value of
        // an earlier row would be compared with the empty Result of a failing one.
        QString result;
        const QString error = MessageOf([&] {
            result = TAppMessageHttpServer::ParseResponse(c.Status, QString::fromUtf8(c.Body),
                                                          QStringLiteral("messages"));
        });
        EXPECT_EQ(result, QString::fromUtf8(c.Result)) << c.Name;
        EXPECT_EQ(error, QString::fromUtf8(c.Error)) << c.Name;
    }
}

TEST(MessageServerRequest, IsPlainAsciiJsonInTheWireOrder)
{
    EXPECT_EQ(TAppMessageHttpServer::RequestBody(QStringLiteral("KOLVARINA"),
                                                 QString::fromUtf8("żeton\"1"), 42),
              QByteArrayLiteral(
                  "{\"product\":\"KOLVARINA\",\"token\":\"\\u017Ceton\\\"1\",\"since\":42}"));
}

// First reads one good page in full, then changes one thing at a time and expects the error text
// that belongs to it.
TEST(MessagePage, ReadsAVerifiedPageAndRefusesEverythingElse)
{
    const TKeys keys;
    const TKeys other;
    const auto page = [](const QByteArray &AJson) { return AJson; };
    // Holds three list entries of which two are messages: the bare 7 is no object and is skipped
    // without an error. The withdrawn entry has neither title nor date, so those two may be
    // demanded only of messages that are not withdrawn.
    const QByteArray good =
        R"({"product":"kolvarina_przychodow","since":5,"revision":9,"more":true,"messages":[)"
        R"({"id":3,"revision":8,"title":"  Nowość ","category":" Porady ","important":true,)"
        R"("publishedAt":"2024-05-01T10:00:00Z","content":"  **Treść**\n"},7,)"
        R"({"id":4,"revision":9,"withdrawn":true}]})";
    const TAppMessagePage read =
        TAppMessageUpdater::ParsePage(Sign(good, keys.Private), keys.Public, Product, 5);
    EXPECT_EQ(read.Revision, 9);
    EXPECT_TRUE(read.More);
    // An assertion that ends the test, because the lines below index the list.
    ASSERT_EQ(read.Messages.size(), 2);
    EXPECT_EQ(read.Messages[0].Id, 3);
    EXPECT_EQ(read.Messages[0].Revision, 8);
    EXPECT_EQ(read.Messages[0].Title, QString::fromUtf8("Nowość"));
    EXPECT_EQ(read.Messages[0].Category, QStringLiteral("Porady"));
    EXPECT_TRUE(read.Messages[0].Important);
    // 10:00 UTC is noon in Polish summer time.
    EXPECT_EQ(read.Messages[0].PublishedAt, QDateTime(QDate(2024, 5, 1), QTime(12, 0)));
    // Title and category are trimmed, but the content keeps its leading blanks and its line end,
    // since blanks carry meaning in Markdown.
    EXPECT_EQ(read.Messages[0].Content, QString::fromUtf8("  **Treść**\n"));
    EXPECT_TRUE(read.Messages[1].Withdrawn);
    EXPECT_EQ(read.Messages[1].Revision, 9);

    struct Case
    {
        const char *Name;
        QString Token;
        const char *Error;
    };
    // The rows are built to get past the earlier checks and fail at the one they name: "no title"
    // has a date, and "no date" has a title. The number 4294967297 is 2^32 + 1, which would become
    // the valid number 1 if it were cut to 32 bits before the range check. A revision of 4 is
    // refused because the page was asked from 5.
    const Case cases[] = {
        {"signed by another key", Sign(good, other.Private),
         "Wiadomości z serwera mają nieprawidłowy podpis - pominięto je."},
        {"not a token", QStringLiteral("abc"),
         "Wiadomości z serwera mają nieprawidłowy podpis - pominięto je."},
        {"payload not an object", Sign(page("[1]"), keys.Private),
         "Nieprawidłowe dane wiadomości z serwera."},
        {"another product", Sign(R"({"product":"INNY","since":5,"messages":[]})", keys.Private),
         "Wiadomości z serwera dotyczą innego zapytania - pominięto je."},
        {"no since", Sign(R"({"product":"KOLVARINA_PRZYCHODOW","messages":[]})", keys.Private),
         "Wiadomości z serwera dotyczą innego zapytania - pominięto je."},
        {"revision below the one asked",
         Sign(R"({"product":"KOLVARINA_PRZYCHODOW","since":5,"revision":4,"messages":[]})",
              keys.Private),
         "Nieprawidłowa rewizja wiadomości z serwera."},
        {"no list",
         Sign(R"({"product":"KOLVARINA_PRZYCHODOW","since":5,"messages":{}})", keys.Private),
         "Dane z serwera nie zawierają listy wiadomości."},
        {"number zero",
         Sign(
             R"({"product":"KOLVARINA_PRZYCHODOW","since":5,"messages":[{"id":0,"withdrawn":true}]})",
             keys.Private),
         "Nieprawidłowy numer wiadomości z serwera."},
        {"number beyond 32 bits",
         Sign(
             R"({"product":"KOLVARINA_PRZYCHODOW","since":5,"messages":[{"id":4294967297,"withdrawn":true}]})",
             keys.Private),
         "Nieprawidłowy numer wiadomości z serwera."},
        {"no title",
         Sign(
             R"({"product":"KOLVARINA_PRZYCHODOW","since":5,"messages":[{"id":2,"title":" ","publishedAt":"2024-05-01T10:00:00Z"}]})",
             keys.Private),
         "Wiadomość 2 z serwera nie ma tytułu."},
        {"no date",
         Sign(R"({"product":"KOLVARINA_PRZYCHODOW","since":5,"messages":[{"id":2,"title":"T"}]})",
              keys.Private),
         "Nieprawidłowa data w wiadomości z serwera: ."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            MessageOf([&] { TAppMessageUpdater::ParsePage(c.Token, keys.Public, Product, 5); }),
            QString::fromUtf8(c.Error))
            << c.Name;

    // A missing revision is the revision asked from.
    EXPECT_EQ(
        TAppMessageUpdater::ParsePage(
            Sign(R"({"product":"KOLVARINA_PRZYCHODOW","since":5,"messages":[]})", keys.Private),
            keys.Public, Product, 5)
            .Revision,
        5);
    // A public key of the wrong length gets its own error instead of the one for a bad signature,
    // so a wrongly configured key is not mistaken for a forged page.
    EXPECT_EQ(
        MessageOf([&] {
            TAppMessageUpdater::ParsePage(Sign(good, keys.Private), QByteArray(65, 'k'), Product,
                                          5);
        }),
        QString::fromUtf8("Nieprawidłowa długość klucza publicznego: 65 (oczekiwano 64 bajtów)."));
}

// The expected values are local times, so they hold where the process runs in Polish time: UTC+2
// in summer and UTC+1 in winter.
TEST(MessagePage, DatesAreIsoMomentsInLocalTime)
{
    struct Case
    {
        const char *Text;
        QDateTime Local;
    };
    // With an offset, 10:00+03:00 is 07:00 UTC and so 08:00 in winter. A text without a zone is
    // read as UTC, not as local time, and gives 11:00. Blanks around the text are dropped and
    // milliseconds are kept.
    const Case cases[] = {
        {"2024-05-01T10:00:00Z", QDateTime(QDate(2024, 5, 1), QTime(12, 0))},
        {"2024-01-15T10:00:00+03:00", QDateTime(QDate(2024, 1, 15), QTime(8, 0))},
        {"2024-01-15T10:00:00", QDateTime(QDate(2024, 1, 15), QTime(11, 0))},
        {" 2024-01-15T10:00:00.250Z ", QDateTime(QDate(2024, 1, 15), QTime(11, 0, 0, 250))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TAppMessageUpdater::ParseDate(QString::fromLatin1(c.Text)), c.Local) << c.Text;
    EXPECT_EQ(MessageOf([] { TAppMessageUpdater::ParseDate(QStringLiteral("1 maja")); }),
              QStringLiteral("Nieprawidłowa data w wiadomości z serwera: 1 maja."));
}

// Google Test makes a new fixture object for each test, so the scripted answers and the request
// log of FServer do not carry over from one test to the next.
class MessageDownload : public ::testing::Test
{
protected:
    // A skip in SetUp also keeps the test body from running, so a machine on which the server
    // cannot start reports skipped tests rather than failures.
    void SetUp() override
    {
        if (!FServer.IsRunning())
            GTEST_SKIP() << FServer.Error().toStdString();
    }

    // Runs one whole download in the calling thread. A null ABaseUrl stands for the fixture's own
    // server, while an empty but non-null one is passed on as it is; testing with isEmpty here
    // would hide the case of a missing address.
    TAppMessageDownload Download(qint64 ASince, const QString &ABaseUrl = QString(),
                                 const QString &AToken = Token)
    {
        TAppMessageHttpServer server(ABaseUrl.isNull() ? FServer.BaseUrl() : ABaseUrl);
        return TAppMessageUpdater::Download(server, FServer.PublicKey(), Product, AToken, ASince);
    }

    TMakerServer FServer;
};

// The revision of one page is the since of the next request: the first page answers 0 with
// revision 5 and announces more, so the second request asks from 5 and ends at revision 9. The
// result keeps Since at 0, where the whole download began.
TEST_F(MessageDownload, PagesThroughTheServersRevisions)
{
    FServer.AnswerMessages(0,
                           MessagesPage(Product, 0, 5, true,
                                        {ServerMessage(1, QStringLiteral("Pierwsza"),
                                                       QStringLiteral("2024-05-01T10:00:00Z"))}));
    FServer.AnswerMessages(5,
                           MessagesPage(Product.toLower(), 5, 9, false,
                                        {ServerMessage(2, QStringLiteral("Druga"),
                                                       QStringLiteral("2024-05-02T10:00:00Z"))}));
    const TAppMessageDownload download = Download(0);
    EXPECT_EQ(download.Error, QString());
    EXPECT_EQ(download.Since, 0);
    EXPECT_EQ(download.Revision, 9);
    ASSERT_EQ(download.Messages.size(), 2);
    EXPECT_EQ(download.Messages[1].Title, QStringLiteral("Druga"));
    const QList<THttpsTestServer::TRequest> requests = FServer.Server().Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].Path, QStringLiteral("/api/messages"));
    EXPECT_EQ(requests[0].Body,
              QByteArrayLiteral(
                  "{\"product\":\"KOLVARINA_PRZYCHODOW\",\"token\":\"tajny-token\",\"since\":0}"));
    EXPECT_EQ(requests[1].Body,
              QByteArrayLiteral(
                  "{\"product\":\"KOLVARINA_PRZYCHODOW\",\"token\":\"tajny-token\",\"since\":5}"));
}

// Two guards against endless paging: a page that brings no higher revision ends the download
// although it announces more, and so does the fiftieth request. Neither counts as an error.
TEST_F(MessageDownload, StopsWhereThePagesSayAndAfterFiftyRequests)
{
    // More announced, but no new revision: the download ends after that page.
    FServer.AnswerMessages(3, MessagesPage(Product, 3, 3, true, {}));
    EXPECT_EQ(Download(3).Error, QString());
    EXPECT_EQ(FServer.RequestsOf(QStringLiteral("messages")).size(), 1);

    // Sixty pages are ready, each raising the revision by one, so the stop at fifty cannot come
    // from a lack of answers. Starting at 100, fifty pages end at revision 150.
    for (int since = 100; since < 160; ++since)
        FServer.AnswerMessages(since, MessagesPage(Product, since, since + 1, true, {}));
    const TAppMessageDownload download = Download(100);
    EXPECT_EQ(download.Error, QString());
    EXPECT_EQ(download.Revision, 150);
    // The log still holds the single request of the first download, hence the 1 in the sum.
    EXPECT_EQ(FServer.RequestsOf(QStringLiteral("messages")).size(), 1 + 50);
}

// Two good pages are followed by a failing one. The messages already read must be dropped, because
// keeping them with an error would leave the caller with half a download.
TEST_F(MessageDownload, IsWholeOrNothing)
{
    FServer.AnswerMessages(
        0, MessagesPage(
               Product, 0, 1, true,
               {ServerMessage(1, QStringLiteral("A"), QStringLiteral("2024-05-01T10:00:00Z"))}));
    FServer.AnswerMessages(
        1, MessagesPage(
               Product, 1, 2, true,
               {ServerMessage(2, QStringLiteral("B"), QStringLiteral("2024-05-01T10:00:00Z"))}));
    // The name of an answer ends in the revision asked from, so this one meets the third request,
    // made after revision 2.
    FServer.Server().SetAnswer(QStringLiteral("messages-2"), 503,
                               R"({"ok":false,"error":"Serwer jest przeciążony."})");
    const TAppMessageDownload download = Download(0);
    EXPECT_EQ(download.Error, QStringLiteral("Serwer jest przeciążony."));
    EXPECT_TRUE(download.Messages.isEmpty());
    EXPECT_EQ(download.Revision, 0);
}

// Four answers stand ready under four different revisions, so each Download call picks its own
// kind of bad answer.
TEST_F(MessageDownload, RefusesWhatItCannotTrust)
{
    TKeys other;
    // The envelope is put together by hand here because the page must be signed with a key that
    // does not match the server's public key.
    FServer.Server().SetAnswer(
        QStringLiteral("messages-0"), 200,
        TMakerServer::Json(
            {{QStringLiteral("ok"), true},
             {QStringLiteral("messages"),
              Sign(TMakerServer::Json(MessagesPage(Product, 0, 1, false, {})), other.Private)}}));
    FServer.AnswerMessages(1, MessagesPage(QStringLiteral("INNY_PROGRAM"), 1, 2, false, {}));
    FServer.Server().SetAnswer(QStringLiteral("messages-2"), 200, "<html>502</html>");
    // A body of blanks is reported as an empty answer, apart from the text for a body that is not
    // JSON.
    FServer.Server().SetAnswer(QStringLiteral("messages-3"), 200, "  ");
    EXPECT_EQ(Download(0).Error,
              QStringLiteral("Wiadomości z serwera mają nieprawidłowy podpis - pominięto je."));
    EXPECT_EQ(Download(1).Error,
              QStringLiteral("Wiadomości z serwera dotyczą innego zapytania - pominięto je."));
    EXPECT_EQ(Download(2).Error,
              QStringLiteral("Nieprawidłowa odpowiedź serwera QVR (kod HTTP 200)."));
    EXPECT_EQ(Download(3).Error, QStringLiteral("Pusta odpowiedź serwera QVR (kod HTTP 200)."));
}

// The token travels in the request body, so each refusal has to come before the request is sent.
// The Requests column checks that next to the error text.
TEST_F(MessageDownload, SendsTheTokenOnlyOverHttpsToTheServerItself)
{
    FServer.AnswerMessages(0, MessagesPage(Product, 0, 1, false, {}));
    const QString https = FServer.BaseUrl();
    QString http = https;
    http.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    // Another name for the same machine and port. It makes the redirect point to a different host
    // by name while any request that followed it would still land in this server's log.
    QString localhost = https;
    localhost.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    const QString host = FServer.Server().Url(QString());
    struct Case
    {
        const char *Name;
        QString BaseUrl;
        QString Token;
        QString Error;
        int Requests;
    };
    // The error texts quote the full address, that is the base address with "messages" added. A
    // token of blanks counts as no token. The last row shows that redirects as such are allowed:
    // one that stays on the same https server is followed and answered.
    const Case cases[] = {
        {"not https", http, Token,
         QStringLiteral("Adres serwera QVR musi zaczynać się od https:// (podano: ") + http
             + QStringLiteral("messages)."),
         0},
        {"no address", QStringLiteral(""), Token, TAppMessageUpdater::NoServerText(), 0},
        {"no token", https, QStringLiteral("  "), TAppMessageUpdater::NoTokenText(), 0},
        {"redirect to plain http", host + QStringLiteral("/redirect-to/") + http, Token,
         QStringLiteral("Serwer QVR przekierował żądanie na adres, który nie jest adresem https (")
             + http + QStringLiteral("messages) - nie wysłano go tam."),
         0},
        {"redirect to another host", host + QStringLiteral("/redirect-to/") + localhost, Token,
         QStringLiteral(
             "Serwer QVR przekierował żądanie na inny serwer (localhost) - nie wysłano go tam."),
         0},
        {"redirect on the same server", host + QStringLiteral("/redirect/api/"), Token, QString(),
         1},
    };
    // The server logs the requests it answers, not those it redirects; the other host of the
    // redirect is this same server, so a request sent there would be counted.
    for (const Case &c : cases) {
        // The log grows over all rows, so only the difference belongs to the current one.
        const qsizetype before = FServer.Server().Requests().size();
        EXPECT_EQ(Download(0, c.BaseUrl, c.Token).Error, c.Error) << c.Name;
        EXPECT_EQ(FServer.Server().Requests().size() - before, c.Requests) << c.Name;
    }
}

TEST_F(MessageDownload, VerifiesTheServersCertificate)
{
    FServer.AnswerMessages(0, MessagesPage(Product, 0, 1, false, {}));
    // Without the test's authority the certificate is checked against the system's store.
    TAppHttpsClient::SetCaFileForTests(QString());
    const QString error = Download(0).Error;
    // Only the start is compared, as the rest of the text gives the reason for the failed
    // connection and is not fixed by this test.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Brak połączenia z serwerem QVR: ")))
        << error.toStdString();
    // The connection must fail before the request goes out, so the token never reaches a server
    // whose certificate was refused.
    EXPECT_TRUE(FServer.Server().Requests().isEmpty());
}

// Gives each test its own database with the message tables created and nothing stored yet.
class MessageApply : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The migrator is global and outlives a single test, so the module is registered only if
        // an earlier test has not done it. It has to be known before CreateSchema runs.
        if (!TDbMigrator::Global().HasModule(QStringLiteral("Wiadomosci")))
            RegisterMessageMigrations(TDbMigrator::Global());
        FRepository = std::make_unique<TAppMessageRepository>(&FDb.Connection(), Product);
        FRepository->CreateSchema();
    }

    // The least that a stored message needs here, a title and a date. The other fields keep their
    // defaults.
    static TAppMessage Message(qint32 AId, const QString &ATitle)
    {
        TAppMessage message;
        message.Id = AId;
        message.Title = ATitle;
        message.PublishedAt = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
        return message;
    }

    // Declared before the repository, which works on its connection: members are destroyed in
    // reverse order, so the repository goes first.
    TTestSqliteDatabase FDb;
    std::unique_ptr<TAppMessageRepository> FRepository;
};

// One download object is changed step by step, and each step relies on what the earlier ones
// stored: after the first, two messages and revision 8.
TEST_F(MessageApply, StoresAWholeDownloadOrOnlyTheCheck)
{
    TAppMessageDownload download;
    download.Since = 0;
    download.Revision = 8;
    download.Messages = {Message(1, QStringLiteral("A")), Message(2, QStringLiteral("B"))};
    TAppMessageUpdateResult result = TAppMessageUpdater::ApplyDownload(*FRepository, download);
    EXPECT_EQ(result.Error, QString());
    EXPECT_EQ(result.Applied.Added, 2);
    EXPECT_EQ(result.Summary(),
              QStringLiteral("Wiadomości z serwera QVR: nowych 2, zmienionych 0, wycofanych 0."));
    EXPECT_EQ(FRepository->Revision(), 8);

    // A download that began below the stored revision only renews the check time.
    TDbConnection &connection = FDb.Connection();
    // Sets the check time far back, so that a renewal can be seen by comparing with 2021 instead
    // of waiting for the clock to move.
    connection.Exec(
        QStringLiteral("UPDATE wiadomosc_stan SET sprawdzono = '2020-01-01 00:00:00.000'"));
    // 5 is below the stored revision 8, as when another update finished in the meantime. Message 3
    // must not be stored: the count stays at 2 and the revision at 8.
    download.Since = 5;
    download.Messages = {Message(3, QStringLiteral("C"))};
    result = TAppMessageUpdater::ApplyDownload(*FRepository, download);
    EXPECT_FALSE(result.Applied.Changed());
    EXPECT_EQ(FRepository->Count(), 2);
    EXPECT_EQ(FRepository->Revision(), 8);
    EXPECT_GT(FRepository->LastCheck(), QDateTime(QDate(2021, 1, 1), QTime(0, 0)));

    // A failed download stores nothing, not even the check.
    download.Since = 8;
    // Since now equals the stored revision, so the error alone is what keeps this download from
    // being applied.
    download.Error = QStringLiteral("Brak połączenia z serwerem QVR: timeout");
    connection.Exec(
        QStringLiteral("UPDATE wiadomosc_stan SET sprawdzono = '2020-01-01 00:00:00.000'"));
    result = TAppMessageUpdater::ApplyDownload(*FRepository, download);
    EXPECT_EQ(result.Summary(),
              QStringLiteral("Wiadomości z serwera QVR: Brak połączenia z serwerem QVR: timeout"));
    EXPECT_EQ(FRepository->LastCheck(), QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    EXPECT_EQ(FRepository->Count(), 2);

    download.Error.clear();
    // A title of blanks is refused when storing. ApplyDownload does not let the exception out but
    // returns it in Error behind its own introduction.
    download.Messages = {Message(4, QStringLiteral("  "))};
    result = TAppMessageUpdater::ApplyDownload(*FRepository, download);
    EXPECT_EQ(result.Error, QStringLiteral("Nie zapisano wiadomości w bazie: Wiadomość 4 z serwera "
                                           "nie ma tytułu."));
}

// Goes through the settings from empty to complete. A missing server is reported before a missing
// token, so the token text appears only once a server is set.
TEST(MessageSettings, SayWhetherADownloadMayStart)
{
    TTestSqliteDatabase db;
    TAppMessageSettings settings;
    EXPECT_EQ(settings.Token(), QString());
    // The build of the tests names no server, and without one the token is not what is
    // missing.
    EXPECT_EQ(settings.DownloadUnavailableText(), TAppMessageUpdater::NoServerText());
    settings.LicenseToken = [] { return QStringLiteral("  t  "); };
    EXPECT_EQ(settings.Token(), QStringLiteral("t"));
    EXPECT_EQ(settings.DownloadUnavailableText(), TAppMessageUpdater::NoServerText());
    settings.Server = std::make_shared<TAppMessageHttpServer>(QStringLiteral("https://x.pl/"));
    EXPECT_EQ(settings.DownloadUnavailableText(), QString());
    settings.LicenseToken = [] { return QStringLiteral(" "); };
    EXPECT_EQ(settings.DownloadUnavailableText(), TAppMessageUpdater::NoTokenText());
    EXPECT_THAT(settings.DownloadUnavailableText(), Includes(QStringLiteral("„Serwer QVR”")));
    EXPECT_EQ(settings.MessageServer(), settings.Server);

    // Database() gives null for no function, a function that returns null, a connection that is
    // not open and an open one of type Oracle. Only the open SQLite connection at the end is
    // handed out.
    EXPECT_EQ(settings.Database(), nullptr);
    settings.Connection = [] { return static_cast<TDbConnection *>(nullptr); };
    EXPECT_EQ(settings.Database(), nullptr);
    TDbConnection closed;
    settings.Connection = [&] { return &closed; };
    EXPECT_EQ(settings.Database(), nullptr);
    TDbConnection oracle;
    OpenFakeConnection(oracle, std::make_shared<TFakeDbScript>(), QStringLiteral("Oracle"));
    settings.Connection = [&] { return &oracle; };
    EXPECT_EQ(settings.Database(), nullptr);
    settings.Connection = [&] { return &db.Connection(); };
    EXPECT_EQ(settings.Database(), &db.Connection());
}

} // namespace

namespace {

// Milliseconds. The waits return as soon as their condition holds, so a generous limit costs time
// only when a test fails.
constexpr int Patience = 60000;

TEST_F(MessageDownload, RunsInTheBackgroundAndAnswersOnTheMainThread)
{
    FServer.AnswerMessages(
        0, MessagesPage(
               Product, 0, 4, false,
               {ServerMessage(1, QStringLiteral("A"), QStringLiteral("2024-05-01T10:00:00Z"))}));
    QObject receiver;
    int calls = 0;
    TAppMessageDownload received;
    QThread *thread = nullptr;
    // The callback captures locals by reference, so the test must not return while it may still be
    // called; the waits below see to that.
    TAppMessageUpdater::StartDownload(
        &receiver, std::make_shared<TAppMessageHttpServer>(FServer.BaseUrl()), FServer.PublicKey(),
        Product, Token, 0, TAppMessageUpdater::NewCancel(), [&](const TAppMessageDownload &A) {
            ++calls;
            received = A;
            thread = QThread::currentThread();
        });
    // qWaitFor handles events while it waits, which the answer needs in order to reach this
    // thread. A plain blocking wait would never see the call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, Patience));
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(received.Error, QString());
    EXPECT_EQ(received.Revision, 4);
    EXPECT_EQ(received.Messages.size(), 1);
    // Once no job is running, one more round of events would deliver a second answer if there were
    // one; the count must still be 1.
    EXPECT_TRUE(QTest::qWaitFor([] { return TAppBackgroundWork::Running() == 0; }, Patience));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

// A window that closes, or a program that ends, during a download: the request ends at once
// and its result reaches nobody.
TEST_F(MessageDownload, ACancelledOrOrphanedDownloadEndsItsRequestAndIsDropped)
{
    // The server takes this request but does not answer it, so a job that ends below has ended
    // because of the cancel or the lost receiver.
    FServer.Server().SetHanging(QStringLiteral("messages-0"));
    // Both ways of giving up are tried in turn: the caller cancels through its token, or the
    // receiver is destroyed and the token is left alone.
    for (const bool byToken : {true, false}) {
        auto receiver = std::make_unique<QObject>();
        const std::shared_ptr<IAppMessageCancel> cancel = TAppMessageUpdater::NewCancel();
        int calls = 0;
        // The server is shared by both rounds, so the second must wait for a request beyond the
        // one already logged.
        const qsizetype before = FServer.Server().Requests().size();
        TAppMessageUpdater::StartDownload(
            receiver.get(), std::make_shared<TAppMessageHttpServer>(FServer.BaseUrl()),
            FServer.PublicKey(), Product, Token, 0, cancel,
            [&](const TAppMessageDownload &) { ++calls; });
        // The request has reached the server and waits for its answer.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return FServer.Server().Requests().size() > before; }, Patience));
        if (byToken)
            cancel->Cancel();
        else
            receiver.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return TAppBackgroundWork::Running() == 0; }, Patience))
            << byToken;
        // Delivers whatever may still be queued; without it a result sent by mistake would go
        // unnoticed.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 0) << byToken;
    }
}

// The program's end drops every job and waits for it: a hanging request must not hold it.
TEST_F(MessageDownload, TheProgramsEndDoesNotWaitForAHangingServer)
{
    FServer.Server().SetHanging(QStringLiteral("messages-0"));
    QObject receiver;
    int calls = 0;
    TAppMessageUpdater::StartDownload(
        &receiver, std::make_shared<TAppMessageHttpServer>(FServer.BaseUrl()), FServer.PublicKey(),
        Product, Token, 0, TAppMessageUpdater::NewCancel(),
        [&](const TAppMessageDownload &) { ++calls; });
    // Without this wait the job could be dropped before it sent anything, and the hanging request
    // would not be tested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FServer.Server().Requests().isEmpty(); }, Patience));
    // Neither the receiver nor a cancel token ends the job this time, so WaitForAll itself must
    // break off the request. It returns true only if the jobs ended within the limit.
    EXPECT_TRUE(TAppBackgroundWork::WaitForAll(Patience));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

} // namespace
