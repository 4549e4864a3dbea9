/*
 * Posts a JSON body over HTTPS through libcurl and returns the status and body of the first answer
 * that is not a redirect. PostJson checks the address, sets libcurl up, then runs one hop per
 * request, each with its own handle and transfer state. During a hop the callbacks write into that
 * state, and PostJson reads it once the transfer has ended to choose between an exception, an
 * answer and another hop. The CA file name is shared between calls and guarded by SeamLock.
 */
#include "uAppHttps.h"

#include <framework/uFormat.h>

#include <QFile>
#include <QMutex>
#include <QUrl>

#include <curl/curl.h>
#include <exception>
#include <mutex>

namespace {

QMutex &SeamLock()
{
    static QMutex lock;
    return lock;
}

QString &CaFileForTests()
{
    static QString file;
    return file;
}

void EnsureCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns the handle and header list of one hop. Leaving the loop body by return, exception or next
// hop frees both, and only after the transfer that reads the list has ended.
struct TCurl
{
    CURL *Handle = curl_easy_init();
    curl_slist *Headers = nullptr;
    ~TCurl()
    {
        curl_slist_free_all(Headers);
        if (Handle)
            curl_easy_cleanup(Handle);
    }
};

// libcurl calls back into C++ that may raise: nothing unwinds through libcurl, the callbacks
// keep the first exception and end the transfer.
struct TTransfer
{
    QByteArray Body;
    bool TooLarge = false;
    bool Stopped = false;
    const std::function<bool()> *Stop = nullptr;
    std::exception_ptr Error;
};

size_t WriteBody(char *AData, size_t ASize, size_t ACount, void *AState)
{
    auto &state = *static_cast<TTransfer *>(AState);
    const size_t bytes = ASize * ACount;
    // The size is tested before appending, so Body never exceeds the limit of 67108864 bytes: with
    // 67108000 held, a block of 864 still fits and one of 865 does not. Returning 0 for a
    // non-empty block makes libcurl fail the transfer.
    if (state.Body.size() + static_cast<qint64>(bytes) > TAppHttpsClient::MaxBodySize) {
        state.TooLarge = true;
        return 0;
    }
    state.Body.append(AData, static_cast<qsizetype>(bytes));
    return bytes;
}

int TransferInfo(void *AState, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto &state = *static_cast<TTransfer *>(AState);
    if (!state.Stop || !*state.Stop)
        return 0;
    try {
        if ((*state.Stop)()) {
            state.Stopped = true;
            return 1;
        }
    } catch (...) {
        state.Error = std::current_exception();
        return 1;
    }
    return 0;
}

bool SameOrigin(const QUrl &A, const QUrl &B)
{
    // port(443) fills in the default, so an address without a port matches one that says 443, but
    // not one that says 8443.
    return A.scheme().compare(B.scheme(), Qt::CaseInsensitive) == 0
           && A.host().compare(B.host(), Qt::CaseInsensitive) == 0 && A.port(443) == B.port(443);
}

} // namespace

void TAppHttpsClient::SetCaFileForTests(const QString &AFileName)
{
    QMutexLocker lock(&SeamLock());
    CaFileForTests() = AFileName;
}

QString TAppHttpsClient::HostOf(const QString &AUrl)
{
    return QUrl(AUrl).host();
}

void TAppHttpsClient::CheckAddress(const QString &AUrl)
{
    const QUrl url(AUrl, QUrl::StrictMode);
    if (AUrl.trimmed().isEmpty())
        throw EAppHttpsError(QStringLiteral("Nie podano adresu serwera QVR."),
                             EAppHttpsError::TKind::Refused);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || url.host().isEmpty())
        throw EAppHttpsError(
            Format(QStringLiteral("Adres serwera QVR musi zaczynać się od https:// (podano: %s)."),
                   {AUrl}),
            EAppHttpsError::TKind::Refused);
}

