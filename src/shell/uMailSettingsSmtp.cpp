/*
 * Turns mail settings and a message into complete MIME text with an SMTP envelope and delivers it
 * through libcurl. BuildMessage does all the checking and assembling without touching the network;
 * Send calls it first, copies the result into a curl handle, runs the session and turns a failure
 * into a Polish sentence inside an EMailError. Everything that goes out passes through the text
 * helpers, which encode, fold and wrap it so that lines stay short and end in CRLF. The three test
 * overrides (CA file, timeout, TLS port) are process-wide and share one mutex.
 */
#include "uMailSettings.h"

#include <framework/uDateUtils.h>
#include <framework/uFileEncryption.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {

// A line holding encoded words may be 76 characters long, the header's name included: 36 bytes
// make 48 characters of Base64 and a word of 60, which leaves room for "Subject: ".
constexpr int EncodedWordBytes = 36;
// 76 characters of Base64 carry 57 bytes, because 4 characters stand for 3 bytes.
constexpr int Base64LineLength = 76;
// Lines of a message must stay below 1000 characters; a longer header text is encoded and
// folded instead.
constexpr int LongHeaderText = 900;

// Guards the three override values below. The mutex is not recursive, so a function holding it
// must not call another one that takes it; TimeoutSeconds, TlsPort and CaFile therefore read the
// raw values directly.
QMutex &SeamLock()
{
    static QMutex lock;
    return lock;
}

// Callers must hold SeamLock, because this returns a reference to shared state. An empty value
// means no override.
QString &CaFileForTests()
{
    static QString file;
    return file;
}

int &ImplicitTlsPortForTests()
{
    static int port = 0;
    return port;
}

int &TimeoutForTests()
{
    static int seconds = 0;
    return seconds;
}

// Zero or a negative override falls back to the class constant. The value is returned by copy, so
// the lock can be released before the caller uses it.
int TimeoutSeconds()
{
    QMutexLocker lock(&SeamLock());
    return TimeoutForTests() > 0 ? TimeoutForTests() : TSmtpMailSender::ConnectTimeoutSeconds;
}

// BuildMessage uses this to choose between the two kinds of encryption, and FailureText uses it to
// spot a plain session on the TLS port, so an override affects both in the same way.
int TlsPort()
{
    QMutexLocker lock(&SeamLock());
    return ImplicitTlsPortForTests() > 0 ? ImplicitTlsPortForTests()
                                         : TSmtpMailSender::ImplicitTlsPort;
}

QString CaFile()
{
    QMutexLocker lock(&SeamLock());
    return CaFileForTests();
}

const QString CrLf = QStringLiteral("\r\n");

