/*
 * Asks an update server for the newest release, downloads its installer in parts and starts it.
 * The server's answer is a signed text: Check has ParseRelease verify it and turn it into a
 * TAppRelease, and the size and hash in that release are what Download and StartInstaller measure
 * the file against. StartCheck and StartDownload run the same steps as background jobs, with one
 * cancel object shared by caller and worker. The issue moment of the latest accepted answer is
 * kept in the settings, so that a later check can refuse an older one. Failures travel as
 * EAppUpdateError, whose retryable flag decides whether a part is asked for again.
 */
#include "uAppUpdate.h"

#include "uAppHttps.h"
#include "uAppJson.h"
#include "uAppPrivateFolder.h"
#include "uLicenseSignature.h"

#include <framework/uAppGuard.h>
#include <framework/uAppSettings.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>
#include <platform/uProcessStarter.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QStandardPaths>
#include <QThread>
#include <QTimeZone>
#include <QUrl>

#include <limits>

namespace {

constexpr qint64 HashBlockSize = 1048576;
// Counts the first try too: a part that keeps failing is asked for three times, with two waits in
// between.
constexpr int MaxAttempts = 3;
// The longest sleep before a wait looks at the cancel object again, so a cancelled download does
// not sit out its whole delay.
constexpr int WaitSliceMs = 100;
const QString UpdateSettingsKey = QStringLiteral("Software\\QVR Software\\Kolvarina\\Aktualizacja");
const QString IssuedAtValue = QStringLiteral("OstatnieDaneWersji");

QString Member(const QJsonObject &AObject, const char *AName)
{
    return AppJson::String(AObject, QString::fromLatin1(AName));
}

// ISO 8601 in local time; a blank or unreadable text is no moment. A moment without a zone
// is the server's UTC.
QDateTime IsoMoment(const QString &AText)
{
    // "10:00:00" without a zone is read by Qt as local time, so it is rebuilt as 10:00 UTC and
    // comes out as 12:00 where local time is UTC+2. A text with "Z" or an offset already has its
    // zone and goes straight to the conversion.
    const QString text = TStringUtils::Trim(AText);
    if (text.isEmpty())
        return {};
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid())
        return {};
    if (moment.timeSpec() == Qt::LocalTime)
        moment = QDateTime(moment.date(), moment.time(), QTimeZone::utc());
    return moment.toLocalTime();
}

// "yyyy-mm-dd"; anything else is no date.
QDate DayOf(const QString &AText)
{
    const QStringList parts = TStringUtils::Trim(AText).split(QLatin1Char('-'));
    if (parts.size() != 3)
        return {};
    bool okYear = false;
    bool okMonth = false;
    bool okDay = false;
    // The three flags are needed beside isValid(): toInt gives 0 for a text that is no number, and
    // the flag tells that from a real 0. A day that does not exist, such as 2023-02-30, passes the
    // flags and is stopped by isValid().
    const QDate date(parts[0].toInt(&okYear), parts[1].toInt(&okMonth), parts[2].toInt(&okDay));
    return okYear && okMonth && okDay && date.isValid() ? date : QDate();
}

QStringList VersionParts(const QString &AVersion)
{
    // Empty parts are kept: "1..2" gives "1", "" and "2", and IsValidVersion can refuse the empty
    // one. An empty text gives a single empty part, which is too few for a version.
    return TStringUtils::Trim(AVersion).split(QLatin1Char('.'));
}

// The wait grows with the number of the failed attempt: one delay after the first, two after the
// second. A null ACancel means that the wait cannot be cut short. The method returns without a
// word on cancelling, so the caller must look at ACancel again afterwards.
void WaitBeforeAttempt(int AAttempt, const IAppUpdateCancel *ACancel)
{
    qint64 remaining = static_cast<qint64>(AAttempt) * UpdateRetryDelay.load();
    while (remaining > 0 && !(ACancel && ACancel->Cancelled())) {
        const qint64 slice = std::min<qint64>(remaining, WaitSliceMs);
        QThread::msleep(static_cast<unsigned long>(slice));
        remaining -= slice;
    }
}

QString CancelledText()
{
    return QStringLiteral("Pobieranie aktualizacji przerwane.");
}

} // namespace