TAppHttpsResponse TAppHttpsClient::PostJson(const QString &AUrl, const QByteArray &ABody,
                                            const QStringList &AHeaders, int AConnectMs,
                                            int ATotalMs, const std::function<bool()> &AStop)
{
    CheckAddress(AUrl);
    EnsureCurl();
    QString caFile;
    {
        // The name is copied so that the lock is not held through the blocking transfer; a later
        // change does not affect this call's hops.
        QMutexLocker lock(&SeamLock());
        caFile = CaFileForTests();
    }
    const QByteArray ca = QFile::encodeName(caFile);
    // Stays at the first address, so a redirect is compared with where the caller sent the
    // request, not with the previous hop.
    const QUrl origin(AUrl);
    QString url = AUrl;
    // hop counts the redirects already followed. With MaxRedirects at 5, hop 5 sends the sixth
    // request, and a redirect in its answer gives 5 + 1 > 5 and is refused.
    for (int hop = 0;; ++hop) {
        TCurl curl;
        if (!curl.Handle)
            throw EAppHttpsError(QStringLiteral("Nie można przygotować połączenia HTTPS."));
        curl.Headers = curl_slist_append(curl.Headers, "Expect:");
        for (const QString &header : AHeaders)
            curl.Headers = curl_slist_append(curl.Headers, header.toUtf8().constData());
        TTransfer transfer;
        transfer.Stop = &AStop;
        const QByteArray target = url.toUtf8();
        char errorBuffer[CURL_ERROR_SIZE] = {};
        CURL *h = curl.Handle;
        curl_easy_setopt(h, CURLOPT_URL, target.constData());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        // Redirects are looked at below: libcurl would follow one to any host.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!ca.isEmpty())
            curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying the data, so ABody must stay unchanged until
        // the transfer ends. The explicit size below lets the body hold zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, ABody.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ABody.size()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, curl.Headers);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(AConnectMs));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(ATotalMs));
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TransferInfo);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
        // Without this libcurl never calls TransferInfo, and AStop would not be asked.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        const CURLcode code = curl_easy_perform(h);
        // The three recorded causes come before the result code because each of them also makes
        // curl_easy_perform fail, and the general error text would hide the real reason.
        if (transfer.Error)
            std::rethrow_exception(transfer.Error);
        if (transfer.Stopped)
            throw EAppHttpsError(QStringLiteral("Przerwano połączenie z serwerem QVR."));
        if (transfer.TooLarge)
            throw EAppHttpsError(QStringLiteral("Odpowiedź serwera QVR jest za duża."),
                                 EAppHttpsError::TKind::Refused);
        if (code != CURLE_OK)
            throw EAppHttpsError(errorBuffer[0] != '\0'
                                     ? QString::fromUtf8(errorBuffer)
                                     : QString::fromUtf8(curl_easy_strerror(code)));
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        const bool redirect =
            status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (!redirect)
            return {status, transfer.Body};
        char *location = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        // libcurl has already resolved the target to an absolute address. The text belongs to the
        // handle, so it is copied before this hop's TCurl is destroyed; null becomes an empty
        // string and is refused below.
        const QString next = location ? QString::fromUtf8(location) : QString();
        const QUrl nextUrl(next);
        if (next.isEmpty() || hop + 1 > MaxRedirects)
            throw EAppHttpsError(
                QStringLiteral("Serwer QVR przekierowuje żądanie zbyt wiele razy albo donikąd."),
                EAppHttpsError::TKind::Refused);
        if (nextUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            throw EAppHttpsError(
                Format(QStringLiteral(
                           "Serwer QVR przekierował żądanie na adres, który nie jest adresem "
                           "https (%s) - nie wysłano go tam."),
                       {next}),
                EAppHttpsError::TKind::Refused);
        if (!SameOrigin(nextUrl, origin))
            throw EAppHttpsError(
                Format(QStringLiteral("Serwer QVR przekierował żądanie na inny serwer (%s) - nie "
                                      "wysłano go tam."),
                       {nextUrl.host()}),
                EAppHttpsError::TKind::Refused);
        // The next hop is again a POST with the same body and headers, whichever redirect status
        // led to it.
        url = next;
    }
}
