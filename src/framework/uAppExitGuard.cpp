/*
 * Asks before the main window closes, and closes the program by itself after a set idle time. An
 * application-wide event filter stamps the last activity, and a timer compares that stamp with the
 * setting. When the time is up, a countdown dialog runs, open modal windows are cancelled and a
 * private event closes the form without the question. Ordinary closes reach a guard object
 * filtering the form's events, which decides the close event itself. Both halves share one
 * process-wide state: the clock, the activity stamp and the flags that keep a second idle close
 * from starting.
 */
#include "uAppExitGuard.h"

#include "uAppDialog.h"
#include "uAppError.h"
#include "uAppIdle.h"
#include "uAppSettings.h"
#include "uAppTheme.h"
#include "uAppWindows.h"
#include "uFormat.h"
#include "uLogger.h"
#include "uStringUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace {

const QString IdleValueName = QStringLiteral("BezczynnoscMinuty");
const QString ClosingTitle = QStringLiteral("Zamykanie programu");
constexpr int CheckIntervalMs = 15000;
constexpr int MaxIdleMinutes = 1440;

struct TGuardState
{
    QElapsedTimer Clock;
    std::function<qint64()> ClockForTests;
    qint64 LastActivity = 0;
    // True while the countdown dialog is open. The dialog's own event loop keeps the 15-second
    // timer running, so without this flag a second countdown could open above the first.
    bool Checking = false;
    // The window an idle close waits to close until cancelled windows have returned; the
    // wait ends with the window.
    QPointer<QWidget> Closing;
    bool Quitting = false;
    // Becomes null when the application deletes the watcher as its child, so Finalize never
    // deletes it twice.
    QPointer<QObject> Events;
};

// The clock starts with the first call, so without a test clock the times used here are
// milliseconds since then.
TGuardState &State()
{
    static TGuardState state = [] {
        TGuardState initial;
        initial.Clock.start();
        return initial;
    }();
    return state;
}

// Watches the whole application for the user's hand on the mouse or keyboard, and runs the
// idle check every 15 seconds.
class TAppExitGuardEvents : public QObject
{
public:
    // The mouse position is taken at the start, so that a first move event at that same place does
    // not count as activity.
    explicit TAppExitGuardEvents(QObject *AParent)
        : QObject(AParent)
        , FMousePos(QCursor::pos())
    {
        setObjectName(QStringLiteral("AppExitGuardEvents"));
        QCoreApplication::instance()->installEventFilter(this);
        FTimer = new QTimer(this);
        FTimer->setObjectName(QStringLiteral("tmrIdle"));
        FTimer->setInterval(CheckIntervalMs);
        connect(FTimer, &QTimer::timeout, this,
                [] { TAppExitGuard::CheckIdle(TAppWindows::MainWindow()); });
        FTimer->start();
        // The GuardOf test is more than a shortcut: Install also counts as activity, so calling it
        // on every idle pass would restart the idle period each time and the countdown would never
        // come.
        TAppIdle::Add(this, [] {
            QWidget *main = TAppWindows::MainWindow();
            if (main && main->isVisible() && !main->isModal() && !TAppExitGuard::GuardOf(main))
                TAppExitGuard::Install(main);
        });
        connect(qApp, &QCoreApplication::aboutToQuit, this, [] { State().Quitting = true; });
    }

    ~TAppExitGuardEvents() override { TAppIdle::Remove(this); }

    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        switch (AEvent->type()) {
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseMove: {
            // A window repainted under a resting mouse sends moves too: only a new position
            // is the user's hand.
            const QPoint position = static_cast<QMouseEvent *>(AEvent)->globalPosition().toPoint();
            if (position != FMousePos) {
                FMousePos = position;
                TAppExitGuard::Activity();
            }
            break;
        }
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            TAppExitGuard::Activity();
            break;
        default:
            break;
        }
        // The filter only watches. Returning true would take the input away from the whole
        // application.
        return false;
    }

private:
    QTimer *FTimer = nullptr;
    QPoint FMousePos;
};

} // namespace

TAppExitGuard::TAppExitGuard(QWidget *AForm)
    : QObject(AForm)
    , FForm(AForm)
{
    setObjectName(QStringLiteral("AppExitGuard"));
    AForm->installEventFilter(this);
    QPointer<TAppExitGuard> self = this;
    connect(qApp, &QGuiApplication::commitDataRequest, this, [self](QSessionManager &AManager) {
        if (self && !self->SessionEnding())
            AManager.cancel();
    });
}

