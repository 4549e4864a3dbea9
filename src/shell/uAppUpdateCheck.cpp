/*
 * Runs the program update in two steps, a check and then an installer download, both as background
 * work that reports back through callbacks. Start stores the settings, and Install reuses them, so
 * a check has to be started before an install. One running flag covers both steps, so they never
 * overlap, and each completion handler clears it before calling the owner's hooks. One cancel
 * object serves every task and is cancelled only on destruction.
 */
#include "uAppUpdateCheck.h"

#include "uAppServerConfig.h"

#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>

QString TAppUpdateSettings::AccessToken() const
{
    // The token is fetched anew at each call, so check and download each use the value current at
    // that moment. An unset function must not be called, as std::function would throw.
    return Token ? TStringUtils::Trim(Token()) : QString();
}

std::shared_ptr<IAppUpdateServer> TAppUpdateSettings::UpdateServer() const
{
    if (Server)
        return Server;
    return std::make_shared<TAppUpdateHttpServer>(TAppServerConfig::BaseUrl());
}

QString TAppUpdateSettings::UnavailableText() const
{
    // The compiled-in address matters only when no server object was supplied. A missing address
    // is reported before a missing token.
    if (!Server && TAppServerConfig::BaseUrl().isEmpty())
        return TAppUpdater::NoServerText();
    if (AccessToken().isEmpty())
        return TAppUpdater::NoTokenCheckText();
    return QString();
}

TAppUpdateCheck::TAppUpdateCheck(QObject *AParent)
    : QObject(AParent)
{}

TAppUpdateCheck::~TAppUpdateCheck()
{
    // The task callbacks capture this object, so cancelling keeps them from being delivered to it
    // once it is gone, and it ends a running request.
    FCancel->Cancel();
}

QString TAppUpdateCheck::NewVersionText(const TAppRelease &ARelease, const QString &AInstalled)
{
    return Format(QStringLiteral("Dostępna jest nowa wersja programu: %s (zainstalowana: %s, "
                                 "instalator: %s)."),
                  {ARelease.Version, AInstalled, ARelease.SizeText()});
}

bool TAppUpdateCheck::Start(const TAppUpdateSettings &ASettings)
{
    // A refused start calls no hook, so the caller has only the return value to go by.
    if (FRunning)
        return false;
    FSettings = ASettings;
    const QString unavailable = FSettings.UnavailableText();
    if (!unavailable.isEmpty()) {
        TLogger::Info(QStringLiteral("Sprawdzenie wersji programu pominięte: ") + unavailable);
        return false;
    }
    FRunning = true;
    TAppUpdater::StartCheck(this, FSettings.UpdateServer(), FSettings.PublicKey, FSettings.Product,
                            FSettings.Platform, FSettings.Version, FSettings.AccessToken(), FCancel,
                            [this](const TAppRelease &ARelease, const QString &AError) {
                                CheckDone(ARelease, AError);
                            });
    return true;
}

void TAppUpdateCheck::CheckDone(const TAppRelease &ARelease, const QString &AError)
{
    // Cleared before the hooks run, so that OnNewVersion can call Install directly; Install would
    // otherwise return false.
    FRunning = false;
    FRelease = ARelease;
    FError = AError;
    if (!AError.isEmpty()) {
        TLogger::Warning(QStringLiteral("Sprawdzenie wersji programu: ") + AError);
    } else if (ARelease.IsNewerThan(FSettings.Version)) {
        TLogger::InfoFmt(
            QStringLiteral("Dostępna jest nowa wersja programu %s (zainstalowana: %s)."),
            {ARelease.Version, FSettings.Version});
        if (OnNewVersion)
            OnNewVersion(ARelease);
        return;
    }
    // Reached both after a failure and after a successful check without a newer version; only the
    // text in AError tells them apart.
    if (OnNoNewVersion)
        OnNoNewVersion(AError);
}

bool TAppUpdateCheck::Install(const TAppRelease &ARelease)
{
    if (FRunning || !ARelease.Available())
        return false;
    FRunning = true;
    const QString file = TAppUpdater::InstallerFileName(ARelease);
    TAppUpdater::StartDownload(
        this, FSettings.UpdateServer(), FSettings.AccessToken(), ARelease, file, FCancel,
        [this](qint64 AReceived, qint64 ASize) {
            if (OnProgress)
                OnProgress(AReceived, ASize);
        },
        [this, ARelease](const QString &AFileName, const QString &AError) {
            DownloadDone(ARelease, AFileName, AError);
        });
    return true;
}

void TAppUpdateCheck::DownloadDone(const TAppRelease &ARelease, const QString &AFileName,
                                   const QString &AError)
{
    FRunning = false;
    QString message = AError;
    bool started = false;
    if (message.isEmpty()) {
        // Old installers are removed only after a successful download, and the file about to be
        // started is kept.
        TAppUpdater::CleanupDownloads(AFileName);
        started = TAppUpdater::StartInstaller(AFileName, ARelease, &message);
    }
    if (started)
        TLogger::InfoFmt(QStringLiteral("Uruchomiono instalator wersji %s programu."),
                         {ARelease.Version});
    else
        TLogger::Warning(QStringLiteral("Aktualizacja programu: ") + message);
    if (OnInstallDone)
        OnInstallDone(started, message);
}
