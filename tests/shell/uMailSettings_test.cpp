#include "MailTestSupport.h"
#include "support/TestSupport.h"

#include <database/uDbMigrations.h>
#include <database/uProgramParameters.h>
#include <framework/uFileEncryption.h>
#include <shell/uMailSettings.h>

#include <QFile>

#include <gtest/gtest.h>
#include <support/database/TestDatabase.h>

namespace {

template <typename Body> QString MessageOf(Body ABody)
{
    try {
        ABody();
    } catch (const EAppError &e) {
        return e.Message();
    }
    return QString();
}

TMailSettings ValidSettings()
{
    TMailSettings settings;
    settings.Host = QStringLiteral("smtp.firma.pl");
    settings.Port = 587;
    settings.UseSsl = true;
    settings.FromAddress = QStringLiteral("biuro@firma.pl");
    return settings;
}

TMailMessage SimpleMessage()
{
    TMailMessage message;
    message.ToAddress = QStringLiteral("anna@firma.pl");
    message.Subject = QStringLiteral("Temat");
    message.Body = QStringLiteral("Treść");
    return message;
}

TEST(MailSettings, ValidatesAnAccountInOrder)
{
    struct Case
    {
        const char *Name;
        std::function<void(TMailSettings &)> Change;
        QString Message;
    };
    const QString noServer =
        QStringLiteral("Podaj serwer poczty wychodzącej (SMTP), np. smtp.twojafirma.pl.");
    const QString badServer = QStringLiteral(
        "Nieprawidłowa nazwa serwera SMTP - wpisz samą nazwę, np. smtp.twojafirma.pl.");
    const QString badPort = QStringLiteral("Podaj port serwera SMTP (zwykle 465 albo 587).");
    const QString badFrom =
        QStringLiteral("Podaj prawidłowy adres e-mail nadawcy (skrzynka firmy).");
    const QString noPassword = QStringLiteral(
        "Podaj hasło do skrzynki (albo usuń nazwę użytkownika, gdy serwer nie wymaga logowania).");
    const Case cases[] = {
        {"valid", [](TMailSettings &) {}, QString()},
        {"blank server", [](TMailSettings &S) { S.Host = QStringLiteral("  "); }, noServer},
        {"server with slash", [](TMailSettings &S) { S.Host = QStringLiteral("smtp.firma.pl/"); },
         badServer},
        {"server with space", [](TMailSettings &S) { S.Host = QStringLiteral("smtp firma.pl"); },
         badServer},
        {"port 0", [](TMailSettings &S) { S.Port = 0; }, badPort},
        {"port 65536", [](TMailSettings &S) { S.Port = 65536; }, badPort},
        {"port 65535", [](TMailSettings &S) { S.Port = 65535; }, QString()},
        {"bad sender", [](TMailSettings &S) { S.FromAddress = QStringLiteral("biuro.firma.pl"); },
         badFrom},
        {"user without password", [](TMailSettings &S) { S.UserName = QStringLiteral("biuro"); },
         noPassword},
        {"password of one space",
         [](TMailSettings &S) {
             S.UserName = QStringLiteral("biuro");
             S.Password = QStringLiteral(" ");
         },
         QString()},
        {"first problem wins",
         [](TMailSettings &S) {
             S.Port = 0;
             S.FromAddress.clear();
         },
         badPort},
    };
    for (const Case &c : cases) {
        TMailSettings settings = ValidSettings();
        c.Change(settings);
        EXPECT_EQ(ValidateMailSettings(settings), c.Message) << c.Name;
    }
}

TEST(MailSettings, FormsTheSenderTextAndParameterNames)
{
    struct Case
    {
        QString Name;
        QString Expected;
    };
    const Case cases[] = {
        {QStringLiteral("Biuro \"Zielona\" Sp."),
         QStringLiteral("\"Biuro Zielona Sp.\" <biuro@firma.pl>")},
        {QStringLiteral("   "), QStringLiteral("biuro@firma.pl")},
        {QStringLiteral("\"\""), QStringLiteral("biuro@firma.pl")},
        {QString(), QStringLiteral("biuro@firma.pl")},
    };
    for (const Case &c : cases) {
        TMailSettings settings = ValidSettings();
        settings.FromAddress = QStringLiteral(" biuro@firma.pl ");
        settings.FromName = c.Name;
        EXPECT_EQ(MailFromHeader(settings), c.Expected) << c.Name.toStdString();
    }
    EXPECT_EQ(MailParameterName(0, QStringLiteral("serwer")), QStringLiteral("poczta.0.serwer"));
    EXPECT_EQ(MailParameterName(12, QStringLiteral("haslo")), QStringLiteral("poczta.12.haslo"));
    EXPECT_EQ(JoinMailAddresses(QStringLiteral(" a@b.pl , c@d.pl;")),
              QStringLiteral("a@b.pl; c@d.pl"));
}

TEST(MailSettings, StoresThePasswordEncryptedAndReportsADamagedOne)
{
    const QString stored = EncryptMailPassword(QStringLiteral("Hasło 1"));
    EXPECT_THAT(stored, testing::Not(Includes(QStringLiteral("Hasło"))));
    EXPECT_NE(stored, EncryptMailPassword(QStringLiteral("Hasło 1")));
    EXPECT_TRUE(TFileEncryption::IsEncrypted(QByteArray::fromBase64(stored.toLatin1())));
    EXPECT_EQ(DecryptMailPassword(QStringLiteral("  ") + stored + QStringLiteral(" ")),
              QStringLiteral("Hasło 1"));
    EXPECT_EQ(EncryptMailPassword(QString()), QString());
    EXPECT_EQ(DecryptMailPassword(QStringLiteral("  ")), QString());

    const QString damaged = QStringLiteral(
        "Nie można odczytać zapisanego hasła poczty (dane uszkodzone) - wpisz hasło ponownie w ustawieniach poczty. ");
    EXPECT_EQ(MessageOf([] { DecryptMailPassword(QStringLiteral("to nie*Base64")); }),
              damaged + QStringLiteral("Zapisane hasło nie jest tekstem Base64."));
    QByteArray container = QByteArray::fromBase64(stored.toLatin1());
    container[container.size() - 1] = static_cast<char>(container[container.size() - 1] ^ 1);
    EXPECT_EQ(
        MessageOf([&] { DecryptMailPassword(QString::fromLatin1(container.toBase64())); }),
        damaged
            + QStringLiteral(
                "Nie można odszyfrować danych: plik jest uszkodzony, został zmodyfikowany lub klucz jest nieprawidłowy."));
    EXPECT_EQ(MessageOf([] { DecryptMailPassword(QStringLiteral("YWJj")); }),
              damaged + QStringLiteral("Dane nie są zaszyfrowane lub mają nieprawidłowy format."));
}

TEST(MailSettings, RefusesAMessageBeforeAnythingIsSent)
{
    TTestFolder folder;
    struct Case
    {
        const char *Name;
        std::function<void(TMailSettings &, TMailMessage &)> Change;
        QString Message;
    };
    const QString badTo = QStringLiteral("Podaj prawidłowy adres e-mail odbiorcy.");
    const QString badCc = QStringLiteral("Nieprawidłowy adres kopii wiadomości.");
    const Case cases[] = {
        {"invalid account", [](TMailSettings &S, TMailMessage &) { S.Port = 0; },
         QStringLiteral("Podaj port serwera SMTP (zwykle 465 albo 587).")},
        {"no recipient",
         [](TMailSettings &, TMailMessage &M) { M.ToAddress = QStringLiteral(" ; "); }, badTo},
        {"one bad recipient",
         [](TMailSettings &, TMailMessage &M) { M.ToAddress = QStringLiteral("a@b.pl, c@d"); },
         badTo},
        {"line break in recipient",
         [](TMailSettings &, TMailMessage &M) {
             M.ToAddress = QStringLiteral("a@b.pl\r\nBcc: x@y.pl");
         },
         badTo},
        {"tab in recipient",
         [](TMailSettings &, TMailMessage &M) { M.ToAddress = QStringLiteral("a\t@b.pl"); }, badTo},
        {"bracket in recipient",
         [](TMailSettings &, TMailMessage &M) { M.ToAddress = QStringLiteral("a>@b.pl"); }, badTo},
        {"bad copy",
         [](TMailSettings &, TMailMessage &M) { M.CcAddress = QStringLiteral("kopia"); }, badCc},
        {"line break in copy",
         [](TMailSettings &, TMailMessage &M) {
             M.CcAddress = QStringLiteral("c@d.pl\nRCPT TO:<x@y.pl>");
         },
         badCc},
        {"line break in subject",
         [](TMailSettings &, TMailMessage &M) {
             M.Subject = QStringLiteral("Temat\r\nBcc: x@y.pl");
         },
         QStringLiteral("Temat wiadomości nie może zawierać znaków sterujących.")},
        {"line break in sender name",
         [](TMailSettings &S, TMailMessage &) {
             S.FromName = QStringLiteral("Biuro\nBcc: x@y.pl");
         },
         QStringLiteral("Nazwa nadawcy nie może zawierać znaków sterujących.")},
        {"tab in sender",
         [](TMailSettings &S, TMailMessage &) {
             S.FromAddress = QStringLiteral("bi\turo@firma.pl");
         },
         QStringLiteral("Podaj prawidłowy adres e-mail nadawcy (skrzynka firmy).")},
        {"line break in server",
         [](TMailSettings &S, TMailMessage &) { S.Host = QStringLiteral("smtp.firma.pl\r\nx"); },
         QStringLiteral(
             "Nieprawidłowa nazwa serwera SMTP - wpisz samą nazwę, np. smtp.twojafirma.pl.")},
        {"missing attachment",
         [&](TMailSettings &, TMailMessage &M) {
             M.Attachments = {folder.FilePath(QStringLiteral("brak1.pdf")),
                              folder.FilePath(QStringLiteral("brak2.pdf"))};
         },
         QStringLiteral("Brak pliku załącznika: ") + folder.FilePath(QStringLiteral("brak1.pdf"))},
    };
    for (const Case &c : cases) {
        TMailSettings settings = ValidSettings();
        TMailMessage message = SimpleMessage();
        c.Change(settings, message);
        EXPECT_EQ(MessageOf([&] { TSmtpMailSender::BuildMessage(settings, message); }), c.Message)
            << c.Name;
        TSmtpMailSender sender;
        EXPECT_EQ(MessageOf([&] { sender.Send(settings, message); }), c.Message) << c.Name;
    }
}

TEST(MailSettings, TheSslBoxChoosesTheEncryption)
{
    struct Case
    {
        int Port;
        bool UseSsl;
        QString Url;
        bool Implicit;
        bool StartTls;
    };
    const Case cases[] = {
        {465, true, QStringLiteral("smtps://smtp.firma.pl:465"), true, false},
        {465, false, QStringLiteral("smtp://smtp.firma.pl:465"), false, false},
        {587, true, QStringLiteral("smtp://smtp.firma.pl:587"), false, true},
        {587, false, QStringLiteral("smtp://smtp.firma.pl:587"), false, false},
        {25, false, QStringLiteral("smtp://smtp.firma.pl:25"), false, false},
    };
    for (const Case &c : cases) {
        TMailSettings settings = ValidSettings();
        settings.Port = c.Port;
        settings.UseSsl = c.UseSsl;
        const TPreparedMail mail = TSmtpMailSender::BuildMessage(settings, SimpleMessage());
        EXPECT_EQ(mail.Url, c.Url);
        EXPECT_EQ(mail.ImplicitTls, c.Implicit) << c.Port << c.UseSsl;
        EXPECT_EQ(mail.RequireStartTls, c.StartTls) << c.Port << c.UseSsl;
    }
}

class MailSettingsStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TDbMigrator &migrator = TDbMigrator::Global();
        if (!migrator.HasModule(QStringLiteral("Log")))
            RegisterLogMigrations(migrator);
        if (!migrator.HasModule(QStringLiteral("ParametryProgramu")))
            RegisterProgramParameterMigrations(migrator);
        QString error;
        ASSERT_TRUE(migrator.Migrate(&FDb.Connection(), error)) << error.toStdString();
        FParameters = std::make_unique<TProgramParameters>(&FDb.Connection());
    }

    QStringList Names() { return FParameters->Names(QStringLiteral("poczta.")); }

    TTestEnvironment FEnvironment;
    TTestSqliteDatabase FDb;
    std::unique_ptr<TProgramParameters> FParameters;
};

