/*
 * Checks how the program closes: the question before the main window goes, the ways past it, and
 * the automatic close after idle time. The guard installed on a window sees the close first and
 * asks through TAppDialog; only a consent lets the event reach the window's own closeEvent, which
 * TMainWindow counts. CheckIdle compares the last activity with the stored minutes, runs a
 * countdown dialog, rejects open dialogs and leaves the main window's close to the event loop, so
 * tests process events before checking it. Time is the fixture's FNow, and answers come from the
 * TAppDialog::Exec hook, so no test waits for real minutes.
 */
#include <framework/uAppDataDirectory.h>
#include <framework/uAppDialog.h>
#include <framework/uAppError.h>
#include <framework/uAppExitGuard.h>
#include <framework/uAppIdle.h>
#include <framework/uAppSettings.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindows.h>
#include <framework/uLogger.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <support/TestSupport.h>
#include <thread>

namespace {

// A main window whose own close handling may refuse, as one with unsaved work does.
class TMainWindow : public QWidget
{
public:
    // When set, the close event is ignored, so the window stays visible and close returns false.
    bool Refuse = false;
    // Counts close events that got past the guard. It stays 0 when the question was answered with
    // a refusal.
    int OwnCloses = 0;

protected:
    void closeEvent(QCloseEvent *AEvent) override
    {
        ++OwnCloses;
        if (Refuse)
            AEvent->ignore();
    }
};

// The test clock counts milliseconds, so one minute is 60000.
constexpr qint64 Minute = 60 * 1000;

// Fixture that replaces the clock, the answers and the data directory. By default a dialog is not
// shown at all: its options are recorded and FAnswer is returned.
class AppExitGuard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The directory is switched before the logger is reset, here and in TearDown, so the
        // logger starts over with the new directory already in place.
        TAppDataDirectory::SetDataDirectoryOverride(FData.Path());
        TLogger::ResetForTests();
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        TAppExitGuard::SetClockForTests([this] { return FNow; });
        // Must follow SetClockForTests: it stamps the last activity with the test clock, so idle
        // time starts at FNow and not at a leftover real time.
        TAppExitGuard::Activity();
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Kolvarina przychodów"));
        // FAnswer is read when the dialog is run, so a test can change it between two closes
        // without setting the hook again.
        TAppDialog::Exec = [this](TfrmAppDialog &ADialog) {
            FQuestions << ADialog.Options();
            return int(FAnswer);
        };
    }
    void TearDown() override
    {
        TAppDialog::Exec = nullptr;
        ExitGuardExtraAction = nullptr;
        // Puts back the function saved when the fixture was constructed, so a replacement made by
        // a test does not last beyond it.
        TAppExitGuard::BackgroundWorkRunning = FBackgroundWorkRunning;
        // The clock hook captures this fixture and must go before the fixture does.
        TAppExitGuard::SetClockForTests(nullptr);
        TAppWindows::SetMainWindow(nullptr);
        QGuiApplication::setApplicationDisplayName(QString());
        TAppDataDirectory::SetDataDirectoryOverride(QString());
        TLogger::ResetForTests();
    }

    // Reads the whole log as UTF-8. A log that cannot be opened gives an empty string, so a check
    // for a message then fails instead of crashing.
    static QString LogContent()
    {
        QFile file(TLogger::FileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Runs the countdown dialog to its end, or stops it after AStopAfter seconds.
    void CountDown(int AStopAfter = -1)
    {
        // Replaces the recording hook with one that ticks the countdown by hand, one tick per
        // second of the dialog. The default of -1 never matches a second, so the countdown runs
        // until the result is mrOk, for sixty ticks at most. With 20 it ticks twenty times and
        // then rejects the dialog as the user would.
        TAppDialog::Exec = [this, AStopAfter](TfrmAppDialog &ADialog) {
            auto *countdown = ADialog.findChild<TAppIdleCountdown *>();
            // Recorded before the first tick, so the first entry shows the full 60 seconds; later
            // entries follow each tick.
            FCountdownTexts << ADialog.Options().Message;
            FQuestions << ADialog.Options();
            for (int second = 0; second < 60 && ADialog.result() != mrOk; ++second) {
                if (second == AStopAfter) {
                    ADialog.reject();
                    return ADialog.result();
                }
                countdown->Tick();
                FCountdownTexts << ADialog.Options().Message;
            }
            return ADialog.result();
        };
    }

    TTestEnvironment FEnvironment;
    TTestFolder FData;
    const std::function<bool()> FBackgroundWorkRunning = TAppExitGuard::BackgroundWorkRunning;
    // Starting above zero leaves room for a moment before the last activity, which one test needs.
    qint64 FNow = 10 * Minute;
    TModalResult FAnswer = mrNo;
    QList<TAppDialogOptions> FQuestions;
    // Message texts seen by CountDown, in order, used to check the first and last remaining
    // seconds.
    QStringList FCountdownTexts;
};

// The minutes are limited to 0 through 1440 both when saved and when read. 1441 is stored as 1440
// and -5 as 0, and a 5000 written past the setter is still read as 1440. A missing key means 0.
TEST_F(AppExitGuard, StoresTheIdleTimeWithinADay)
{
    const struct
    {
        int Value, Stored;
    } cases[] = {{0, 0}, {10, 10}, {1440, 1440}, {1441, 1440}, {-5, 0}};
    for (const auto &c : cases) {
        TAppExitGuard::SetIdleMinutes(c.Value);
        EXPECT_EQ(TAppSettings::ReadInteger(TAppExitGuard::SettingsKey(),
                                            QStringLiteral("BezczynnoscMinuty"), -1),
                  c.Stored);
        EXPECT_EQ(TAppExitGuard::IdleMinutes(), c.Stored);
    }
    TAppSettings::Write(TAppExitGuard::SettingsKey(), QStringLiteral("BezczynnoscMinuty"), 5000);
    EXPECT_EQ(TAppExitGuard::IdleMinutes(), 1440);
    TAppSettings::DeleteKey(TAppExitGuard::SettingsKey());
    EXPECT_EQ(TAppExitGuard::IdleMinutes(), 0);

    // The clock moves on by a minute so that a restart of the idle time becomes visible: a failed
    // save must leave the last activity in the past, while the successful one further down sets it
    // to now.
    FNow += Minute;
    TAppSettings::SetReadOnlyForTests(true);
    try {
        TAppExitGuard::SetIdleMinutes(30);
        // Reached only if no exception came, which would mean the failed save went unnoticed.
        ADD_FAILURE() << "a read-only store accepted the idle time";
    } catch (const ERegistryException &e) {
        EXPECT_EQ(
            e.Message(),
            QStringLiteral(
                "Nie można zapisać ustawień zamykania programu (HKCU\\Software\\QVR Software\\Zamykanie)."));
    }
    EXPECT_LT(TAppExitGuard::LastActivity(), FNow);
    TAppSettings::SetReadOnlyForTests(false);
    TAppExitGuard::SetIdleMinutes(30);
    EXPECT_EQ(TAppExitGuard::LastActivity(), FNow);
}

// The limit is inclusive: exactly 10 minutes is idle, one millisecond less is not. Zero minutes
// switches the check off however long the pause, and a time before the last activity does not
// count as idle.
TEST_F(AppExitGuard, CountsWholeMinutesOfTheMonotonicClock)
{
    const qint64 last = TAppExitGuard::LastActivity();
    EXPECT_TRUE(TAppExitGuard::IsIdle(last + 10 * Minute, 10));
    EXPECT_FALSE(TAppExitGuard::IsIdle(last + 10 * Minute - 1, 10));
    EXPECT_FALSE(TAppExitGuard::IsIdle(last + 100 * Minute, 0));
    EXPECT_FALSE(TAppExitGuard::IsIdle(last - Minute, 1));
}

// The name is looked for in two places: first the application's display name, then the window
// title without its outer spaces. If both are blank, the question names no program.
TEST_F(AppExitGuard, NamesTheProgramInTheQuestion)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("  Okno główne  "));
    EXPECT_EQ(TAppExitGuard::QuestionText(&window),
              QStringLiteral("Zamknąć program Kolvarina przychodów?"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("   "));
    EXPECT_EQ(TAppExitGuard::QuestionText(&window), QStringLiteral("Zamknąć program Okno główne?"));
    window.setWindowTitle(QString());
    EXPECT_EQ(TAppExitGuard::QuestionText(&window), QStringLiteral("Zamknąć program?"));
}

