#pragma once

#include <framework/uAppBackgroundWork.h>
#include <framework/uAppError.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

struct TAppReleaseChange
{
    QString Version;
    QDateTime PublishedAt;
    QString Notes;
};

// The release data of one product and platform, as the server signed it.
struct TAppRelease
{
    QString Product;
    QString Platform;
    QDateTime IssuedAt;
    // Empty: no version offered.
    QString Version;
    QString MinVersion;
    // Base64 of the installer's SHA-256 digest.
    QString Sha256;
    qint64 Size = 0;
    QDateTime PublishedAt;
    QString Notes;
    QDate ZusApproved;
    QList<TAppReleaseChange> Changes;
    QString CurrentVersion;
    QDate CurrentZusApproved;

    bool Available() const { return !Version.isEmpty(); }
    bool IsNewerThan(const QString &AVersion) const;
    bool IsRequiredFor(const QString &AVersion) const;
    QDate ZusApprovedFor(const QString &AVersion) const;
    QString SizeText() const;
};

struct TAppReleaseChunk
{
    QByteArray Content;
    qint64 Offset = 0;
    qint64 Size = 0;
};

// Retryable: a failure that may pass (no connection, a busy or failing server).
class EAppUpdateError : public EAppError
{
public:
    explicit EAppUpdateError(const QString &AMessage, bool ARetryable = false)
        : EAppError(AMessage)
        , FRetryable(ARetryable)
    {}
    static EAppUpdateError CreateRetryable(const QString &AMessage)
    {
        return EAppUpdateError(AMessage, true);
    }
    bool Retryable() const { return FRetryable; }

private:
    bool FRetryable = false;
};

// The maker's server as the update service asks it. Both raise EAppUpdateError. AStop, when
// set, is asked while a request runs and ends it at once.
class IAppUpdateServer
{
public:
    virtual ~IAppUpdateServer() = default;
    virtual QString Release(const QString &AProduct, const QString &AToken,
                            const QString &APlatform, const QString &AVersion,
                            const std::function<bool()> &AStop) = 0;
    virtual TAppReleaseChunk FileChunk(const QString &AProduct, const QString &AToken,
                                       const QString &APlatform, const QString &AVersion,
                                       qint64 AOffset, const std::function<bool()> &AStop) = 0;
};

// Set once from the main thread and read by the worker.
class IAppUpdateCancel
{
public:
    virtual ~IAppUpdateCancel() = default;
    virtual bool Cancelled() const = 0;
    virtual void Cancel() = 0;
};

class TAppUpdateCancel final : public IAppUpdateCancel
{
public:
    bool Cancelled() const override { return FCancelled.load(); }
    void Cancel() override { FCancelled.store(true); }

private:
    std::atomic<bool> FCancelled{false};
};

class TAppUpdateHttpServer : public IAppUpdateServer
{
public:
    static constexpr int TimeoutMs = 60000;

    // The address is trimmed and gets a closing "/".
    explicit TAppUpdateHttpServer(const QString &ABaseUrl);

    QString Release(const QString &AProduct, const QString &AToken, const QString &APlatform,
                    const QString &AVersion, const std::function<bool()> &AStop) override;
    TAppReleaseChunk FileChunk(const QString &AProduct, const QString &AToken,
                               const QString &APlatform, const QString &AVersion, qint64 AOffset,
                               const std::function<bool()> &AStop) override;

    const QString &BaseUrl() const { return FBaseUrl; }
    // The answer object: "ok" true whatever the status; a refusal or a body that is no object
    // raises (retryable for 429 and 5xx, and for a body that is no object).
    static QJsonObject ParseResponse(int AStatusCode, const QByteArray &ABody);
    static TAppReleaseChunk ParseChunk(const QJsonObject &AAnswer);

protected:
    // The body of the answer and its status.
    virtual QByteArray PostJson(const QString &AOperation, const QByteArray &AJson,
                                int &AStatusCode, const std::function<bool()> &AStop);

private:
    QString FBaseUrl;
    QString FReleaseOperation = QStringLiteral("release");
    QString FFileOperation = QStringLiteral("releasefile");
};