bool TAppRelease::IsNewerThan(const QString &AVersion) const
{
    return Available() && TAppUpdater::CompareVersions(Version, AVersion) > 0;
}

bool TAppRelease::IsRequiredFor(const QString &AVersion) const
{
    // An empty MinVersion means that no version is forced to update. With MinVersion "2.1",
    // "2.0.9" must update because 0 is less than 1 in the second part, while "2.1.0" equals the
    // minimum and need not.
    return Available() && !MinVersion.isEmpty()
           && TAppUpdater::CompareVersions(AVersion, MinVersion) < 0;
}

QDate TAppRelease::ZusApprovedFor(const QString &AVersion) const
{
    // The date belongs to the version the server described as the current one, so it is given out
    // for that version alone. Versions are compared as numbers, so "1.2" and "1.2.0" match.
    // AVersion is validated first because CompareVersions reads a part that is no number as 0 and
    // could find a false match.
    if (!CurrentVersion.isEmpty() && TAppUpdater::IsValidVersion(AVersion)
        && TAppUpdater::CompareVersions(CurrentVersion, AVersion) == 0)
        return CurrentZusApproved;
    return {};
}

QString TAppRelease::SizeText() const
{
    // 1572864 bytes give "1.5", and with a Polish locale "1,5 MB". QString::number writes a point
    // whatever the locale, hence the replacement.
    return QString::number(static_cast<double>(Size) / 1048576.0, 'f', 1)
               .replace(QLatin1Char('.'), QLocale().decimalPoint())
           + QStringLiteral(" MB");
}

TAppUpdateHttpServer::TAppUpdateHttpServer(const QString &ABaseUrl)
    : FBaseUrl(TStringUtils::Trim(ABaseUrl))
{
    // Operation names are appended directly to the address, so it must end with a slash. A blank
    // address becomes just "/", and PostJson recognises a missing server by that.
    if (!FBaseUrl.endsWith(QLatin1Char('/')))
        FBaseUrl += QLatin1Char('/');
}

QByteArray TAppUpdateHttpServer::PostJson(const QString &AOperation, const QByteArray &AJson,
                                          int &AStatusCode, const std::function<bool()> &AStop)
{
    if (FBaseUrl == QLatin1String("/"))
        throw EAppUpdateError(TAppUpdater::NoServerText());
    try {
        const TAppHttpsResponse response = TAppHttpsClient::PostJson(
            FBaseUrl + AOperation, AJson,
            {QStringLiteral("Content-Type: application/json; charset=utf-8"),
             QStringLiteral("Accept: application/json")},
            TimeoutMs, 3 * TimeoutMs, AStop);
        AStatusCode = static_cast<int>(response.Status);
        return response.Body;
    } catch (const EAppHttpsError &e) {
        // A refused request would be refused again, so it becomes a final error. Other failures of
        // the connection may pass and are marked retryable, which lets Download ask for the part
        // once more.
        if (e.Kind() == EAppHttpsError::TKind::Refused)
            throw EAppUpdateError(e.Message());
        throw EAppUpdateError::CreateRetryable(QStringLiteral("Brak połączenia z serwerem QVR (")
                                               + TAppHttpsClient::HostOf(FBaseUrl)
                                               + QStringLiteral("): ") + e.Message());
    }
}

QJsonObject TAppUpdateHttpServer::ParseResponse(int AStatusCode, const QByteArray &ABody)
{
    // An answer that is no JSON object, such as an HTML error page put in by a proxy, says nothing
    // about the request itself, so it is worth another try.
    const std::optional<QJsonObject> object = AppJson::ParseObject(ABody);
    if (!object)
        throw EAppUpdateError::CreateRetryable(Format(
            QStringLiteral("Nieprawidłowa odpowiedź serwera QVR (kod HTTP %d)."), {AStatusCode}));
    // The "ok" member decides, not the HTTP status: the status serves for the error text and for
    // the choice whether to retry.
    if (AppJson::Boolean(*object, QStringLiteral("ok"), false))
        return *object;
    QString error = AppJson::String(*object, QStringLiteral("error"));
    if (error.isEmpty())
        error = Format(QStringLiteral("Serwer QVR odrzucił żądanie (kod HTTP %d)."), {AStatusCode});
    // Too many requests (429) and the server's own errors (500 and up) may pass with time, so 503
    // is tried again. A 403 is an answer about this request and ends the work at once.
    throw EAppUpdateError(error, AStatusCode == 429 || AStatusCode > 499);
}