TEST_F(MailSettingsStore, AnAccountWithOnlyItsServerTakesTheDefaults)
{
    FParameters->SetString(QStringLiteral("poczta.0.serwer"), QStringLiteral("smtp.firma.pl"));
    QString error = QStringLiteral("stary");
    const TMailSettings settings = TMailSettingsStore::Load(FParameters.get(), 0, error);
    EXPECT_EQ(settings.Host, QStringLiteral("smtp.firma.pl"));
    EXPECT_EQ(settings.Port, 465);
    EXPECT_TRUE(settings.UseSsl);
    EXPECT_TRUE(settings.CopyToSelf);
    EXPECT_FALSE(settings.SavedByAdmin);
    EXPECT_TRUE(error.isEmpty());

    const TMailSettings none = TMailSettingsStore::Load(nullptr, 0, error);
    EXPECT_EQ(none.Port, 0);
    EXPECT_FALSE(none.UseSsl);
}

TEST_F(MailSettingsStore, SavesAnAccountAndReadsItBack)
{
    TMailSettings settings = ValidSettings();
    settings.Host = QStringLiteral(" smtp.firma.pl ");
    settings.UserName = QStringLiteral(" biuro ");
    settings.Password = QStringLiteral(" tajne hasło ");
    settings.FromName = QStringLiteral("Biuro Łąka");
    settings.CopyToSelf = false;
    settings.SavedByAdmin = true;
    TMailSettingsStore::Save(FParameters.get(), 3, settings);

    EXPECT_EQ(FParameters->GetString(QStringLiteral("poczta.3.serwer")),
              QStringLiteral("smtp.firma.pl"));
    EXPECT_EQ(FParameters->GetString(QStringLiteral("poczta.3.ssl")), QStringLiteral("1"));
    EXPECT_EQ(FParameters->GetString(QStringLiteral("poczta.3.kopia")), QStringLiteral("0"));
    const QString stored = FParameters->GetString(QStringLiteral("poczta.3.haslo"));
    EXPECT_THAT(stored, testing::Not(Includes(QStringLiteral("tajne"))));
    EXPECT_THAT(FDb.LogText(), testing::Not(Includes(QStringLiteral("tajne"))));

    QString error;
    const TMailSettings loaded = TMailSettingsStore::Load(FParameters.get(), 3, error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(loaded.Host, QStringLiteral("smtp.firma.pl"));
    EXPECT_EQ(loaded.Port, 587);
    EXPECT_EQ(loaded.UserName, QStringLiteral("biuro"));
    EXPECT_EQ(loaded.Password, QStringLiteral(" tajne hasło "));
    EXPECT_EQ(loaded.FromName, QStringLiteral("Biuro Łąka"));
    EXPECT_FALSE(loaded.CopyToSelf);
    EXPECT_TRUE(loaded.SavedByAdmin);

    // Values that become empty are deleted, not stored empty.
    settings.UserName.clear();
    settings.Password.clear();
    settings.FromName = QStringLiteral("  ");
    TMailSettingsStore::Save(FParameters.get(), 3, settings);
    EXPECT_FALSE(FParameters->Exists(QStringLiteral("poczta.3.uzytkownik")));
    EXPECT_FALSE(FParameters->Exists(QStringLiteral("poczta.3.haslo")));
    EXPECT_FALSE(FParameters->Exists(QStringLiteral("poczta.3.nadawca_nazwa")));
    EXPECT_EQ(Names().size(), 6);
}

TEST_F(MailSettingsStore, SaveChecksTheAccountAndWritesAllOrNothing)
{
    TMailSettings settings = ValidSettings();
    settings.Password = QStringLiteral("stare");
    settings.UserName = QStringLiteral("biuro");
    TMailSettingsStore::Save(FParameters.get(), 0, settings);
    const QStringList before = Names();

    TMailSettings invalid = settings;
    invalid.Port = 70000;
    EXPECT_EQ(MessageOf([&] { TMailSettingsStore::Save(FParameters.get(), 0, invalid); }),
              QStringLiteral("Podaj port serwera SMTP (zwykle 465 albo 587)."));
    EXPECT_EQ(MessageOf([&] { TMailSettingsStore::Save(nullptr, 0, settings); }),
              QStringLiteral("Parametry programu: brak połączenia z bazą danych."));

    // The sender's name is written after the server and the password: a value too long for
    // the table must not leave the new server with the old sender behind.
    TMailSettings tooLong = settings;
    tooLong.Host = QStringLiteral("smtp.inna.pl");
    tooLong.Password = QStringLiteral("nowe");
    tooLong.FromName = QString(5000, QLatin1Char('x'));
    EXPECT_FALSE(
        MessageOf([&] { TMailSettingsStore::Save(FParameters.get(), 0, tooLong); }).isEmpty());
    QString error;
    const TMailSettings kept = TMailSettingsStore::Load(FParameters.get(), 0, error);
    EXPECT_EQ(kept.Host, QStringLiteral("smtp.firma.pl"));
    EXPECT_EQ(kept.Password, QStringLiteral("stare"));
    EXPECT_EQ(Names(), before);

    TMailSettings off;
    off.Port = -1; // an account switched off is not checked
    TMailSettingsStore::Save(FParameters.get(), 0, off);
    EXPECT_TRUE(Names().isEmpty());
}

TEST_F(MailSettingsStore, ListsTheAccountsThatHaveAServer)
{
    for (const char *name :
         {"poczta.10.serwer", "poczta.0.serwer", "poczta.2.serwer", "poczta.2.port",
          "poczta.x.serwer", "poczta.-1.serwer", "poczta.7.SERWER", "poczta.8.serwer2"})
        FParameters->SetString(QString::fromLatin1(name), QStringLiteral("s"));
    EXPECT_EQ(TMailSettingsStore::AccountIds(FParameters.get()), QList<int>({0, 2, 10}));
    EXPECT_TRUE(TMailSettingsStore::AccountIds(nullptr).isEmpty());
}

TEST_F(MailSettingsStore, FindsTheResetAccountSavedByAnAdministrator)
{
    const QString noAccount = QStringLiteral(
        "Poczta e-mail nie jest ustawiona - nie można wysłać kodu. Poproś administratora o nowe hasło (administrator ustawia konto e-mail programu w parametrach programu - zakładka „Poczta e-mail” - albo pocztę firmy).");
    const QString notAdmin = QStringLiteral(
        "Ustawienia poczty e-mail zapisał użytkownik bez uprawnień administratora - kody resetu hasła wysyła tylko poczta zapisana przez administratora. Poproś administratora o nowe hasło albo o ponowne zapisanie ustawień poczty.");
    TMailSettings settings;
    QString message;
    EXPECT_FALSE(TMailSettingsStore::FindResetAccount(FParameters.get(), {}, settings, message));
    EXPECT_EQ(message, noAccount);

    TMailSettings own = ValidSettings();
    TMailSettingsStore::Save(FParameters.get(), 0, own);
    TMailSettings company = ValidSettings();
    company.FromAddress = QStringLiteral("firma5@firma.pl");
    company.SavedByAdmin = true;
    TMailSettingsStore::Save(FParameters.get(), 5, company);

    EXPECT_TRUE(TMailSettingsStore::FindResetAccount(
        FParameters.get(), [](int AId) { return AId == 5; }, settings, message));
    EXPECT_EQ(settings.FromAddress, QStringLiteral("firma5@firma.pl"));
    EXPECT_TRUE(message.isEmpty());
    EXPECT_FALSE(TMailSettingsStore::FindResetAccount(
        FParameters.get(), [](int) { return false; }, settings, message));
    EXPECT_EQ(message, notAdmin);
    EXPECT_TRUE(settings.Host.isEmpty());

    // A damaged password makes the account unusable, and its reason is what the user sees.
    FParameters->SetString(QStringLiteral("poczta.5.haslo"), QStringLiteral("!!!"));
    EXPECT_FALSE(TMailSettingsStore::FindResetAccount(FParameters.get(), {}, settings, message));
    EXPECT_EQ(
        message,
        QStringLiteral(
            "Nie można odczytać zapisanego hasła poczty (dane uszkodzone) - wpisz hasło ponownie w ustawieniach poczty. Zapisane hasło nie jest tekstem Base64."));
    QString error;
    const TMailSettings loaded = TMailSettingsStore::Load(FParameters.get(), 5, error);
    EXPECT_EQ(loaded.Host, QStringLiteral("smtp.firma.pl"));
    EXPECT_TRUE(loaded.Password.isEmpty());
    EXPECT_EQ(error, message);
}

// Sending to the test's own SMTP server.
class MailSending : public ::testing::Test
{
protected:
    void TearDown() override
    {
        TSmtpMailSender::SetCaFileForTests(QString());
        TSmtpMailSender::SetImplicitTlsPortForTests(0);
        TSmtpMailSender::SetTimeoutForTests(0);
    }

    std::unique_ptr<TTestSmtpServer> StartServer(TTestSmtpServer::TMode AMode,
                                                 const QString &AUser = QString(),
                                                 const QString &APassword = QString())
    {
        auto server = std::make_unique<TTestSmtpServer>(
            TTestSmtpServer::TOptions{AMode, &FCertificate, AUser, APassword, {}, {}});
        EXPECT_TRUE(server->IsRunning()) << server->Error().toStdString();
        return server;
    }

    TMailSettings SettingsFor(const TTestSmtpServer &AServer, bool AUseSsl) const
    {
        TMailSettings settings;
        settings.Host = QStringLiteral("127.0.0.1");
        settings.Port = AServer.Port();
        settings.UseSsl = AUseSsl;
        settings.FromAddress = QStringLiteral("biuro@firma.pl");
        return settings;
    }

    void SetUp() override
    {
        ASSERT_TRUE(FCertificate.IsValid()) << FCertificate.Error().toStdString();
    }

    TTestCertificate FCertificate;
};

// A message with everything that must survive the way to the server: several recipients, a
// copy, a blind copy to the sender, Polish text in the sender's name, the subject and the body,
// and a line that begins with a dot.
TMailMessage FullMessage()
{
    TMailMessage message;
    message.ToAddress = QStringLiteral("anna@firma.pl, Piotr@firma.pl;");
    message.CcAddress = QStringLiteral("kadry@firma.pl");
    message.Subject = QStringLiteral(
        "Kod do ustawienia nowego hasła - Kolvarina przychodów, bardzo długi temat wiadomości z polskimi znakami ąćęłńóśźż");
    message.Body = QStringLiteral("Dzień dobry,\n\n.kropka na początku wiersza\r\nkoniec");
    return message;
}

void ExpectFullMessage(const TReceivedMail &AMail, const char *ACase)
{
    EXPECT_EQ(AMail.MailFrom, QStringLiteral("biuro@firma.pl")) << ACase;
    EXPECT_EQ(AMail.Recipients,
              QStringList({QStringLiteral("anna@firma.pl"), QStringLiteral("Piotr@firma.pl"),
                           QStringLiteral("kadry@firma.pl"), QStringLiteral("biuro@firma.pl")}))
        << ACase;
    EXPECT_TRUE(AMail.Defects.isEmpty())
        << ACase << ": " << AMail.Defects.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(AMail.Headers.value(QStringLiteral("Subject")), FullMessage().Subject) << ACase;
    EXPECT_EQ(AMail.Headers.value(QStringLiteral("From")),
              QStringLiteral("Biuro Rachunkowe Żółć <biuro@firma.pl>"))
        << ACase;
    EXPECT_EQ(AMail.Headers.value(QStringLiteral("To")),
              QStringLiteral("anna@firma.pl, Piotr@firma.pl"))
        << ACase;
    EXPECT_EQ(AMail.Headers.value(QStringLiteral("Cc")), QStringLiteral("kadry@firma.pl")) << ACase;
    EXPECT_THAT(AMail.Headers, testing::Not(Includes(QStringLiteral("Bcc")))) << ACase;
    EXPECT_TRUE(
        AMail.Headers.value(QStringLiteral("Message-ID")).endsWith(QStringLiteral("@firma.pl>")))
        << ACase;
    EXPECT_THAT(AMail.Headers, Includes(QStringLiteral("Date"))) << ACase;
    EXPECT_EQ(AMail.Body,
              QStringLiteral("Dzień dobry,\r\n\r\n.kropka na początku wiersza\r\nkoniec"))
        << ACase;
    // The Polish subject travels as encoded words, and no line of the message is too long.
    EXPECT_THAT(AMail.Data, Includes("Subject: =?UTF-8?B?")) << ACase;
    for (const QByteArray &line : AMail.Data.split('\n'))
        EXPECT_LE(line.size(), 78) << ACase << ": " << line.constData();
}

TEST_F(MailSending, DeliversEnvelopeHeadersAndBodyWithoutALogin)
{
    TSmtpMailSender::SetCaFileForTests(FCertificate.CertificateFile());
    const auto server = StartServer(TTestSmtpServer::TMode::StartTls);
    TMailSettings settings = SettingsFor(*server, true);
    settings.FromName = QStringLiteral("Biuro \"Rachunkowe\" Żółć");
    settings.CopyToSelf = true;
    TSmtpMailSender().Send(settings, FullMessage());

    const QList<TReceivedMail> messages = server->Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().Tls);
    ExpectFullMessage(messages.first(), "no login");
}