using TAppUpdateCheckDone = std::function<void(const TAppRelease &ARelease, const QString &AError)>;
using TAppUpdateProgress = std::function<void(qint64 AReceived, qint64 ASize)>;
using TAppUpdateDownloadDone = std::function<void(const QString &AFileName, const QString &AError)>;
using TAppInstallerLauncher =
    std::function<bool(const QString &AFileName, const QString &AParameters)>;

// Milliseconds before the second attempt of a chunk; the third waits twice as long.
inline std::atomic<int> UpdateRetryDelay{3000};
// Seams of the tests: where installers go, and what starts one.
inline QString UpdateFolderOverride;
inline TAppInstallerLauncher InstallerLauncher;

// The program-update service: the signed release data of the product, the installer
// downloaded in chunks into a private folder of the user and checked by its size and digest,
// and the installer handed to the launcher. No window: callers decide what to show.
class TAppUpdater
{
public:
    static QString PlatformName() { return QStringLiteral("Win64"); }
    static bool IsValidVersion(const QString &AVersion);
    static int CompareVersions(const QString &A, const QString &B);

    // The bodies of the check and the download tasks; both raise EAppUpdateError.
    // ALastIssuedAt, when valid, is the issue time of the newest release data accepted
    // before: older data is a replay and is refused.
    static TAppRelease Check(IAppUpdateServer *AServer, const QByteArray &APublicKey,
                             const QString &AProduct, const QString &APlatform,
                             const QString &AVersion, const QString &AToken,
                             const QDateTime &ALastIssuedAt = {},
                             const std::function<bool()> &AStop = {});
    static TAppRelease ParseRelease(const QString &AToken, const QByteArray &APublicKey,
                                    const QString &AProduct, const QString &APlatform);
    static void Download(IAppUpdateServer &AServer, const QString &AToken,
                         const TAppRelease &ARelease, const QString &AFileName,
                         const IAppUpdateCancel *ACancel, const TAppUpdateProgress &AOnProgress);

    // Called on the main thread. The check runs as background work; ADone gets the release
    // or the error text on the main thread, exactly once, unless ACancel was cancelled or
    // AReceiver is gone. Release data issued before the newest data accepted on this
    // computer is refused, and the issue time of accepted data is remembered.
    static TAppJobHandle StartCheck(QObject *AReceiver, std::shared_ptr<IAppUpdateServer> AServer,
                                    const QByteArray &APublicKey, const QString &AProduct,
                                    const QString &APlatform, const QString &AVersion,
                                    const QString &AToken,
                                    std::shared_ptr<IAppUpdateCancel> ACancel,
                                    TAppUpdateCheckDone ADone);
    // Called on the main thread. Progress and the end reach the main thread unless cancelled;
    // a cancel stops before the next chunk and ends a running request.
    static TAppJobHandle
    StartDownload(QObject *AReceiver, std::shared_ptr<IAppUpdateServer> AServer,
                  const QString &AToken, const TAppRelease &ARelease, const QString &AFileName,
                  std::shared_ptr<IAppUpdateCancel> ACancel, TAppUpdateProgress AOnProgress,
                  TAppUpdateDownloadDone ADone);
    // The issue time of the newest release data accepted on this computer; invalid when none.
    static QDateTime LastIssuedAt();
    static void RememberIssuedAt(const QDateTime &AIssuedAt);

    // The folder of the installers: private to the user, created with mode 0700.
    static QString DownloadFolder();
    static QString InstallerFileName(const TAppRelease &ARelease);
    static QString FileSha256Base64(const QString &AFileName);
    static bool IsDownloaded(const QString &AFileName, const TAppRelease &ARelease);
    // Checks the file once more right before it is handed on; AError says why nothing
    // started.
    static bool StartInstaller(const QString &AFileName, const TAppRelease &ARelease,
                               QString *AError = nullptr);
    static QString InstallerParameters();
    static void CleanupDownloads(const QString &AKeepFileName);
    static std::shared_ptr<IAppUpdateCancel> NewCancel();

    static QString NoTokenCheckText();
    static QString NoTokenDownloadText();
    static QString NoServerText();
    static QString NotOnThisSystemText();
};