TAppReleaseChunk TAppUpdateHttpServer::ParseChunk(const QJsonObject &AAnswer)
{
    TAppReleaseChunk chunk;
    // A missing offset or size becomes -1, which can equal neither the count of bytes received nor
    // the size of a release, so Download refuses such a part.
    chunk.Offset = AppJson::Integer(AAnswer, QStringLiteral("offset"), -1);
    chunk.Size = AppJson::Integer(AAnswer, QStringLiteral("size"), -1);
    // Decoding is strict on purpose. Qt's lenient decoding skips characters that are not base64,
    // and a damaged part would then turn into wrong bytes noticed only when the hash of the whole
    // file is compared.
    const auto decoded = QByteArray::fromBase64Encoding(
        AppJson::String(AAnswer, QStringLiteral("content")).toLatin1(),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw EAppUpdateError::CreateRetryable(
            QStringLiteral("Nieprawidłowa część pliku instalatora z serwera QVR."));
    chunk.Content = decoded.decoded;
    return chunk;
}

// Returns the signed text as the server sent it, with nothing in it verified yet. ParseRelease
// must check the signature before any of its content is used.
QString TAppUpdateHttpServer::Release(const QString &AProduct, const QString &AToken,
                                      const QString &APlatform, const QString &AVersion,
                                      const std::function<bool()> &AStop)
{
    const QByteArray json = TAppJsonWriter()
                                .Add(QStringLiteral("product"), AProduct)
                                .Add(QStringLiteral("token"), AToken)
                                .Add(QStringLiteral("platform"), APlatform)
                                .Add(QStringLiteral("version"), AVersion)
                                .Bytes();
    int status = 0;
    const QByteArray body = PostJson(FReleaseOperation, json, status, AStop);
    const QString release = AppJson::String(ParseResponse(status, body), QStringLiteral("release"));
    if (release.isEmpty())
        throw EAppUpdateError(QStringLiteral("Serwer QVR nie zwrócił danych wersji programu."));
    return release;
}

// AOffset is the count of bytes the caller already has. The server chooses how long the part is,
// and the caller must compare the returned offset and size with what it expected.
TAppReleaseChunk TAppUpdateHttpServer::FileChunk(const QString &AProduct, const QString &AToken,
                                                 const QString &APlatform, const QString &AVersion,
                                                 qint64 AOffset, const std::function<bool()> &AStop)
{
    const QByteArray json = TAppJsonWriter()
                                .Add(QStringLiteral("product"), AProduct)
                                .Add(QStringLiteral("token"), AToken)
                                .Add(QStringLiteral("platform"), APlatform)
                                .Add(QStringLiteral("version"), AVersion)
                                .Add(QStringLiteral("offset"), AOffset)
                                .Bytes();
    int status = 0;
    const QByteArray body = PostJson(FFileOperation, json, status, AStop);
    return ParseChunk(ParseResponse(status, body));
}

bool TAppUpdater::IsValidVersion(const QString &AVersion)
{
    const QStringList parts = VersionParts(AVersion);
    // A version has two to four parts of one to five digits: "1.2" and "10.0.3.12345" pass, while
    // "1", "1.2.3.4.5" and "1.2b" do not.
    if (parts.size() < 2 || parts.size() > 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 5)
            return false;
        // Compared with '0' and '9' directly because QChar::isDigit would also accept the digits
        // of other scripts.
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
    }
    return true;
}

// Parts are compared as numbers from the left, and a missing part counts as 0. So "1.10" is newer
// than "1.9", where a comparison of texts would say the opposite, and "1.2" equals "1.2.0". A part
// that is no number also counts as 0, so callers that need a real version must ask IsValidVersion
// first.
int TAppUpdater::CompareVersions(const QString &A, const QString &B)
{
    const QStringList a = VersionParts(A);
    const QStringList b = VersionParts(B);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 left = i < a.size() ? a[i].toLongLong() : 0;
        const qint64 right = i < b.size() ? b[i].toLongLong() : 0;
        if (left != right)
            return left < right ? -1 : 1;
    }
    return 0;
}

