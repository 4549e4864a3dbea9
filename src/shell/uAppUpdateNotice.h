#pragma once

#include "uAppUpdateCheck.h"

#include <framework/uAppDialog.h>

#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// Tells the user once per run that the maker offers a newer version. The check runs in the
// background; a newer version is shown with its notes as a notice as soon as no other modal
// window is open. When none is found or the check fails, only the log says so.
class TAppUpdateNotice : public QObject
{
    Q_OBJECT

public:
    static constexpr int RetryIntervalMs = 2000;

    explicit TAppUpdateNotice(QObject *AParent = nullptr);

    // Starts the one check of this run; false when it ran before or cannot run (no server,
    // no token: the log says why).
    bool Start(const TAppUpdateSettings &ASettings);
    bool IsStarted() const { return FStarted; }
    TAppUpdateCheck *Check() const { return FCheck; }
    QTimer *RetryTimer() const { return FRetry; }

    // The notice of a release newer than AInstalled: the version and what changed since.
    static TAppDialogOptions NoticeOptions(const TAppRelease &ARelease, const QString &AInstalled);

    // Shows the notice; a test may replace it.
    std::function<void(const TAppDialogOptions &AOptions)> ShowNotice;

private:
    void NewVersion(const TAppRelease &ARelease);
    void ShowWhenIdle();

    TAppUpdateCheck *FCheck = nullptr;
    QTimer *FRetry = nullptr;
    QString FInstalled;
    TAppDialogOptions FPending;
    bool FHasPending = false;
    bool FStarted = false;
};