// Installing twice must return the same guard, since a second one on the same window could ask the
// question twice.
TEST_F(AppExitGuard, AsksBeforeTheMainWindowCloses)
{
    TMainWindow main;
    main.show();
    TAppExitGuard *guard = TAppExitGuard::Install(&main);
    EXPECT_EQ(TAppExitGuard::GuardOf(&main), guard);
    EXPECT_EQ(TAppExitGuard::Install(&main), guard);

    FAnswer = mrNo;
    EXPECT_FALSE(main.close());
    EXPECT_TRUE(main.isVisible());
    // Zero shows that the guard stopped the event before the window's own handling ran, so no
    // cleanup starts for a close that was refused.
    EXPECT_EQ(main.OwnCloses, 0);
    ASSERT_EQ(FQuestions.size(), 1);
    EXPECT_EQ(FQuestions[0].Kind, dkConfirmation);
    EXPECT_EQ(FQuestions[0].Title, QStringLiteral("Zamykanie programu"));
    EXPECT_EQ(FQuestions[0].Message, QStringLiteral("Zamknąć program Kolvarina przychodów?"));
    EXPECT_EQ(FQuestions[0].Captions[dbYes], QStringLiteral("Zamknij"));
    EXPECT_EQ(FQuestions[0].DefaultButton, dbYes);

    FAnswer = mrYes;
    EXPECT_TRUE(main.close());
    EXPECT_EQ(main.OwnCloses, 1);
}