QString TAppUpdater::NoTokenCheckText()
{
    return QStringLiteral("Sprawdzenie wersji programu wymaga tokenu dostępu do serwera QVR, "
                          "którego program nie ma.");
}

QString TAppUpdater::NoTokenDownloadText()
{
    return QStringLiteral("Pobranie aktualizacji wymaga tokenu dostępu do serwera QVR, którego "
                          "program nie ma.");
}

QString TAppUpdater::NoServerText()
{
    return QStringLiteral("Program nie ma ustawionego adresu serwera QVR, więc nie sprawdza "
                          "aktualizacji.");
}

QString TAppUpdater::NotOnThisSystemText()
{
    return QStringLiteral("W tym systemie program aktualizuje się przez ponowne zbudowanie ze "
                          "źródeł albo przez menedżer pakietów systemu - instalatora dla Windows "
                          "nie można tu uruchomić.");
}

// The object is shared because the caller cancels through it while the job, possibly still running
// after the caller is gone, keeps reading it.
std::shared_ptr<IAppUpdateCancel> TAppUpdater::NewCancel()
{
    return std::make_shared<TAppUpdateCancel>();
}

// Throws on failure and gives back a release that has passed the signature, the product and the
// age check. An answer issued at the very moment remembered is accepted, so the same release can
// be checked again and again. With an invalid ALastIssuedAt, as on the first run, age is not
// checked. The new moment is not stored here; StartCheck does that when its job ends.
TAppRelease TAppUpdater::Check(IAppUpdateServer *AServer, const QByteArray &APublicKey,
                               const QString &AProduct, const QString &APlatform,
                               const QString &AVersion, const QString &AToken,
                               const QDateTime &ALastIssuedAt, const std::function<bool()> &AStop)
{
    const QString token = TStringUtils::Trim(AToken);
    if (token.isEmpty())
        throw EAppUpdateError(NoTokenCheckText());
    if (!AServer)
        throw EArgumentError(QStringLiteral("Sprawdzenie wersji programu wymaga serwera."));
    const TAppRelease release =
        ParseRelease(AServer->Release(AProduct, token, APlatform, AVersion, AStop), APublicKey,
                     AProduct, APlatform);
    // A signed release stays valid for ever: without this, an old one replayed by whoever
    // stands between the program and the server would hide every newer version.
    if (ALastIssuedAt.isValid()
        && (!release.IssuedAt.isValid() || release.IssuedAt < ALastIssuedAt))
        throw EAppUpdateError(QStringLiteral(
            "Dane wersji programu z serwera są starsze niż dane sprawdzone wcześniej - "
            "aktualizacja pominięta."));
    return release;
}