TAppExitGuard::~TAppExitGuard()
{
    if (FForm)
        FForm->removeEventFilter(this);
}

// A second call does nothing while the watcher lives. Activity is stamped first, so the idle
// period counts from here and not from the stamp's initial 0.
void TAppExitGuard::Initialize()
{
    TGuardState &state = State();
    if (state.Events || !TAppWindows::IsGuiProcess() || !QCoreApplication::instance())
        return;
    Activity();
    state.Events = new TAppExitGuardEvents(QCoreApplication::instance());
}

// Deleting the watcher ends its timer, event filter and idle handler. Guards already installed on
// forms stay in place, and Initialize may be called again.
void TAppExitGuard::Finalize()
{
    delete State().Events.data();
}

bool TAppExitGuard::IsInitialized()
{
    return !State().Events.isNull();
}

// Searches direct children only, so a guard belonging to a widget deeper inside the form is not
// taken for the form's own.
TAppExitGuard *TAppExitGuard::GuardOf(const QWidget *AForm)
{
    return AForm ? AForm->findChild<TAppExitGuard *>(QString(), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

TAppExitGuard *TAppExitGuard::Install(QWidget *AForm)
{
    if (!AForm)
        throw EArgumentError(QStringLiteral("Obsługa zamykania wymaga okna."));
    TAppExitGuard *guard = GuardOf(AForm);
    if (!guard)
        guard = new TAppExitGuard(AForm);
    Activity();
    return guard;
}

// A form without a guard is closed plainly. If the form refuses, CloseQuery clears the forced
// flag, so the next close asks again.
void TAppExitGuard::CloseWithoutQuestion(QWidget *AForm)
{
    if (!AForm)
        return;
    if (TAppExitGuard *guard = GuardOf(AForm))
        guard->SetForced(true);
    AForm->close();
}

QString TAppExitGuard::SettingsKey()
{
    return TAppSettings::RootKeyPath() + QStringLiteral("\\Zamykanie");
}

// The stored value is clamped on reading as well, since it may have been changed outside
// SetIdleMinutes: -5 gives 0 and 5000 gives 1440. 0, also the default, switches the idle close
// off.
int TAppExitGuard::IdleMinutes()
{
    return std::clamp(TAppSettings::ReadInteger(SettingsKey(), IdleValueName, 0), 0,
                      MaxIdleMinutes);
}

void TAppExitGuard::SetIdleMinutes(int AValue)
{
    if (!TAppSettings::Write(SettingsKey(), IdleValueName, std::clamp(AValue, 0, MaxIdleMinutes)))
        throw ERegistryException(
            Format(QStringLiteral("Nie można zapisać ustawień zamykania programu (HKCU\\%s)."),
                   {SettingsKey()}));
    // The new period starts now; otherwise a shorter one could already have run out.
    Activity();
}

void TAppExitGuard::Activity()
{
    State().LastActivity = Now();
}

qint64 TAppExitGuard::LastActivity()
{
    return State().LastActivity;
}

// With the last activity at 1000 ms and a limit of 1 minute, 60999 gives 59 whole seconds and is
// not idle, while 61000 gives 60 and is. A time not later than the stamp is never idle, nor is a
// limit of 0.
bool TAppExitGuard::IsIdle(qint64 ANow, int AMinutes)
{
    const qint64 last = LastActivity();
    return AMinutes > 0 && ANow > last && (ANow - last) / 1000 >= qint64(AMinutes) * 60;
}

qint64 TAppExitGuard::Now()
{
    const TGuardState &state = State();
    return state.ClockForTests ? state.ClockForTests() : state.Clock.elapsed();
}

// An empty function brings the real clock back. The activity stamp keeps its value from the
// previous clock, so call Activity after a switch before relying on IsIdle.
void TAppExitGuard::SetClockForTests(std::function<qint64()> ANow)
{
    State().ClockForTests = std::move(ANow);
}

void TAppExitGuard::ResetQuittingForTests()
{
    State().Quitting = false;
}

// Runs in stages: the countdown, the cancelling of modal windows, the background work check and
// the close. The later stages may happen after this method has returned, so true means that the
// close is under way, not that the form has closed.
bool TAppExitGuard::CheckIdle(QWidget *AForm)
{
    TGuardState &state = State();
    if (state.Checking || !state.Closing.isNull() || !AForm || !AForm->isVisible())
        return false;
    const int minutes = IdleMinutes();
    if (!IsIdle(Now(), minutes))
        return false;
    state.Checking = true;
    // The countdown runs a nested event loop in which the form can be destroyed, hence the guarded
    // pointer.
    QPointer<QWidget> form = AForm;
    bool ranOut = false;
    try {
        ranOut = TAppIdleCountdown::Execute(minutes, 60);
    } catch (...) {
        // Left set, the flag would block every later idle check.
        state.Checking = false;
        throw;
    }
    state.Checking = false;
    if (!ranOut || !form) {
        Activity();
        return false;
    }
    // Unsaved work must never be cut off: a window that refuses to close, or work still
    // running in the background, keeps the program open for another idle period. A window
    // cancelled here returns into the code that opened it, perhaps a tab's, so the close that
    // frees the tabs waits until that code has returned.
    state.Closing = form;
    // Both flags are shared with the callback by pointer, because it can run after this method and
    // its local variables are gone.
    auto started = std::make_shared<bool>(false);
    auto waited = std::make_shared<bool>(false);
    TAppWindows::AfterModalWindows(
        form,
        [form, started, waited] {
            State().Closing = nullptr;
            if (!form)
                return;
            // Asked only now, after the countdown and the wait, so that work begun in the meantime
            // counts too.
            if (BackgroundWorkRunning && BackgroundWorkRunning()) {
                TLogger::Warning(QStringLiteral(
                    "Program nie został zamknięty po bezczynności: trwa praca w tle."));
                Activity();
                return;
            }
            *started = true;
            // Install makes sure that a guard exists to recognise the private event; a form
            // without one would ignore it.
            Install(form)->SetForced(true);
            if (*waited) {
                // Every window has returned and this runs on the loop below them all.
                QEvent close(CloseEventType());
                QCoreApplication::sendEvent(form, &close);
            } else {
                // The callback ran before CheckIdle returned, so the close is posted and waits
                // until control is back in the event loop.
                QCoreApplication::postEvent(form, new QEvent(CloseEventType()));
            }
        },
        [] {
            State().Closing = nullptr;
            TLogger::Warning(QStringLiteral(
                "Program nie został zamknięty po bezczynności: otwarte okno nie pozwala się zamknąć."));
            Activity();
        });
    // Still waiting for the windows: the close is on its way.
    if (!state.Closing.isNull()) {
        *waited = true;
        return true;
    }
    // One of the callbacks has already run: true when it posted the close, false when background
    // work, a refusing window or a vanished form stopped it.
    return *started;
}

// Uses the window title when the application has none. With both empty the text becomes "Zamknąć
// program ?" and then "Zamknąć program?".
QString TAppExitGuard::QuestionText(const QWidget *AForm)
{
    QString name = TStringUtils::Trim(TAppWindows::ApplicationTitle());
    if (name.isEmpty() && AForm)
        name = TStringUtils::Trim(AForm->windowTitle());
    QString text = Format(QStringLiteral("Zamknąć program %s?"), {name});
    // One replacement is not always enough: four blanks become two, and only the next round leaves
    // one.
    while (text.contains(QStringLiteral("  ")))
        text.replace(QStringLiteral("  "), QStringLiteral(" "));
    text.replace(QStringLiteral(" ?"), QStringLiteral("?"));
    return text;
}

// With an extra action the dialog has three answers, and the standard buttons change meaning: Yes
// runs the action, whose result decides about closing, No closes, and anything else keeps the
// program open.
bool TAppExitGuard::AskToClose(QWidget *AForm)
{
    const QString text = QuestionText(AForm);
    QString caption;
    TExitGuardAction action;
    // An offer with an empty function is ignored, since calling it would throw.
    if (ExitGuardExtraAction && ExitGuardExtraAction(caption, action) && action) {
        TAppDialogOptions options = TAppDialog::MakeOptions(dkConfirmation, text, ClosingTitle);
        options.Buttons = {dbYes, dbNo, dbCancel};
        options.DefaultButton = dbNo;
        options.Captions[dbYes] = caption;
        options.Captions[dbNo] = QStringLiteral("Zamknij");
        options.Captions[dbCancel] = QStringLiteral("Anuluj");
        switch (TAppDialog::Show(options)) {
        case mrYes:
            return action();
        case mrNo:
            return true;
        default:
            return false;
        }
    }
    return TAppDialog::Confirm(text, ClosingTitle, true, QStringLiteral("Zamknij"));
}

QEvent::Type TAppExitGuard::CloseEventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// The flag makes CloseQuery skip the question during close(). It is cleared after a refusal, so
// that a later close by the user asks again.
bool TAppExitGuard::SessionEnding()
{
    FEnding = true;
    const bool closed = FForm && FForm->close();
    if (!closed)
        FEnding = false;
    return closed;
}

bool TAppExitGuard::eventFilter(QObject *AObject, QEvent *AEvent)
{
    if (AObject != FForm)
        return false;
    // The private event turns into a forced close. That close() sends a QCloseEvent, which comes
    // back through this filter and on to CloseQuery.
    if (AEvent->type() == CloseEventType()) {
        FForced = true;
        FForm->close();
        return true;
    }
    if (AEvent->type() == QEvent::Close)
        return CloseQuery(static_cast<QCloseEvent *>(AEvent));
    return false;
}

// Decides a close in two steps: first the question, unless the close is forced, the session is
// ending or the program is quitting, then the form's own close handling. Either step can refuse.
bool TAppExitGuard::CloseQuery(QCloseEvent *AEvent)
{
    bool canClose = true;
    if (!FForced && !FEnding && !State().Quitting)
        canClose = AskToClose(FForm);
    if (canClose) {
        // The window's own close handling runs now, so that its answer is known here.
        static_cast<QObject *>(FForm)->event(AEvent);
        canClose = AEvent->isAccepted();
    }
    if (!canClose) {
        AEvent->ignore();
        // Force is valid for one attempt only. Kept after a refusal, it would let the next
        // accidental close through without a question.
        FForced = false;
    }
    // The form has already handled the event above if it was allowed to, so Qt must not deliver it
    // a second time.
    return true;
}

TAppIdleCountdown::TAppIdleCountdown(TfrmAppDialog *ADialog, int AMinutes, int ASeconds)
    : QObject(ADialog)
    , FDialog(ADialog)
    , FMinutes(AMinutes)
    , FLeft(ASeconds)
{
    setObjectName(QStringLiteral("AppIdleCountdown"));
    FTimer = new QTimer(this);
    FTimer->setInterval(1000);
    connect(FTimer, &QTimer::timeout, this, &TAppIdleCountdown::Tick);
    FTimer->start();
}

QString TAppIdleCountdown::Text(int AMinutes, int ASeconds)
{
    return Format(
        QStringLiteral(
            "Brak pracy w programie od %d min. Program zostanie zamknięty za %d s - niezapisane zmiany w otwartych oknach przepadną."),
        {AMinutes, ASeconds});
}

bool TAppIdleCountdown::Execute(int AMinutes, int ASeconds)
{
    TAppTheme::Initialize();
    TfrmAppDialog dialog;
    TAppDialogOptions options =
        TAppDialog::MakeOptions(dkWarning, Text(AMinutes, ASeconds), ClosingTitle);
    options.Buttons = {dbCancel};
    options.DefaultButton = dbCancel;
    options.Captions[dbCancel] = QStringLiteral("Nie zamykaj");
    dialog.Prepare(options);
    // Not a leak: the dialog is the parent and deletes the countdown when it goes out of scope.
    new TAppIdleCountdown(&dialog, AMinutes, ASeconds);
    // The only button is Cancel, so mrOk means that Tick ended the dialog.
    return TAppDialog::RunModal(dialog) == mrOk;
}

// Starting from 60, the first 59 ticks show 59 down to 1, and the 60th reaches 0 and closes the
// dialog with mrOk.
void TAppIdleCountdown::Tick()
{
    --FLeft;
    if (FLeft > 0) {
        FDialog->SetMessageText(Text(FMinutes, FLeft));
        return;
    }
    FTimer->stop();
    FDialog->done(mrOk);
}
