#pragma once

#include "uAppUpdate.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// What the update check of the program needs; the main window builds it from its session.
struct TAppUpdateSettings
{
    QString Product;
    QString Platform = TAppUpdater::PlatformName();
    // The installed version.
    QString Version;
    // The server's 64-byte ES256 key (X then Y).
    QByteArray PublicKey;
    // Unset: the HTTPS server at the program's compiled-in address.
    std::shared_ptr<IAppUpdateServer> Server;
    // Unset or empty: nothing is checked.
    std::function<QString()> Token;

    QString AccessToken() const;
    std::shared_ptr<IAppUpdateServer> UpdateServer() const;
    // Why nothing can be checked (no access token, no server address); empty otherwise.
    QString UnavailableText() const;
};

// The program's use of the update service: one check (the main window starts it after the
// login), and on the user's wish the download of the new installer and its hand-over to the
// launcher. What the window shows is the caller's: it is told through the hooks.
class TAppUpdateCheck : public QObject
{
    Q_OBJECT

public:
    explicit TAppUpdateCheck(QObject *AParent = nullptr);
    ~TAppUpdateCheck() override;

    // Starts a check unless one runs. With no token or no server address it logs why, sends
    // nothing and returns false.
    bool Start(const TAppUpdateSettings &ASettings);
    // Downloads the installer of the release into the user's private folder, then hands it
    // to the launcher; false when nothing was started.
    bool Install(const TAppRelease &ARelease);
    bool IsRunning() const { return FRunning; }

    // A version newer than the installed one is offered.
    std::function<void(const TAppRelease &ARelease)> OnNewVersion;
    // The check ended without a newer version; AError is empty when it succeeded.
    std::function<void(const QString &AError)> OnNoNewVersion;
    std::function<void(qint64 AReceived, qint64 ASize)> OnProgress;
    // AStarted: the installer runs and the program should end; otherwise AMessage says why
    // not.
    std::function<void(bool AStarted, const QString &AMessage)> OnInstallDone;

    const TAppRelease &LastRelease() const { return FRelease; }
    const QString &LastError() const { return FError; }

    static QString NewVersionText(const TAppRelease &ARelease, const QString &AInstalled);

private:
    void CheckDone(const TAppRelease &ARelease, const QString &AError);
    void DownloadDone(const TAppRelease &ARelease, const QString &AFileName, const QString &AError);

    TAppUpdateSettings FSettings;
    TAppRelease FRelease;
    QString FError;
    bool FRunning = false;
    std::shared_ptr<IAppUpdateCancel> FCancel = TAppUpdater::NewCancel();
};