TAppRelease TAppUpdater::ParseRelease(const QString &AToken, const QByteArray &APublicKey,
                                      const QString &AProduct, const QString &APlatform)
{
    // The payload is read only after the signature has been verified; moving any parsing above
    // that check would let unsigned data decide something.
    QByteArray payload;
    bool verified = false;
    try {
        verified = TLicenseSignature::VerifyToken(AToken, APublicKey, payload);
    } catch (const ELicenseSignature &e) {
        // Turned into the update's own error type, so that callers need not know the signature
        // code.
        throw EAppUpdateError(e.Message());
    }
    if (!verified)
        throw EAppUpdateError(QStringLiteral(
            "Dane wersji programu z serwera mają nieprawidłowy podpis - aktualizacja pominięta."));
    const std::optional<QJsonObject> object = AppJson::ParseObject(payload);
    if (!object)
        throw EAppUpdateError(QStringLiteral("Nieprawidłowe dane wersji programu z serwera."));
    TAppRelease release;
    release.Product = Member(*object, "product");
    release.Platform = Member(*object, "platform");
    // The signature alone is not enough: a release of another product or platform signed with the
    // same key verifies just as well, and its installer would be offered here.
    if (release.Product.compare(AProduct, Qt::CaseInsensitive) != 0
        || release.Platform.compare(APlatform, Qt::CaseInsensitive) != 0)
        throw EAppUpdateError(QStringLiteral(
            "Dane wersji z serwera dotyczą innego programu - aktualizacja pominięta."));
    // A missing or unreadable moment stays invalid. Check refuses such a release as soon as an
    // earlier moment has been remembered.
    release.IssuedAt = IsoMoment(Member(*object, "issuedAt"));
    const QJsonValue latest = object->value(QStringLiteral("latest"));
    // Without a "latest" object the release keeps an empty version, and that is no error: the rest
    // of the answer is still read.
    if (latest.isObject()) {
        const QJsonObject item = latest.toObject();
        release.Version = TStringUtils::Trim(Member(item, "version"));
        release.MinVersion = TStringUtils::Trim(Member(item, "minVersion"));
        release.Sha256 = Member(item, "sha256");
        release.Size = AppJson::Integer(item, QStringLiteral("size"), 0);
        release.PublishedAt = IsoMoment(Member(item, "publishedAt"));
        release.Notes = Member(item, "notes");
        release.ZusApproved = DayOf(Member(item, "zusApproved"));
        // Broken data of the newest version stop the whole check, since the download relies on
        // them: the size ends its loop and the hash decides whether the file is kept. A missing
        // size was read as 0 and fails here.
        if (!IsValidVersion(release.Version) || release.Sha256.isEmpty() || release.Size <= 0
            || (!release.MinVersion.isEmpty() && !IsValidVersion(release.MinVersion)))
            throw EAppUpdateError(
                QStringLiteral("Nieprawidłowe dane najnowszej wersji programu z serwera."));
    }
    const QJsonValue changes = object->value(QStringLiteral("changes"));
    if (changes.isArray()) {
        const QJsonArray array = changes.toArray();
        for (const QJsonValue &element : array) {
            // The list of changes is only there to be shown, so a broken entry is left out instead
            // of failing the check.
            if (!element.isObject())
                continue;
            const QJsonObject item = element.toObject();
            TAppReleaseChange change;
            change.Version = Member(item, "version");
            if (change.Version.isEmpty())
                continue;
            change.PublishedAt = IsoMoment(Member(item, "publishedAt"));
            change.Notes = Member(item, "notes");
            release.Changes.append(change);
        }
    }
    const QJsonValue current = object->value(QStringLiteral("current"));
    if (current.isObject()) {
        const QJsonObject item = current.toObject();
        const QString version = TStringUtils::Trim(Member(item, "version"));
        // An unreadable current version is left out as well; ZusApprovedFor then finds nothing to
        // match and gives no date.
        if (IsValidVersion(version)) {
            release.CurrentVersion = version;
            release.CurrentZusApproved = DayOf(Member(item, "zusApproved"));
        }
    }
    return release;
}

QDateTime TAppUpdater::LastIssuedAt()
{
    // With nothing stored the text is unreadable as a moment and the result is invalid, which
    // Check takes as "no earlier answer".
    return QDateTime::fromString(TAppSettings::ReadString(UpdateSettingsKey, IssuedAtValue),
                                 Qt::ISODateWithMs);
}

void TAppUpdater::RememberIssuedAt(const QDateTime &AIssuedAt)
{
    if (!AIssuedAt.isValid())
        return;
    const QDateTime last = LastIssuedAt();
    // The stored moment only moves forward, so a late result of an older check cannot set it back.
    // It is written in UTC with milliseconds: the text then names the same moment after a change
    // of time zone, and no fraction of a second is lost from the comparison.
    if (!last.isValid() || AIssuedAt > last)
        TAppSettings::Write(UpdateSettingsKey, IssuedAtValue,
                            AIssuedAt.toUTC().toString(Qt::ISODateWithMs));
}

namespace {

// Cancelled by the caller's token or because the receiver or the program is ending.
class TJobCancel final : public IAppUpdateCancel
{
public:
    // Keeps a reference to the job, so it must not outlive it; both users create it on the stack
    // of the job's own function. The caller's cancel object may be null.
    TJobCancel(std::shared_ptr<IAppUpdateCancel> ACancel, const TAppJob &AJob)
        : FCancel(std::move(ACancel))
        , FJob(AJob)
    {}
    bool Cancelled() const override
    {
        return FJob.IsCancelled() || (FCancel && FCancel->Cancelled());
    }
    void Cancel() override
    {
        if (FCancel)
            FCancel->Cancel();
    }

private:
    std::shared_ptr<IAppUpdateCancel> FCancel;
    const TAppJob &FJob;
};

} // namespace