// Printable ASCII is 0x20 to 0x7E. CR, LF and tabs fall outside it, so text accepted here cannot
// break a header line. An empty text counts as plain.
bool IsPlainHeaderText(const QString &AText)
{
    if (AText.size() > LongHeaderText)
        return false;
    // The comparison is on UTF-16 units; both halves of a surrogate pair lie far above 0x7E, so
    // one is enough to reject the text.
    for (const QChar c : AText) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

// RFC 2047 encoded words of UTF-8 text, cut between characters and folded onto new lines.
QString EncodedWords(const QString &AText)
{
    QStringList words;
    QByteArray word;
    // Closes the current word, if it has any bytes, and starts an empty one. The check keeps an
    // empty text from producing an empty encoded word.
    const auto flush = [&] {
        if (!word.isEmpty())
            words << QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(word.toBase64())
                         + QStringLiteral("?=");
        word.clear();
    };
    // Walks the text by whole characters, so that the bytes of one character never land in two
    // words; a reader decodes each word separately. A surrogate pair counts as one character.
    for (qsizetype i = 0; i < AText.size(); ++i) {
        qsizetype length = 1;
        if (AText.at(i).isHighSurrogate() && i + 1 < AText.size()
            && AText.at(i + 1).isLowSurrogate())
            length = 2;
        const QByteArray bytes = AText.mid(i, length).toUtf8();
        // The word is closed before the character that would overflow it. With 35 bytes collected,
        // a two-byte "ł" would make 37, more than 36, so the word ends at 35 bytes and "ł" opens
        // the next one.
        if (word.size() + bytes.size() > EncodedWordBytes)
            flush();
        word += bytes;
        // Skips the second half of a surrogate pair; the loop itself adds the other 1.
        i += length - 1;
    }
    flush();
    // The space after CRLF marks a continuation of the same header. Readers drop the white space
    // between neighbouring encoded words, so the text joins up without gaps.
    return words.join(CrLf + QLatin1Char(' '));
}

QString HeaderText(const QString &AText)
{
    return IsPlainHeaderText(AText) ? AText : EncodedWords(AText);
}

// Puts a plain name in quotes, so that commas or dots in it are not read as address syntax. Only
// backslashes are escaped: BuildMessage has already removed quotation marks from the name. An
// encoded name must stay outside quotes, or readers would show it undecoded.
QString DisplayName(const QString &AName)
{
    if (!IsPlainHeaderText(AName))
        return EncodedWords(AName);
    QString quoted = AName;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Encodes everything in one go and then cuts the text, so padding can occur at the very end only.
// 100 bytes give 136 characters, that is lines of 76 and 60. The last line ends in CRLF as well,
// which lets a boundary follow directly; empty data gives no line at all.
QByteArray Base64Lines(const QByteArray &AData)
{
    const QByteArray encoded = AData.toBase64();
    QByteArray lines;
    for (qsizetype at = 0; at < encoded.size(); at += Base64LineLength)
        lines += encoded.mid(at, Base64LineLength) + "\r\n";
    return lines;
}

// Brings mixed line ends to CRLF. The pairs must be reduced first: otherwise the CR and the LF of
// one pair would each become a line end. "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
QString WithCrLf(QString AText)
{
    AText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    AText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    AText.replace(QLatin1Char('\n'), CrLf);
    return AText;
}

// The result has twice as many characters as the bytes asked for.
QString RandomHex(int ABytes)
{
    return QString::fromLatin1(TFileEncryption::RandomBytes(ABytes).toHex());
}

// Mail dates need English day and month names whatever the user's language, hence the C locale.
// The zone is built by hand from the offset in minutes: -12600 s gives -210, so 3 hours and 30
// minutes, written "-0330". The sign is taken from the offset and the digits from its absolute
// value, so the minus does not appear twice.
QString DateHeader(const QDateTime &ANow)
{
    const int offset = ANow.offsetFromUtc() / 60;
    const int hours = std::abs(offset) / 60;
    const int minutes = std::abs(offset) % 60;
    return QLocale::c().toString(ANow, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss "))
           + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
           + QStringLiteral("%1%2")
                 .arg(hours, 2, 10, QLatin1Char('0'))
                 .arg(minutes, 2, 10, QLatin1Char('0'));
}

// Drops the folders, so the recipient does not learn where the file lies on this computer.
QString AttachmentName(const QString &APath)
{
    return QFileInfo(APath).fileName();
}

// An address goes into a header and an SMTP command as it is: a control character could
// start a new header or command, and angle brackets end the address early.
bool IsSafeAddress(const QString &AAddress)
{
    return !TStringUtils::HasControlChars(AAddress) && !AAddress.contains(QLatin1Char('<'))
           && !AAddress.contains(QLatin1Char('>'));
}

// Tests the same pieces that BuildMessage later puts into the headers and the envelope, since both
// split the list with SplitMailAddresses.
bool IsSafeAddressList(const QString &AList)
{
    for (const QString &address : SplitMailAddresses(AList)) {
        if (!IsSafeAddress(address))
            return false;
    }
    return true;
}

// Keeps the first spelling of an address and ignores later ones that differ in letter case alone,
// so a person named in both To and Cc, or a sender who also gets a copy, receives one message.
void AddRecipient(QStringList &ARecipients, const QString &AAddress)
{
    for (const QString &known : std::as_const(ARecipients)) {
        if (known.compare(AAddress, Qt::CaseInsensitive) == 0)
            return;
    }
    ARecipients << AAddress;
}

// The global setup of libcurl must run once, before handles are used; call_once makes parallel
// first sends wait for it.
void InitializeCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlDeleter
{
    void operator()(CURL *AHandle) const { curl_easy_cleanup(AHandle); }
};

struct TListDeleter
{
    void operator()(curl_slist *AList) const { curl_slist_free_all(AList); }
};

// The reading position of one transfer. Data is borrowed: the byte array must stay alive and
// unchanged until curl_easy_perform returns.
struct TUpload
{
    const QByteArray *Data = nullptr;
    qsizetype Position = 0;
};

// Called by libcurl until it returns 0, which means the end of the message. Position grows by
// exactly the bytes handed over, so it never passes the size and the remainder cannot be negative.
// With a 65536-byte buffer, a message of 100000 bytes goes out as 65536, then 34464, then 0.
size_t ReadUpload(char *ABuffer, size_t ASize, size_t ACount, void *AUserData)
{
    auto *upload = static_cast<TUpload *>(AUserData);
    const qsizetype left = upload->Data->size() - upload->Position;
    const auto length =
        static_cast<qsizetype>(std::min<size_t>(ASize * ACount, static_cast<size_t>(left)));
    std::memcpy(ABuffer, upload->Data->constData() + upload->Position, static_cast<size_t>(length));
    upload->Position += length;
    return static_cast<size_t>(length);
}

const QString SendFailed = QStringLiteral("Nie udało się wysłać wiadomości: ");
const QString CheckSettings =
    QStringLiteral(" Sprawdź ustawienia poczty (serwer, port, szyfrowanie, użytkownik i hasło).");

// What went wrong, in a sentence the user can act on; the library's own English text follows
// as the details, for whoever helps.
QString FailureText(CURLcode AResult, const QString &AReason, const TPreparedMail &AMail,
                    const QString &AHost, int APort, int ATimeout)
{
    QString sentence;
    // The cases follow the stages of a session: finding the host, connecting, encryption, login,
    // then the mail commands. A code without its own case gets the general sentence with the hint
    // to check the settings.
    switch (AResult) {
    case CURLE_COULDNT_RESOLVE_HOST:
        sentence = Format(QStringLiteral("nie znaleziono serwera poczty %s - sprawdź jego nazwę."),
                          {AHost});
        break;
    case CURLE_COULDNT_CONNECT:
        sentence =
            Format(QStringLiteral("nie można połączyć się z serwerem poczty %s na porcie %d - "
                                  "sprawdź nazwę serwera, port i połączenie z siecią."),
                   {AHost, APort});
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        sentence = QStringLiteral("serwer poczty przedstawił certyfikat, któremu program nie ufa "
                                  "(nie wystawiony dla tego serwera, wygasły albo podpisany "
                                  "samodzielnie) - połączenie przerwano, nic nie wysłano.");
        break;
    case CURLE_SSL_CONNECT_ERROR:
        // The same curl code covers both kinds of encryption. Only with TLS from the first byte is
        // a wrong port a likely cause, so the port is named there alone.
        sentence = AMail.ImplicitTls
                       ? Format(QStringLiteral("nie udało się nawiązać połączenia szyfrowanego "
                                               "(TLS) na porcie %d - sprawdź, czy serwer "
                                               "szyfruje na tym porcie (zwykle 465)."),
                                {APort})
                       : QStringLiteral("nie udało się nawiązać połączenia szyfrowanego "
                                        "(STARTTLS) z serwerem poczty.");
        break;
    case CURLE_USE_SSL_FAILED:
        sentence = QStringLiteral(
            "serwer poczty nie zgodził się na szyfrowane połączenie (STARTTLS), a przy zaznaczonym „Połączenie szyfrowane (SSL/TLS)” program nie wysyła hasła ani wiadomości bez szyfrowania.");
        break;
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
        sentence = QStringLiteral("serwer poczty odrzucił logowanie - sprawdź użytkownika i "
                                  "hasło.");
        break;
    case CURLE_OPERATION_TIMEDOUT:
        sentence = Format(QStringLiteral("serwer poczty nie odpowiedział w ciągu %d s - sprawdź "
                                         "serwer i port albo spróbuj później."),
                          {ATimeout});
        // A server on the TLS port waits for the handshake that a plain session never sends.
        if (!AMail.ImplicitTls && !AMail.RequireStartTls && APort == TlsPort())
            sentence += Format(QStringLiteral(" Na porcie %d serwery szyfrują od pierwszego "
                                              "bajtu: zaznacz „Połączenie szyfrowane (SSL/TLS)”."),
                               {APort});
        break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        // The library names the refused step of the session at the start of its text.
        if (AReason.startsWith(QLatin1String("MAIL failed")))
            sentence = QStringLiteral("serwer poczty odrzucił adres nadawcy - sprawdź adres "
                                      "nadawcy (zwykle musi to być adres skrzynki, do której "
                                      "program się loguje).");
        else if (AReason.startsWith(QLatin1String("RCPT failed")))
            sentence = QStringLiteral("serwer poczty odrzucił adres odbiorcy - sprawdź adres "
                                      "odbiorcy.");
        else
            sentence =
                QStringLiteral("połączenie z serwerem poczty zostało przerwane.") + CheckSettings;
        break;
    default:
        sentence = QStringLiteral("serwer poczty zakończył sesję błędem.") + CheckSettings;
        break;
    }
    // A full stop is added only when the library's text has none, and the details part is left out
    // when that text is empty.
    QString text = SendFailed + sentence;
    const QString details = TStringUtils::Trim(AReason);
    if (!details.isEmpty()) {
        text += QStringLiteral(" Szczegóły: ") + details;
        if (!details.endsWith(QLatin1Char('.')))
            text += QLatin1Char('.');
    }
    return text;
}

// Never returns; callers go on to use the handle, list or file without a further check.
[[noreturn]] void RaisePrepare(const QString &AText)
{
    throw EMailError(QStringLiteral("Nie udało się przygotować wiadomości: ")
                     + TStringUtils::Trim(AText));
}

} // namespace

// All checks come before the first piece of the message is built, so bad input raises EMailError
// with nothing half done. Values are trimmed before they are tested and used, and the control
// character checks matter because the host enters the URL while names and subject enter header
// lines.
TPreparedMail TSmtpMailSender::BuildMessage(const TMailSettings &ASettings,
                                            const TMailMessage &AMessage)
{
    const QString problem = ValidateMailSettings(ASettings);
    if (!problem.isEmpty())
        throw EMailError(problem);
    const QString host = TStringUtils::Trim(ASettings.Host);
    const QString from = TStringUtils::Trim(ASettings.FromAddress);
    const QString fromName = [&] {
        QString name = TStringUtils::Trim(ASettings.FromName);
        // A quotation mark would end the quoted name early, and DisplayName does not escape it.
        name.remove(QLatin1Char('"'));
        return name;
    }();
    if (TStringUtils::HasControlChars(host))
        throw EMailError(QStringLiteral(
            "Nieprawidłowa nazwa serwera SMTP - wpisz samą nazwę, np. smtp.twojafirma.pl."));
    if (!IsSafeAddress(from))
        throw EMailError(QStringLiteral("Podaj prawidłowy adres e-mail nadawcy (skrzynka firmy)."));
    if (TStringUtils::HasControlChars(fromName))
        throw EMailError(QStringLiteral("Nazwa nadawcy nie może zawierać znaków sterujących."));
    if (!IsValidEmailList(AMessage.ToAddress) || !IsSafeAddressList(AMessage.ToAddress))
        throw EMailError(QStringLiteral("Podaj prawidłowy adres e-mail odbiorcy."));
    const bool hasCopy = !TStringUtils::Trim(AMessage.CcAddress).isEmpty();
    if (hasCopy
        && (!IsValidEmailList(AMessage.CcAddress) || !IsSafeAddressList(AMessage.CcAddress)))
        throw EMailError(QStringLiteral("Nieprawidłowy adres kopii wiadomości."));
    if (TStringUtils::HasControlChars(AMessage.Subject))
        throw EMailError(QStringLiteral("Temat wiadomości nie może zawierać znaków sterujących."));
    // Finds a missing file before any attachment is read; opening can still fail later and is
    // handled there.
    for (const QString &path : AMessage.Attachments) {
        if (!QFileInfo(path).isFile())
            throw EMailError(Format(QStringLiteral("Brak pliku załącznika: %s"), {path}));
    }

    TPreparedMail mail;
    // Encryption has three outcomes. If TlsPort returns 465, UseSsl with port 465 encrypts from
    // the first byte, UseSsl with 587 requires STARTTLS, and without UseSsl both flags stay false
    // whatever the port.
    mail.ImplicitTls = ASettings.UseSsl && ASettings.Port == TlsPort();
    mail.RequireStartTls = ASettings.UseSsl && !mail.ImplicitTls;
    // A colon means an IPv6 address, which needs brackets in a URL so that its colons are not
    // taken for the port: "::1" becomes "[::1]".
    const QString urlHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    mail.Url = (mail.ImplicitTls ? QStringLiteral("smtps://") : QStringLiteral("smtp://")) + urlHost
               + QLatin1Char(':') + QString::number(ASettings.Port);
    // Without a user name there is no login, so the password is not carried along.
    mail.UserName = TStringUtils::Trim(ASettings.UserName);
    if (!mail.UserName.isEmpty())
        mail.Password = ASettings.Password;
    mail.EnvelopeFrom = from;
    const QStringList to = SplitMailAddresses(AMessage.ToAddress);
    const QStringList copy = SplitMailAddresses(AMessage.CcAddress);
    for (const QString &address : to + copy)
        AddRecipient(mail.Recipients, address);
    // The copy to the sender is a blind one: an envelope recipient that no header names.
    if (ASettings.CopyToSelf)
        AddRecipient(mail.Recipients, from);

    // The part after "@" serves as the right side of the Message-ID.
    const QString domain = from.mid(from.indexOf(QLatin1Char('@')) + 1);
    QString headers;
    headers += QStringLiteral("Date: ") + DateHeader(TDateUtils::Now()) + CrLf;
    // A named sender is folded before the address, so the encoded name and the address do not
    // share one long line.
    headers += QStringLiteral("From: ")
               + (fromName.isEmpty() ? from
                                     : DisplayName(fromName) + CrLf + QStringLiteral(" <") + from
                                           + QLatin1Char('>'))
               + CrLf;
    // Each address gets its own line; a long recipient list would otherwise run past the line
    // limit.
    headers +=
        QStringLiteral("To: ") + to.join(QStringLiteral(",") + CrLf + QLatin1Char(' ')) + CrLf;
    if (hasCopy)
        headers += QStringLiteral("Cc: ") + copy.join(QStringLiteral(",") + CrLf + QLatin1Char(' '))
                   + CrLf;
    headers += QStringLiteral("Subject: ") + HeaderText(AMessage.Subject) + CrLf;
    headers += QStringLiteral("Message-ID: <") + RandomHex(16) + QLatin1Char('@') + domain
               + QLatin1Char('>') + CrLf;
    headers += QStringLiteral("MIME-Version: 1.0") + CrLf;

    // Base64 makes the body plain ASCII with short lines, so Polish letters and very long
    // paragraphs travel unchanged. The blank line at the end of the part headers separates them
    // from the text; without attachments the same block ends the message headers.
    const QByteArray textPart = "Content-Type: text/plain; charset=utf-8\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\n"
                                + Base64Lines(WithCrLf(AMessage.Body).toUtf8());
    QByteArray data = headers.toUtf8();
    if (AMessage.Attachments.isEmpty()) {
        data += textPart;
    } else {
        // The underscore is not a Base64 character, so the boundary cannot occur inside an encoded
        // part.
        const QByteArray boundary = "=_" + RandomHex(12).toLatin1();
        data += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
        data += "--" + boundary + "\r\n" + textPart;
        for (const QString &path : AMessage.Attachments) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                RaisePrepare(file.errorString());
            const QString name = AttachmentName(path);
            // Percent-encoding leaves just letters, digits and a few marks, so a space becomes
            // "%20" and "ż" becomes "%C5%BC", and no character of the name can end the header.
            const QByteArray encodedName = QUrl::toPercentEncoding(name);
            data += "--" + boundary + "\r\n";
            data += "Content-Type: application/octet-stream; name=\""
                    + EncodedWords(name).toLatin1() + "\"\r\n";
            data += "Content-Transfer-Encoding: base64\r\n";
            data += "Content-Disposition: attachment; filename*=UTF-8''" + encodedName + "\r\n\r\n";
            data += Base64Lines(file.readAll());
        }
        // The two dashes after the boundary mark the end of the last part.
        data += "--" + boundary + "--\r\n";
    }
    mail.Data = data;
    return mail;
}

// Blocks the calling thread until the session ends. It returns normally only when curl reports
// success; otherwise it throws EMailError.
void TSmtpMailSender::Send(const TMailSettings &ASettings, const TMailMessage &AMessage)
{
    // Must outlive the transfer, because the upload reads straight from its Data.
    const TPreparedMail mail = BuildMessage(ASettings, AMessage);
    InitializeCurl();
    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl)
        RaisePrepare(QStringLiteral("biblioteka curl nie utworzyła połączenia."));
    std::unique_ptr<curl_slist, TListDeleter> recipients;
    for (const QString &address : mail.Recipients) {
        // On failure curl_slist_append returns null and leaves the old list as it was, so the
        // smart pointer still frees it.
        curl_slist *list = curl_slist_append(
            recipients.get(), (QLatin1Char('<') + address + QLatin1Char('>')).toUtf8().constData());
        if (!list)
            RaisePrepare(QStringLiteral("brak pamięci."));
        // The returned head is usually the pointer already owned. Calling reset without release
        // would free the list that has just been extended.
        recipients.release();
        recipients.reset(list);
    }
    const QByteArray url = mail.Url.toUtf8();
    const QByteArray envelopeFrom =
        (QLatin1Char('<') + mail.EnvelopeFrom + QLatin1Char('>')).toUtf8();
    const QByteArray userName = mail.UserName.toUtf8();
    // Not const, so that this copy can be overwritten after the transfer.
    QByteArray password = mail.Password.toUtf8();
    const QByteArray caFile = QFile::encodeName(CaFile());
    TUpload upload{&mail.Data, 0};
    // Starts as zeros, so an empty text after a failure shows that curl wrote no details. Curl
    // keeps the pointer, so the buffer must exist during the transfer.
    char errorText[CURL_ERROR_SIZE] = {};

    CURL *handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    const int timeout = TimeoutSeconds();
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout));
    // A server that stops answering ends the session after the same time.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Together with the limit of 1 byte per second, this ends a stalled session but not a large
    // message that keeps moving slowly.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout));
    // Only "required": with "try" a server that offers no STARTTLS, or a network that strips
    // the offer, would receive the password and the message in the clear.
    if (mail.RequireStartTls)
        curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // The certificate must come from a trusted issuer, and the value 2 below also requires it to
    // match the host name.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.constData());
    if (!userName.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, userName.constData());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, envelopeFrom.constData());
    // Curl does not copy this list, unlike the string options, so it must live until the transfer
    // is over.
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.get());
    // Upload mode makes curl send a message, with ReadUpload as the source of its text.
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(handle, CURLOPT_READDATA, &upload);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mail.Data.size()));

    const CURLcode result = curl_easy_perform(handle);
    // Done before the result is examined, so the throw below cannot skip it.
    password.fill('\0');
    if (result != CURLE_OK) {
        // Curl's own buffer says more, including the refused step that FailureText looks for; the
        // general text of the code is the fallback.
        const QString reason = errorText[0] != '\0' ? QString::fromUtf8(errorText)
                                                    : QString::fromUtf8(curl_easy_strerror(result));
        throw EMailError(FailureText(result, TStringUtils::Trim(reason), mail,
                                     TStringUtils::Trim(ASettings.Host), ASettings.Port, timeout));
    }
}

// Takes effect from the next Send, which reads the name once. An empty name brings back curl's
// default certificates.
void TSmtpMailSender::SetCaFileForTests(const QString &AFileName)
{
    QMutexLocker lock(&SeamLock());
    CaFileForTests() = AFileName;
}

// Zero or less restores the normal time. The value serves as both the connection limit and the
// stall limit.
void TSmtpMailSender::SetTimeoutForTests(int ASeconds)
{
    QMutexLocker lock(&SeamLock());
    TimeoutForTests() = ASeconds;
}

// Lets a test server on any port be treated as one that encrypts from the first byte; zero or less
// restores the constant.
void TSmtpMailSender::SetImplicitTlsPortForTests(int APort)
{
    QMutexLocker lock(&SeamLock());
    ImplicitTlsPortForTests() = APort;
}
