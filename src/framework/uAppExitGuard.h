#pragma once

#include "uAppBackgroundWork.h"

#include <QEvent>
#include <QObject>
#include <QString>

#include <functional>

class QCloseEvent;
class QTimer;
class QWidget;
class TfrmAppDialog;

using TExitGuardAction = std::function<bool()>;

// An extra action the close question may offer beside closing: it fills the caption and the
// action and returns true when it offers one; the action returns true when the program may
// close. The main window sets it when it is created and clears it when it is destroyed.
inline std::function<bool(QString &ACaption, TExitGuardAction &AAction)> ExitGuardExtraAction;

// Guards the main window against being closed by accident: every close asks "Zamknąć program
// %s?" unless the program forced it (a restart, the idle close) or the desktop session is
// ending. Independently, after the idle time the user has set, a 60-second countdown closes
// the program. Idle time runs on a monotonic clock, so a change of the wall clock never
// closes the program early or keeps it open.
class TAppExitGuard : public QObject
{
    Q_OBJECT

public:
    ~TAppExitGuard() override;

    // Starts the activity watcher and the idle timer once, in a GUI process; the main window
    // gets its guard at the first idle moment after it is visible.
    static void Initialize();
    static void Finalize();
    static bool IsInitialized();

    static TAppExitGuard *GuardOf(const QWidget *AForm);
    // Raises EArgumentError "Obsługa zamykania wymaga okna." without a form.
    static TAppExitGuard *Install(QWidget *AForm);
    static void CloseWithoutQuestion(QWidget *AForm);

    static QString SettingsKey(); // "Software\QVR Software\Zamykanie"
    static int IdleMinutes();
    // Raises ERegistryException when the setting cannot be written.
    static void SetIdleMinutes(int AValue);
    static void Activity();
    static qint64 LastActivity();
    // True when at least AMinutes whole minutes of the monotonic clock passed since the last
    // activity.
    static bool IsIdle(qint64 ANow, int AMinutes);
    static qint64 Now();
    static void SetClockForTests(std::function<qint64()> ANow);
    // The end of the event loop marks the program as quitting for good, so that the windows
    // Qt closes then are not asked about. Tests run the loop to its end more than once in one
    // process; each run starts as a program that is not quitting.
    static void ResetQuittingForTests();
    // The idle check of the 15-second timer; true when it started the close.
    static bool CheckIdle(QWidget *AForm);
    // Work that must not be cut off by the idle close (a server list, an installation, a
    // backup); the idle close waits while it answers true. By default it asks whether any
    // job of TAppBackgroundWork runs.
    static inline std::function<bool()> BackgroundWorkRunning = [] {
        return TAppBackgroundWork::Running() > 0;
    };

    static QString QuestionText(const QWidget *AForm);
    // Asks the close question; true when the program may close.
    static bool AskToClose(QWidget *AForm);
    // The event that closes a guarded form without the question (posted by the idle close).
    static QEvent::Type CloseEventType();

    QWidget *Form() const { return FForm; }
    bool Forced() const { return FForced; }
    void SetForced(bool AForced) { FForced = AForced; }
    bool Ending() const { return FEnding; }
    void SetEnding(bool AEnding) { FEnding = AEnding; }
    // The desktop session is ending: closes the form without the question; false (and the
    // session end is cancelled) when the form refuses.
    bool SessionEnding();

    bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
    explicit TAppExitGuard(QWidget *AForm);
    bool CloseQuery(QCloseEvent *AEvent);

    QWidget *FForm = nullptr;
    bool FForced = false;
    bool FEnding = false;
};

// Drives the countdown dialog of the idle close.
class TAppIdleCountdown : public QObject
{
    Q_OBJECT

public:
    TAppIdleCountdown(TfrmAppDialog *ADialog, int AMinutes, int ASeconds);

    static QString Text(int AMinutes, int ASeconds);
    // Shows the countdown modally; true when it ran out, false when the user stopped it.
    static bool Execute(int AMinutes, int ASeconds = 60);

    // One second passed.
    void Tick();
    int Left() const { return FLeft; }
    QTimer *Timer() const { return FTimer; }

private:
    TfrmAppDialog *FDialog = nullptr;
    int FMinutes = 0;
    int FLeft = 0;
    QTimer *FTimer = nullptr;
};