TAppJobHandle TAppUpdater::StartCheck(QObject *AReceiver, std::shared_ptr<IAppUpdateServer> AServer,
                                      const QByteArray &APublicKey, const QString &AProduct,
                                      const QString &APlatform, const QString &AVersion,
                                      const QString &AToken,
                                      std::shared_ptr<IAppUpdateCancel> ACancel,
                                      TAppUpdateCheckDone ADone)
{
    // Read before the job starts, so the worker gets a copy of the moment and does not read the
    // settings itself.
    const QDateTime last = LastIssuedAt();
    return TAppBackgroundWork::Run(
        AReceiver,
        [server = std::move(AServer), key = APublicKey, product = AProduct, platform = APlatform,
         version = AVersion, token = AToken, last, cancel = ACancel](const TAppJob &AJob) {
            const TJobCancel stop(cancel, AJob);
            return Check(server.get(), key, product, platform, version, token, last,
                         [&stop] { return stop.Cancelled(); });
        },
        [cancel = ACancel, done = std::move(ADone)](const TAppJobResult<TAppRelease> &AResult) {
            // A cancelled check ends in silence: ADone is not called and the issue moment is not
            // remembered. The caller must not wait for ADone after cancelling.
            if (cancel && cancel->Cancelled())
                return;
            // Remembered only after success, when the answer has passed the checks. On failure
            // ADone gets an empty release along with the error.
            if (!AResult.Failed)
                RememberIssuedAt(AResult.Value.IssuedAt);
            if (done)
                done(AResult.Failed ? TAppRelease() : AResult.Value, AResult.Error);
        });
}

TAppJobHandle
TAppUpdater::StartDownload(QObject *AReceiver, std::shared_ptr<IAppUpdateServer> AServer,
                           const QString &AToken, const TAppRelease &ARelease,
                           const QString &AFileName, std::shared_ptr<IAppUpdateCancel> ACancel,
                           TAppUpdateProgress AOnProgress, TAppUpdateDownloadDone ADone)
{
    return TAppBackgroundWork::Run(
        AReceiver,
        [server = std::move(AServer), token = AToken, release = ARelease, file = AFileName,
         cancel = ACancel, progress = std::move(AOnProgress)](const TAppJob &AJob) {
            if (!server)
                throw EArgumentError(QStringLiteral("Pobranie aktualizacji wymaga serwera."));
            const TJobCancel stop(cancel, AJob);
            Download(*server, token, release, file, &stop,
                     [&AJob, &progress, cancel](qint64 AReceived, qint64 ASize) {
                         // Progress is posted from the job instead of being called in it. The
                         // callback and the cancel object are copied into the posted function
                         // because it may run after this one has returned.
                         if (progress)
                             AJob.Post([progress, cancel, AReceived, ASize] {
                                 // Asked again at the moment of running: the caller may have
                                 // cancelled between the posting and now, and should then see no
                                 // more progress.
                                 if (!(cancel && cancel->Cancelled()))
                                     progress(AReceived, ASize);
                             });
                     });
        },
        [cancel = ACancel, done = std::move(ADone),
         file = AFileName](const TAppJobResult<void> &AResult) {
            if ((cancel && cancel->Cancelled()) || !done)
                return;
            // The file name is passed on after a failure too, so ADone must look at the error
            // before it uses the file.
            done(file, AResult.Error);
        });
}

QString TAppUpdater::DownloadFolder()
{
    if (!UpdateFolderOverride.isEmpty())
        return UpdateFolderOverride;
    return TAppPrivateFolder::InUserCache(QStringLiteral("Aktualizacje"));
}

// The name carries product, platform and version, such as "Prog-win64-2.1.exe", so installers of
// different versions do not overwrite each other and a finished one can be found again by
// IsDownloaded.
QString TAppUpdater::InstallerFileName(const TAppRelease &ARelease)
{
    return QDir(DownloadFolder())
        .filePath(Format(QStringLiteral("%s-%s-%s.exe"),
                         {ARelease.Product, ARelease.Platform, ARelease.Version}));
}

