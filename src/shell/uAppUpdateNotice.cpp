/*
 * Turns the result of one background check into a single dialog. A newer release is formatted at
 * once and held as pending, then shown directly or, while a modal window is open, retried by a
 * timer. Only the new-version hook of the check is connected, so other outcomes never reach the
 * user from here.
 */
#include "uAppUpdateNotice.h"

#include <framework/uStringUtils.h>

#include <QApplication>
#include <QTimer>

TAppUpdateNotice::TAppUpdateNotice(QObject *AParent)
    : QObject(AParent)
{
    setObjectName(QStringLiteral("AppUpdateNotice"));
    FCheck = new TAppUpdateCheck(this);
    FCheck->OnNewVersion = [this](const TAppRelease &ARelease) { NewVersion(ARelease); };
    FRetry = new QTimer(this);
    FRetry->setObjectName(QStringLiteral("tmrUpdateNotice"));
    FRetry->setInterval(RetryIntervalMs);
    connect(FRetry, &QTimer::timeout, this, [this] { ShowWhenIdle(); });
    ShowNotice = [](const TAppDialogOptions &AOptions) { TAppDialog::Show(AOptions); };
}

bool TAppUpdateNotice::Start(const TAppUpdateSettings &ASettings)
{
    if (FStarted)
        return false;
    // Set before the check is tried, so a start refused for lack of a token or server also uses up
    // the only attempt.
    FStarted = true;
    FInstalled = ASettings.Version;
    return FCheck->Start(ASettings);
}

TAppDialogOptions TAppUpdateNotice::NoticeOptions(const TAppRelease &ARelease,
                                                  const QString &AInstalled)
{
    TAppDialogOptions options = TAppDialog::MakeOptions(
        dkInformation,
        TAppUpdateCheck::NewVersionText(ARelease, AInstalled)
            + QStringLiteral(" Instalator jest programem dla Windows - na tym komputerze "
                             "program go nie uruchamia; nową wersję zainstaluj tak, jak "
                             "zainstalowano obecną."),
        QStringLiteral("Nowa wersja programu"));
    // What changed since the installed version, newest first as the server lists it.
    QStringList notes;
    const QString latest = TStringUtils::Trim(ARelease.Notes);
    if (!latest.isEmpty())
        notes << QStringLiteral("Wersja ") + ARelease.Version + QStringLiteral(":\n") + latest;
    for (const TAppReleaseChange &change : ARelease.Changes) {
        const QString text = TStringUtils::Trim(change.Notes);
        // The offered version is skipped because its notes were added above. With 1.2 installed
        // and 1.4 offered, a list of 1.4, 1.3, 1.2 and 1.1 adds only 1.3.
        if (text.isEmpty() || change.Version == ARelease.Version
            || TAppUpdater::CompareVersions(change.Version, AInstalled) <= 0)
            continue;
        notes << QStringLiteral("Wersja ") + change.Version + QStringLiteral(":\n") + text;
    }
    options.Details = notes.join(QStringLiteral("\n\n"));
    return options;
}

void TAppUpdateNotice::NewVersion(const TAppRelease &ARelease)
{
    FPending = NoticeOptions(ARelease, FInstalled);
    FHasPending = true;
    ShowWhenIdle();
}

void TAppUpdateNotice::ShowWhenIdle()
{
    if (!FHasPending) {
        FRetry->stop();
        return;
    }
    // A notice over a modal window would stack dialogs: it waits until that one is closed.
    if (QApplication::activeModalWidget()) {
        // The timer repeats every 2000 ms until a call finds no modal window; starting it again
        // while active just restarts the interval.
        FRetry->start();
        return;
    }
    FRetry->stop();
    // Cleared before showing, because a dialog may run its own event loop and a repeated call must
    // not show the same notice twice.
    FHasPending = false;
    if (ShowNotice)
        ShowNotice(FPending);
}