TEST_F(MailSending, SendsAttachmentsWithTheirNames)
{
    TTestFolder folder;
    const QString path = folder.FilePath(QStringLiteral("Zestawienie roczne 2024 – łąka.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray bytes =
        QByteArray("%PDF-1.4\n") + QByteArray(3000, '\x01') + QByteArray("\r\n.\r\n");
    file.write(bytes);
    file.close();

    TSmtpMailSender::SetCaFileForTests(FCertificate.CertificateFile());
    const auto server = StartServer(TTestSmtpServer::TMode::StartTls);
    TMailMessage message = SimpleMessage();
    message.Attachments = {path};
    TSmtpMailSender().Send(SettingsFor(*server, true), message);
    const QList<TReceivedMail> messages = server->Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().Body, QStringLiteral("Treść"));
    ASSERT_EQ(messages.first().Attachments.size(), 1);
    EXPECT_EQ(messages.first().Attachments.first().first,
              QStringLiteral("Zestawienie roczne 2024 – łąka.pdf"));
    EXPECT_EQ(messages.first().Attachments.first().second, bytes);
}

TEST_F(MailSending, EncryptsExactlyWhenTheAccountSaysSo)
{
    TSmtpMailSender::SetCaFileForTests(FCertificate.CertificateFile());
    struct Case
    {
        const char *Name;
        TTestSmtpServer::TMode Mode;
        bool UseSsl;
        bool TlsPort;
        bool Encrypted;
    };
    const Case cases[] = {
        {"STARTTLS required", TTestSmtpServer::TMode::StartTls, true, false, true},
        {"STARTTLS offered, SSL off", TTestSmtpServer::TMode::StartTls, false, false, false},
        {"TLS port", TTestSmtpServer::TMode::Tls, true, true, true},
        {"plain server, SSL off", TTestSmtpServer::TMode::Plain, false, false, false},
    };
    for (const Case &c : cases) {
        const auto server =
            StartServer(c.Mode, QStringLiteral("biuro"), QStringLiteral("hasło ąę"));
        TSmtpMailSender::SetImplicitTlsPortForTests(c.TlsPort ? server->Port() : 0);
        TMailSettings settings = SettingsFor(*server, c.UseSsl);
        settings.UserName = QStringLiteral("biuro");
        settings.Password = QStringLiteral("hasło ąę");
        settings.FromName = QStringLiteral("Biuro \"Rachunkowe\" Żółć");
        settings.CopyToSelf = true;
        TSmtpMailSender().Send(settings, FullMessage());
        const QList<TReceivedMail> messages = server->Messages();
        ASSERT_EQ(messages.size(), 1) << c.Name;
        EXPECT_EQ(messages.first().Tls, c.Encrypted) << c.Name;
        EXPECT_EQ(messages.first().Login, QStringLiteral("biuro")) << c.Name;
        ExpectFullMessage(messages.first(), c.Name);
    }
}

// Each failure the library reports reads as a Polish sentence; the library's own text follows
// only as the details.
TEST_F(MailSending, ReportsAFailedSessionInPolishAndSendsNothing)
{
    TSmtpMailSender::SetTimeoutForTests(2);
    const QString checkSettings = QStringLiteral(
        " Sprawdź ustawienia poczty (serwer, port, szyfrowanie, użytkownik i hasło).");
    struct Case
    {
        const char *Name;
        TTestSmtpServer::TMode Mode;
        bool UseSsl;
        bool TrustTheCertificate;
        QString Password;
        QString RefusedSender;
        QString RefusedRecipient;
        QString Text;
    };
    const Case cases[] = {
        // The test's certificate is no authority of the system: verification stays on.
        {"untrusted certificate",
         TTestSmtpServer::TMode::StartTls,
         true,
         false,
         QStringLiteral("tajne"),
         {},
         {},
         QStringLiteral(
             "Nie udało się wysłać wiadomości: serwer poczty przedstawił certyfikat, któremu program nie ufa (nie wystawiony dla tego serwera, wygasły albo podpisany samodzielnie) - połączenie przerwano, nic nie wysłano.")},
        {"wrong password",
         TTestSmtpServer::TMode::StartTls,
         true,
         true,
         QStringLiteral("złe"),
         {},
         {},
         QStringLiteral(
             "Nie udało się wysłać wiadomości: serwer poczty odrzucił logowanie - sprawdź użytkownika i hasło.")},
        {"refused sender",
         TTestSmtpServer::TMode::StartTls,
         true,
         true,
         QStringLiteral("tajne"),
         QStringLiteral("biuro@firma.pl"),
         {},
         QStringLiteral(
             "Nie udało się wysłać wiadomości: serwer poczty odrzucił adres nadawcy - sprawdź adres nadawcy (zwykle musi to być adres skrzynki, do której program się loguje).")},
        {"refused recipient",
         TTestSmtpServer::TMode::StartTls,
         true,
         true,
         QStringLiteral("tajne"),
         {},
         QStringLiteral("anna@firma.pl"),
         QStringLiteral(
             "Nie udało się wysłać wiadomości: serwer poczty odrzucił adres odbiorcy - sprawdź adres odbiorcy.")},
        {"no answer",
         TTestSmtpServer::TMode::Silent,
         true,
         true,
         QStringLiteral("tajne"),
         {},
         {},
         QStringLiteral(
             "Nie udało się wysłać wiadomości: serwer poczty nie odpowiedział w ciągu 2 s - sprawdź serwer i port albo spróbuj później.")},
        // A server without TLS never sees the password or the message while the box is ticked.
        {"no STARTTLS",
         TTestSmtpServer::TMode::Plain,
         true,
         true,
         QStringLiteral("tajne"),
         {},
         {},
         QStringLiteral(
             "Nie udało się wysłać wiadomości: serwer poczty nie zgodził się na szyfrowane połączenie (STARTTLS), a przy zaznaczonym „Połączenie szyfrowane (SSL/TLS)” program nie wysyła hasła ani wiadomości bez szyfrowania.")},
    };
    for (const Case &c : cases) {
        TSmtpMailSender::SetCaFileForTests(c.TrustTheCertificate ? FCertificate.CertificateFile()
                                                                 : QString());
        TTestSmtpServer server(TTestSmtpServer::TOptions{
            c.Mode, &FCertificate, QStringLiteral("biuro"), QStringLiteral("tajne"),
            c.RefusedSender, c.RefusedRecipient});
        ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
        TMailSettings settings = SettingsFor(server, c.UseSsl);
        settings.UserName = QStringLiteral("biuro");
        settings.Password = c.Password;
        const QString message =
            MessageOf([&] { TSmtpMailSender().Send(settings, SimpleMessage()); });
        const qsizetype details = message.indexOf(QStringLiteral(" Szczegóły: "));
        EXPECT_EQ(message.left(details), c.Text) << c.Name << ": " << message.toStdString();
        EXPECT_GT(details, 0) << c.Name;
        EXPECT_TRUE(message.endsWith(QLatin1Char('.'))) << c.Name;
        EXPECT_THAT(message, testing::Not(Includes(c.Password))) << c.Name;
        EXPECT_TRUE(server.Messages().isEmpty()) << c.Name;
    }

    TMailSettings closed = ValidSettings();
    closed.Host = QStringLiteral("127.0.0.1");
    closed.Port = 1;
    closed.UseSsl = false;
    const QString message = MessageOf([&] { TSmtpMailSender().Send(closed, SimpleMessage()); });
    EXPECT_EQ(message.left(message.indexOf(QStringLiteral(" Szczegóły: "))),
              QStringLiteral("Nie udało się wysłać wiadomości: nie można połączyć się z serwerem "
                             "poczty 127.0.0.1 na porcie 1 - sprawdź nazwę serwera, port i "
                             "połączenie z siecią."));
    EXPECT_FALSE(message.contains(checkSettings));
}

} // namespace
