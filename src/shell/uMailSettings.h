#pragma once

#include <framework/uAppError.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TProgramParameters;

// Failures of mail accounts and messages; the message is shown to the user unchanged.
class EMailError : public EAppError
{
public:
    using EAppError::EAppError;
};

// One mail account. The password is plain text in memory only; it is stored encrypted.
struct TMailSettings
{
    QString Host;
    int Port = 0;
    bool UseSsl = false;
    QString UserName;
    QString Password;
    QString FromAddress;
    QString FromName;
    bool CopyToSelf = false;
    bool SavedByAdmin = false;
};

// One plain-text message; address lists separate their addresses by ";" or ",".
struct TMailMessage
{
    QString ToAddress;
    QString CcAddress;
    QString Subject;
    QString Body;
    QStringList Attachments;
};

class IMailSender
{
public:
    virtual ~IMailSender() = default;
    // Raises EMailError with the text to show when the message cannot be sent.
    virtual void Send(const TMailSettings &ASettings, const TMailMessage &AMessage) = 0;
};

bool IsValidEmail(const QString &AAddress);
bool IsValidEmailList(const QString &AList);
QStringList SplitMailAddresses(const QString &AList);
QString JoinMailAddresses(const QString &AList);
// The first problem of an account; empty when it can send.
QString ValidateMailSettings(const TMailSettings &ASettings);
bool IsMailConfigured(const TMailSettings &ASettings);
// The sender as people read it: "Name" <address>, or the bare address without a name.
QString MailFromHeader(const TMailSettings &ASettings);
QString MailParameterName(int AAccount, const QString &AValueName);
// The stored form of a mail password: Base64 of the program's encrypted container.
QString EncryptMailPassword(const QString &APassword);
// Raises EMailError for a stored value that cannot be read back.
QString DecryptMailPassword(const QString &AStored);

// Replaces the sender of NewMailSender when set (nothing in the program sets it).
using TMailSenderFactory = std::function<std::unique_ptr<IMailSender>()>;
inline TMailSenderFactory MailSenderFactory;
std::unique_ptr<IMailSender> NewMailSender();

// A message ready for the SMTP session: the envelope and the bytes of the message itself.
struct TPreparedMail
{
    QString Url;
    // TLS from the first byte.
    bool ImplicitTls = false;
    // A plain session that must turn to TLS with STARTTLS before the login and the message.
    bool RequireStartTls = false;
    QString UserName;
    QString Password;
    QString EnvelopeFrom;
    QStringList Recipients;
    QByteArray Data;
};

// Sends through SMTP with the system's libcurl. The account's SSL setting decides: set, TLS
// from the first byte on port 465 and STARTTLS required on every other port, so a server that
// offers no TLS is refused rather than given the password in the clear; not set, no TLS is
// asked for. A certificate, when one is offered, is always verified. Every failure the library
// reports becomes a Polish sentence, its own text following as the details.
class TSmtpMailSender : public IMailSender
{
public:
    static constexpr int ImplicitTlsPort = 465;
    static constexpr int ConnectTimeoutSeconds = 30;

    // Checks the account and the message and writes the message; nothing is sent. Every
    // problem raises EMailError before a connection is made.
    static TPreparedMail BuildMessage(const TMailSettings &ASettings, const TMailMessage &AMessage);
    void Send(const TMailSettings &ASettings, const TMailMessage &AMessage) override;

    // Test seams: the certificates to trust instead of the system's, the port that counts
    // as the TLS port (tests cannot listen on 465) and the seconds of silence after which a
    // session ends. Empty and 0 restore the defaults.
    static void SetCaFileForTests(const QString &AFileName);
    static void SetImplicitTlsPortForTests(int APort);
    static void SetTimeoutForTests(int ASeconds);
};

// Chooses whether an account of a company may send a reset code.
using TMailCompanyFilter = std::function<bool(int ACompanyId)>;

// The mail accounts in the program parameters: "poczta." + account + "." + value. Account 0
// is the program's own; a positive account is the id of a company.
class TMailSettingsStore
{
public:
    // Without parameters the cleared record. A stored password that cannot be read leaves
    // the password empty and its reason in AError; database errors pass.
    static TMailSettings Load(TProgramParameters *AParameters, int AAccount, QString &AError);
    // Writes every value of the account in one transaction; an empty host deletes the
    // account without checking the rest.
    static void Save(TProgramParameters *AParameters, int AAccount, const TMailSettings &ASettings);
    static QList<int> AccountIds(TProgramParameters *AParameters);
    // The first configured account saved by an administrator: account 0, then the accounts
    // that AFilter admits; otherwise False and why.
    static bool FindResetAccount(TProgramParameters *AParameters, const TMailCompanyFilter &AFilter,
                                 TMailSettings &ASettings, QString &AMessage);
};