// Runs the close through the dialog's real keyboard handling instead of a ready answer, so focus,
// result and the guard's decision are checked together.
TEST_F(AppExitGuard, EnterOnTheButtonTabbedToAnswersTheQuestion)
{
    TMainWindow main;
    main.show();
    TAppExitGuard::Install(&main);
    // The hook holds this by reference, so setting it to 0 later changes the second run without a
    // new hook.
    int tabs = 1;
    TAppDialog::Exec = [&tabs](TfrmAppDialog &ADialog) {
        ADialog.show();
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(ADialog.focusWidget(), Qt::Key_Tab);
        QTest::keyClick(ADialog.focusWidget(), Qt::Key_Return);
        return ADialog.result();
    };
    // "Zamknij" has the focus; one Tab goes to "Nie".
    EXPECT_FALSE(main.close());
    EXPECT_TRUE(main.isVisible());
    tabs = 0;
    EXPECT_TRUE(main.close());
    EXPECT_EQ(main.OwnCloses, 1);
}

// A forced close and the end of the session both skip the question, but the window may still
// refuse. The exemption lasts for that one attempt: Ending is false again after a refusal, and the
// next ordinary close asks.
TEST_F(AppExitGuard, ClosesWithoutAskingWhenForcedOrWhenTheSessionEnds)
{
    TMainWindow main;
    main.show();
    TAppExitGuard *guard = TAppExitGuard::Install(&main);
    TAppExitGuard::CloseWithoutQuestion(&main);
    EXPECT_FALSE(main.isVisible());
    EXPECT_TRUE(FQuestions.isEmpty());

    main.show();
    main.Refuse = true;
    EXPECT_FALSE(guard->SessionEnding());
    EXPECT_TRUE(FQuestions.isEmpty());
    EXPECT_FALSE(guard->Ending());
    // The window refused, so the cancelled session end brings the question back.
    main.Refuse = false;
    FAnswer = mrNo;
    EXPECT_FALSE(main.close());
    EXPECT_EQ(FQuestions.size(), 1);
    // FAnswer is still mrNo, so a question here would have kept the window open. The count staying
    // at 1 confirms that none was asked.
    EXPECT_TRUE(guard->SessionEnding());
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(FQuestions.size(), 1);
}

TEST_F(AppExitGuard, ARefusedForcedCloseAsksAgainNextTime)
{
    TMainWindow main;
    main.show();
    TAppExitGuard *guard = TAppExitGuard::Install(&main);
    main.Refuse = true;
    TAppExitGuard::CloseWithoutQuestion(&main);
    EXPECT_TRUE(main.isVisible());
    // The mark for a forced close has to be taken back when the window refuses. If it stayed set,
    // the next ordinary close would go through without a question.
    EXPECT_FALSE(guard->Forced());
    main.Refuse = false;
    FAnswer = mrNo;
    main.close();
    EXPECT_EQ(FQuestions.size(), 1);
}