QString TAppUpdater::FileSha256Base64(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EAppUpdateError(file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Read block by block, so that a large installer does not have to fit into memory. A failed
    // read shows as an empty block, and the file's error must be asked, or the hash of a part
    // would pass for that of the whole file.
    while (!file.atEnd()) {
        const QByteArray block = file.read(HashBlockSize);
        if (block.isEmpty() && file.error() != QFileDevice::NoError)
            throw EAppUpdateError(file.errorString());
        hash.addData(block);
    }
    return QString::fromLatin1(hash.result().toBase64());
}

bool TAppUpdater::IsDownloaded(const QString &AFileName, const TAppRelease &ARelease)
{
    // The cheap tests come first: a file of the wrong size is rejected without being read. A file
    // that cannot be read counts as not downloaded, so Download fetches it again and
    // StartInstaller refuses it.
    try {
        const QFileInfo info(AFileName);
        return ARelease.Available() && info.isFile() && info.size() == ARelease.Size
               && FileSha256Base64(AFileName) == ARelease.Sha256;
    } catch (...) {
        return false;
    }
}

// Leaves either the complete, verified file under AFileName or an exception. ACancel may be null,
// but otherwise must live until the method returns, since the stop function given to the server
// holds the bare pointer.
void TAppUpdater::Download(IAppUpdateServer &AServer, const QString &AToken,
                           const TAppRelease &ARelease, const QString &AFileName,
                           const IAppUpdateCancel *ACancel, const TAppUpdateProgress &AOnProgress)
{
    if (!ARelease.Available())
        throw EAppUpdateError(QStringLiteral("Na serwerze nie ma wersji programu do pobrania."));
    const QString token = TStringUtils::Trim(AToken);
    if (token.isEmpty())
        throw EAppUpdateError(NoTokenDownloadText());
    // A matching file from an earlier run is used again; full progress is reported so that the
    // caller's display still reaches its end.
    if (IsDownloaded(AFileName, ARelease)) {
        if (AOnProgress)
            AOnProgress(ARelease.Size, ARelease.Size);
        return;
    }
    const std::function<bool()> stop = [ACancel] { return ACancel && ACancel->Cancelled(); };
    // The bytes go to a ".part" file first, so an interrupted download never leaves an incomplete
    // file under the installer's name.
    const QString workName = AFileName + QStringLiteral(".part");
    QFile work(workName);
    try {
        // Only its owner may enter the folder: the installer that the program hands on is
        // checked in it, and nobody else can swap it in between.
        TAppPrivateFolder::Ensure(QFileInfo(AFileName).absolutePath());
        if (!work.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EAppUpdateError(work.errorString());
        work.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 received = 0;
        // The count of bytes received is also the offset of the next part. With a size of 1000 and
        // parts of 400 the offsets are 0, 400 and 800, and the last part may hold 200 bytes at
        // most.
        while (received < ARelease.Size) {
            if (ACancel && ACancel->Cancelled())
                throw EAppUpdateError(CancelledText());
            TAppReleaseChunk chunk;
            for (int attempt = 1;; ++attempt) {
                try {
                    chunk = AServer.FileChunk(ARelease.Product, token, ARelease.Platform,
                                              ARelease.Version, received, stop);
                    break;
                } catch (const EAppUpdateError &e) {
                    // Only the failed part is asked for again; what has been written stays. A
                    // final error, the last attempt or a cancel passes the exception on to the
                    // cleanup below.
                    if (!e.Retryable() || attempt >= MaxAttempts
                        || (ACancel && ACancel->Cancelled()))
                        throw;
                }
                WaitBeforeAttempt(attempt, ACancel);
                if (ACancel && ACancel->Cancelled())
                    throw EAppUpdateError(CancelledText());
            }
            // Each part must continue exactly where the last one ended and belong to a file of the
            // signed size. An empty part would keep the loop running without progress, and one too
            // long, 200 bytes at 900 of 1000, would write past the announced end.
            if (chunk.Offset != received || chunk.Size != ARelease.Size || chunk.Content.isEmpty()
                || received + chunk.Content.size() > ARelease.Size)
                throw EAppUpdateError(
                    QStringLiteral("Plik instalatora na serwerze nie zgadza się "
                                   "z danymi wersji - spróbuj ponownie później."));
            if (work.write(chunk.Content) != chunk.Content.size())
                throw EAppUpdateError(work.errorString());
            hash.addData(chunk.Content);
            received += chunk.Content.size();
            if (AOnProgress)
                AOnProgress(received, ARelease.Size);
        }
        // Closed before the rename, because Windows does not rename a file that is still open, and
        // so that buffered bytes reach the disk.
        work.close();
        if (QString::fromLatin1(hash.result().toBase64()) != ARelease.Sha256)
            throw EAppUpdateError(QStringLiteral(
                "Skrót SHA-256 pobranego instalatora nie zgadza się z wersją na serwerze - plik "
                "usunięto. Spróbuj ponownie."));
        // QFile::rename does not replace an existing file, so an old one that failed IsDownloaded
        // has to go first. This happens after the hash has matched, so a failed download does not
        // cost the old file.
        if (QFileInfo::exists(AFileName) && !QFile::remove(AFileName))
            throw EAppUpdateError(
                Format(QStringLiteral("Nie można usunąć pliku %s."), {AFileName}));
        if (!QFile::rename(workName, AFileName))
            throw EAppUpdateError(Format(QStringLiteral("Nie można przenieść pliku %s do %s."),
                                         {workName, AFileName}));
    } catch (const EAppUpdateError &) {
        // The work file is closed before it is removed, as Windows would refuse otherwise. The
        // error is passed on unchanged and keeps its text and its retryable flag; other exceptions
        // are wrapped below after the same cleanup.
        work.close();
        QFile::remove(workName);
        throw;
    } catch (const std::exception &e) {
        work.close();
        QFile::remove(workName);
        throw EAppUpdateError(QStringLiteral("Nie można zapisać pobranego instalatora: ")
                              + TAppGuard::ErrorText(e));
    }
}

QString TAppUpdater::InstallerParameters()
{
    // The last parameter is the id of this very process, so the text must be built by the program
    // that starts the installer and is of no use in a later run.
    return Format(QStringLiteral("/SILENT /SP- /NOCANCEL /NORESTART /RESTARTAPP=1 /WAITPID=%d"),
                  {static_cast<int>(QCoreApplication::applicationPid())});
}

bool TAppUpdater::StartInstaller(const QString &AFileName, const TAppRelease &ARelease,
                                 QString *AError)
{
    // Gives back false, so that an error path can set the text and leave in one statement. AError
    // may be null; it is cleared first, so after success it holds no old message.
    const auto fail = [AError](const QString &AText) {
        if (AError)
            *AError = AText;
        return false;
    };
    if (AError)
        AError->clear();
    // Size and hash are measured again from the disk right before the start, since the file may
    // have changed or been removed since the download, perhaps in an earlier run.
    if (!IsDownloaded(AFileName, ARelease))
        return fail(QStringLiteral("Pobrany instalator zmienił się albo zniknął - pobierz go "
                                   "ponownie."));
    const QString parameters = InstallerParameters();
    // A launcher that has been set takes the place of the real start on every system, and is asked
    // before the branch by platform.
    if (InstallerLauncher)
        return InstallerLauncher(AFileName, parameters)
                   ? true
                   : fail(QStringLiteral("Nie uruchomiono instalatora aktualizacji."));
#ifdef Q_OS_WIN
    const TProcessStart start = IProcessStarter::Current().Start(
        AFileName, parameters, QStringLiteral("open"), 0, TProcessShow::Normal);
    return start.Started ? true : fail(start.ErrorText);
#else
    return fail(NotOnThisSystemText());
#endif
}

// Removes other installers and work files from the folder of AKeepFileName. The work file of the
// kept installer goes too, as "x.exe.part" has the suffix "part" and another path, so this must
// not run while a download into that folder is under way.
void TAppUpdater::CleanupDownloads(const QString &AKeepFileName)
{
    try {
        const QFileInfo keep(AKeepFileName);
        const QDir folder = keep.absoluteDir();
        if (!folder.exists())
            return;
        const QStringList names = folder.entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : names) {
            const QString suffix = QFileInfo(name).suffix();
            if (suffix.compare(QLatin1String("exe"), Qt::CaseInsensitive) != 0
                && suffix.compare(QLatin1String("part"), Qt::CaseInsensitive) != 0)
                continue;
            const QString full = folder.filePath(name);
            if (full.compare(keep.absoluteFilePath(), Qt::CaseInsensitive) == 0)
                continue;
            // The result is not looked at: a file still in use simply stays until a later cleanup.
            // Exceptions are swallowed for the same reason, as leftover files should not disturb
            // the caller.
            QFile::remove(full);
        }
    } catch (...) {
    }
}