// With an extra action the buttons change their meaning: Yes runs the action and then closes, No
// closes without it, and Cancel keeps the window open.
TEST_F(AppExitGuard, OffersTheExtraActionAsAThirdButton)
{
    int actions = 0;
    bool allow = false;
    // The hook fills in the caption and the action and returns true to have the button offered.
    ExitGuardExtraAction = [&](QString &ACaption, TExitGuardAction &AAction) {
        ACaption = QStringLiteral("Utwórz kopię bazy i zamknij");
        // The action's own result decides whether the close goes on. With allow false the action
        // has run once, yet the window stays open.
        AAction = [&] {
            ++actions;
            return allow;
        };
        return true;
    };
    TMainWindow main;
    main.show();
    TAppExitGuard::Install(&main);

    FAnswer = mrYes;
    EXPECT_FALSE(main.close());
    EXPECT_EQ(actions, 1);
    ASSERT_EQ(FQuestions.size(), 1);
    EXPECT_EQ(FQuestions[0].Buttons, (TAppDialogButtons{dbYes, dbNo, dbCancel}));
    // The default moves from Yes to No, so Enter means a plain close and does not start the extra
    // action.
    EXPECT_EQ(FQuestions[0].DefaultButton, dbNo);
    EXPECT_EQ(TAppDialog::ButtonCaption(FQuestions[0], dbYes),
              QStringLiteral("Utwórz kopię bazy i zamknij"));
    EXPECT_EQ(TAppDialog::ButtonCaption(FQuestions[0], dbNo), QStringLiteral("Zamknij"));
    EXPECT_EQ(TAppDialog::ButtonCaption(FQuestions[0], dbCancel), QStringLiteral("Anuluj"));

    FAnswer = mrCancel;
    EXPECT_FALSE(main.close());
    allow = true;
    FAnswer = mrYes;
    EXPECT_TRUE(main.close());
    // The cancelled close in between added nothing: the two runs are the refused one and the
    // allowed one.
    EXPECT_EQ(actions, 2);

    main.show();
    FAnswer = mrNo;
    EXPECT_TRUE(main.close());
    EXPECT_EQ(actions, 2);
}

// The two entry points treat a null window differently: Install throws, because there is nothing
// to watch, while CloseWithoutQuestion accepts null and returns.
TEST_F(AppExitGuard, NeedsAWindowToGuard)
{
    try {
        TAppExitGuard::Install(nullptr);
        ADD_FAILURE() << "a guard without a window was installed";
    } catch (const EArgumentError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Obsługa zamykania wymaga okna."));
    }
    TAppExitGuard::CloseWithoutQuestion(nullptr);
}

TEST_F(AppExitGuard, AfterTheIdleTimeTheCountdownClosesTheProgramAndItsDialogs)
{
    TAppExitGuard::SetIdleMinutes(10);
    TMainWindow main;
    main.show();
    TAppWindows::SetMainWindow(&main);
    // A modal dialog left open stands for forgotten work; it has to be rejected before the main
    // window can close.
    QDialog left(&main);
    left.setWindowModality(Qt::ApplicationModal);
    left.show();

    // Nine minutes and 59 seconds: no countdown may appear yet. The next second brings the time to
    // exactly 10 minutes, which is enough.
    FNow += 10 * Minute - 1000;
    EXPECT_FALSE(TAppExitGuard::CheckIdle(&main));
    EXPECT_TRUE(FQuestions.isEmpty());

    FNow += 1000;
    CountDown();
    EXPECT_TRUE(TAppExitGuard::CheckIdle(&main));
    ASSERT_EQ(FQuestions.size(), 1);
    EXPECT_EQ(FQuestions[0].Kind, dkWarning);
    EXPECT_EQ(FQuestions[0].Title, QStringLiteral("Zamykanie programu"));
    EXPECT_EQ(TAppDialog::ButtonCaption(FQuestions[0], dbCancel), QStringLiteral("Nie zamykaj"));
    // The countdown offers a single button, which keeps the program open; closing comes from the
    // seconds running out and not from a click.
    EXPECT_EQ(FQuestions[0].Buttons, TAppDialogButtons{dbCancel});
    EXPECT_EQ(
        FCountdownTexts.first(),
        QStringLiteral(
            "Brak pracy w programie od 10 min. Program zostanie zamknięty za 60 s - niezapisane zmiany w otwartych oknach przepadną."));
    EXPECT_EQ(
        FCountdownTexts.last(),
        QStringLiteral(
            "Brak pracy w programie od 10 min. Program zostanie zamknięty za 1 s - niezapisane zmiany w otwartych oknach przepadną."));
    EXPECT_FALSE(left.isVisible());
    EXPECT_EQ(left.result(), QDialog::Rejected);

    // CheckIdle has already returned true, but the main window's close is left to the event loop,
    // so events must run before the window is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(main.OwnCloses, 1);
    // Still the countdown alone: the idle close does not ask the ordinary exit question as well.
    EXPECT_EQ(FQuestions.size(), 1);
}

// A window opened by a tab returns into the tab's code; the close that frees the tabs may come
// only once that code has returned, whatever the window's code opens after it is cancelled.
TEST_F(AppExitGuard, TheIdleCloseWaitsForTheCodeThatOpenedAWindowToReturn)
{
    // One case returns from the window directly; the other opens a further modal window after the
    // first was cancelled, which starts another nested event loop while the tab's code is still
    // running.
    struct TCase
    {
        const char *Name;
        bool AsksOnReturn;
    };
    const TCase cases[] = {{"editor", false}, {"editor asking again when cancelled", true}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Saving the minutes also restarts the idle time, so the second case starts fresh although
        // FNow has already advanced.
        TAppExitGuard::SetIdleMinutes(10);
        TMainWindow main;
        main.show();
        TAppWindows::SetMainWindow(&main);
        CountDown();

        // Minus one means the point was never reached, which cannot be mistaken for a count of
        // zero closes.
        int closesWhenEditorReturned = -1;
        int closesWhenQuestionReturned = -1;
        QDialog editor(&main);
        editor.setWindowModality(Qt::ApplicationModal);
        // The timer fires inside editor.exec, so CheckIdle is called from within the nested loop,
        // as it would be with an editor open in the running program.
        QTimer::singleShot(0, &editor, [this, &main] {
            FNow += 11 * Minute;
            TAppExitGuard::CheckIdle(&main);
        });
        editor.exec();
        // Read at once after exec returns, before anything else can process events. A 1 here would
        // mean the main window closed while the code that opened the editor was still on the
        // stack.
        closesWhenEditorReturned = main.OwnCloses;
        if (c.AsksOnReturn) {
            QDialog question(&main);
            question.setWindowModality(Qt::ApplicationModal);
            QTimer::singleShot(0, &question, [&question] { question.accept(); });
            // Whatever comes of it, the editor must have been cancelled rather than left open.
            EXPECT_EQ(editor.result(), QDialog::Rejected);
            question.exec();
            closesWhenQuestionReturned = main.OwnCloses;
        }
        EXPECT_EQ(closesWhenEditorReturned, 0);
        if (c.AsksOnReturn) {
            EXPECT_EQ(closesWhenQuestionReturned, 0);
        }

        // The close may need more than one turn of the event loop. The limit of 1000 makes a close
        // that never comes fail the test rather than hang it.
        for (int turn = 0; turn < 1000 && main.isVisible(); ++turn)
            QCoreApplication::processEvents();
        EXPECT_FALSE(main.isVisible());
        EXPECT_EQ(main.OwnCloses, 1);
        // The window is destroyed at the end of this loop step, so the static pointer to it is
        // cleared first.
        TAppWindows::SetMainWindow(nullptr);
    }
}

// Stopping after twenty of the sixty seconds counts as activity: the last activity becomes FNow
// and the full ten minutes start again.
TEST_F(AppExitGuard, StoppingTheCountdownStartsTheIdleTimeAgain)
{
    TAppExitGuard::SetIdleMinutes(10);
    TMainWindow main;
    main.show();
    FNow += 11 * Minute;
    CountDown(20);
    EXPECT_FALSE(TAppExitGuard::CheckIdle(&main));
    EXPECT_EQ(TAppExitGuard::LastActivity(), FNow);
    QCoreApplication::processEvents();
    EXPECT_TRUE(main.isVisible());

    // With zero minutes even a pause of 1000 minutes leads to no countdown.
    TAppExitGuard::SetIdleMinutes(0);
    FNow += 1000 * Minute;
    EXPECT_FALSE(TAppExitGuard::CheckIdle(&main));
}

// The idle close gives way in two situations, an open dialog that will not close and background
// work in progress. In both the window stays open and the reason is logged.
TEST_F(AppExitGuard, NeverCutsOffAWindowThatRefusesOrWorkStillRunning)
{
    TAppExitGuard::SetIdleMinutes(5);
    TMainWindow main;
    main.show();
    // A backup window cannot be closed while its work runs.
    class TBusyDialog : public QDialog
    {
    public:
        using QDialog::QDialog;
        // Doing nothing here means the dialog survives the attempt to cancel it, and that is how
        // the guard finds it still open.
        void reject() override {}
    } busy(&main);
    busy.setWindowModality(Qt::ApplicationModal);
    busy.show();

    FNow += 6 * Minute;
    CountDown();
    EXPECT_FALSE(TAppExitGuard::CheckIdle(&main));
    QCoreApplication::processEvents();
    EXPECT_TRUE(main.isVisible());
    // The failed attempt restarts the idle time, so the program waits the full time again before
    // the next countdown.
    EXPECT_EQ(TAppExitGuard::LastActivity(), FNow);
    EXPECT_THAT(
        LogContent(),
        Includes(QStringLiteral(
            "[OSTRZEŻENIE] Program nie został zamknięty po bezczynności: otwarte okno nie pozwala się zamknąć.")));

    // The dialog is hidden directly because its reject does nothing.
    busy.hide();
    // A server list, say, that runs until it is released.
    std::atomic<bool> release{false};
    // The job holds a reference to the local release flag and loops until the flag is set or the
    // job is cancelled, so it is certainly running during the next check.
    TAppBackgroundWork::Run(
        &main,
        [&release](const TAppJob &AJob) {
            while (!release.load() && !AJob.IsCancelled())
                std::this_thread::yield();
        },
        [](const TAppJobResult<void> &) {});
    // Six more minutes pass the limit of five again, so the refusal below comes from the running
    // work and not from too short a pause.
    FNow += 6 * Minute;
    EXPECT_FALSE(TAppExitGuard::CheckIdle(&main));
    QCoreApplication::processEvents();
    EXPECT_TRUE(main.isVisible());
    EXPECT_THAT(
        LogContent(),
        Includes(QStringLiteral("Program nie został zamknięty po bezczynności: trwa praca w tle.")))
        << LogContent().toStdString();

    release.store(true);
    // The work must have ended before the last check. This wait also keeps the release flag alive
    // until the job no longer reads it.
    ASSERT_TRUE(QTest::qWaitFor([] { return TAppBackgroundWork::Running() == 0; }, TestPatienceMs));
    FNow += 6 * Minute;
    CountDown();
    EXPECT_TRUE(TAppExitGuard::CheckIdle(&main));
}

// Mouse events can arrive without the mouse having moved, so a move counts as activity only if the
// global position has changed. A key press counts at once.
TEST_F(AppExitGuard, ARestingMouseDoesNotKeepTheProgramAwake)
{
    ASSERT_TRUE(TAppExitGuard::IsInitialized());
    QLabel label(QStringLiteral("Ewidencja"));
    label.show();
    const QPointF local(5, 5);
    const QPointF global(300, 300);
    // Builds the event by hand with a chosen global position and sends it directly, so the real
    // cursor plays no part.
    auto move = [&](const QPointF &AGlobal) {
        QMouseEvent event(QEvent::MouseMove, local, AGlobal, Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&label, &event);
    };
    move(global);
    FNow += Minute;
    move(global);
    // The second move had the same position, 300 by 300, so the last activity is still the minute
    // before. Three pixels to the right are enough to bring it to now.
    EXPECT_EQ(TAppExitGuard::LastActivity(), FNow - Minute);
    move(global + QPointF(3, 0));
    EXPECT_EQ(TAppExitGuard::LastActivity(), FNow);
    FNow += Minute;
    QTest::keyClick(&label, Qt::Key_A);
    EXPECT_EQ(TAppExitGuard::LastActivity(), FNow);
}

// The guard is attached by the idle handling once the main window is visible; a window that is set
// but not yet shown gets none.
TEST_F(AppExitGuard, TheMainWindowGetsItsGuardAtTheFirstIdleMomentAndIsCheckedEveryFifteenSeconds)
{
    TMainWindow main;
    TAppWindows::SetMainWindow(&main);
    TAppIdle::Run();
    EXPECT_EQ(TAppExitGuard::GuardOf(&main), nullptr);
    main.show();
    TAppIdle::Run();
    EXPECT_NE(TAppExitGuard::GuardOf(&main), nullptr);

    // The timer is found by name as a child of the application object, so it does not depend on
    // any window.
    const auto *timer =
        QCoreApplication::instance()->findChild<QTimer *>(QStringLiteral("tmrIdle"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 15000);
}

} // namespace
