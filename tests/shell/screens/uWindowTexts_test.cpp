/*
 * Opens the main, register, entry, password reset and login windows at the scales of
 * TAppScale::Scales and checks that their texts are shown whole. The fixture starts a session on a
 * test SQLite database and fills it with sales that pass the limit, so the long warning is there
 * to measure. Windows that would wait for the user are driven through their Exec hooks, which show
 * the form, collect its cut texts and return mrCancel. The scale has to be set before a window is
 * built, so the tests build their windows anew in each pass.
 */
#include <database/uDatabase.h>
#include <framework/uAppCodeForm.h>
#include <framework/uAppDateEdit.h>
#include <framework/uAppMoneyEdit.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindows.h>
#include <framework/uDateUtils.h>
#include <register/uCompanyRepository.h>
#include <register/uRevenueEntryForm.h>
#include <register/uRevenueRegister.h>
#include <register/uRevenueRegisterRepository.h>
#include <shell/uAppMdi.h>
#include <shell/uAppStatusBar.h>
#include <shell/uRevenueApp.h>
#include <shell/uRevenueMainForm.h>
#include <users/uLoginForm.h>
#include <users/uPasswordReset.h>
#include <users/uPasswordResetForm.h>
#include <users/uUserRepository.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <support/FixedDesktop.h>
#include <support/ProgramSession.h>
#include <support/TestSupport.h>
#include <support/WindowTexts.h>
#include <support/database/TestDatabase.h>

namespace {

// Finds the button by the action it carries, since the window hands out actions while a mouse
// click needs a widget. Hidden buttons are passed over; null means that no visible button has the
// action.
QToolButton *ButtonOf(const QWidget &AWindow, const QAction *AAction)
{
    const QList<QToolButton *> buttons = AWindow.findChildren<QToolButton *>();
    for (QToolButton *button : buttons) {
        if (button->defaultAction() == AAction && button->isVisible())
            return button;
    }
    return nullptr;
}

// The program's windows on a 1920 x 1080 screen, for a person who passed the limit of the
// quarter on 21 October 2026, with a long name and a database in a deep folder.
class WindowTexts : public testing::Test
{
protected:
    // Appearance, clock and password iterations are set before the session starts, so that it
    // starts under them. A failed ASSERT here skips the test's body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1920, 1080));
        SetDefaultPasswordIterationsForTests(1000);
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::SetMode(tmLight, false);
        // Two days after the last sale and in the same quarter, so the sales saved below count
        // towards the current one.
        TDateUtils::SetClockForTests([] { return QDateTime(QDate(2026, 10, 23), QTime(9, 0)); });
        QString error;
        ASSERT_TRUE(StartProgramSession(FSession, FFolder.Params(), error)) << error.toStdString();
        const TCompany company = SavePerson(FSession, LongNamedPerson);
        FSession.Company = company;
        TRevenueApp::ApplyCompanyRoles(FSession);
        TRevenueRegisterRepository repository(&FSession.Database->UniConnection(), company.Id);
        // Gives days 1, 5, 9, 13, 17 and 21: six sales of 2000, which make 10 000 by the 17th and
        // 12 000 on the 21st, the day the limit is passed.
        for (int day = 1; day <= 21; day += 4) {
            TRevenueEntry entry;
            entry.CompanyId = company.Id;
            entry.SaleDate = QDate(2026, 10, day);
            entry.Amount = TMoney::FromZlote(2000);
            entry.Description = QStringLiteral("Korepetycje - pakiet dziesięciu zajęć");
            repository.SaveEntry(entry, QStringLiteral("Admin"));
        }
    }
    void TearDown() override
    {
        // The hooks hold references to locals of a test's body, which are gone by now, so they
        // must not outlive the test.
        TfrmRevenueEntry::Exec = nullptr;
        TfrmPasswordReset::Exec = nullptr;
        TfrmLogin::Exec = nullptr;
        // The window was initialised with FSession, so it is destroyed before the session is
        // released. When no window was opened this does nothing.
        FMain.reset();
        TAppWindows::SetMainWindow(nullptr);
        TRevenueApp::ReleaseSession(FSession);
        TDateUtils::SetClockForTests({});
        TAppScale::SetScale(100, false);
        // Replaces the low count from SetUp, which would otherwise carry over to later tests in
        // the same process.
        SetDefaultPasswordIterationsForTests(600000);
    }

    // Builds the window at the scale in force at the call, so callers set the scale first. FMain
    // owns it, and the returned reference is good only until FMain is reset.
    TfrmRevenueMain &OpenMain()
    {
        FMain = std::make_unique<TfrmRevenueMain>();
        TAppWindows::SetMainWindow(FMain.get());
        FMain->Initialize(FSession);
        FMain->showMaximized();
        return *FMain;
    }

    TTestEnvironment FEnvironment;
    // Declared before the session because members are destroyed in reverse order: the session,
    // which works on this database, goes first.
    TTestSqliteDatabase FFolder;
    TRevenueSession FSession;
    std::unique_ptr<TfrmRevenueMain> FMain;
};

TEST_F(WindowTexts, TheMainWindowShowsTheLimitWarningWholeAndItsPanelsSayWhatTheyCut)
{
    for (const int scale : TAppScale::Scales) {
        TAppScale::SetScale(scale, false);
        TfrmRevenueMain &main = OpenMain();
        ASSERT_TRUE(main.LimitText().startsWith(QStringLiteral("Przekroczono limit przychodu")));
        EXPECT_EQ(CutTextsAfterEvents(&main, main.statusBar()), QStringList()) << scale << " %";

        // A window too narrow for every panel's text cuts the panels: one too narrow for its
        // text ends it with "…" and shows all of it when the mouse rests on it.
        main.showNormal();
        // The width grows with the scale, for example 1050 pixels at 150 %, so the window is
        // equally narrow for its text in each pass.
        main.resize(TAppScale::Scaled(700, scale), main.height());
        const QList<QLabel *> panels = TAppStatusBar::Panels(main.statusBar());
        // Compares the width of the full text with the panel's width, so it turns true only once
        // the layout has passed the narrower window on to the panels.
        const auto anyCut = [&] {
            return std::any_of(panels.begin(), panels.end(), [](const QLabel *APanel) {
                return APanel->fontMetrics().horizontalAdvance(APanel->text()) > APanel->width();
            });
        };
        // The new layout arrives with later events, so the condition is polled while events are
        // processed, not checked once.
        EXPECT_TRUE(QTest::qWaitFor(anyCut, TestPatienceMs)) << scale << " %";
        int cutPanels = 0;
        for (QLabel *panel : panels) {
            // A text exactly as wide as its panel still fits and is skipped.
            if (panel->fontMetrics().horizontalAdvance(panel->text()) <= panel->width())
                continue;
            ++cutPanels;
            // text() stays the full text even when the panel is cut; ShownText() is what ends with
            // the ellipsis. A panel of another class gives null and ends the test here.
            const auto *ellipsis = qobject_cast<const TAppEllipsisLabel *>(panel);
            ASSERT_TRUE(ellipsis) << panel->objectName().toStdString();
            EXPECT_TRUE(ellipsis->ShownText().endsWith(QChar(0x2026)))
                << ellipsis->ShownText().toStdString();
            // Sent straight to the panel, so the tooltip appears without a real mouse resting
            // there for the usual delay.
            QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), panel->mapToGlobal(QPoint(4, 4)));
            QApplication::sendEvent(panel, &help);
            EXPECT_EQ(QToolTip::text(), panel->text()) << scale << " %";
            QToolTip::hideText();
        }
        EXPECT_GT(cutPanels, 0) << "the panels' texts are longer than the narrowed window";
        FMain.reset();
    }
}

TEST_F(WindowTexts, TheRegisterWindowAndItsEntryWindowShowTheirMessagesWhole)
{
    for (const int scale : TAppScale::Scales) {
        TAppScale::SetScale(scale, false);
        TfrmRevenueMain &main = OpenMain();
        QStringList entryCut;
        bool entryShown = false;
        // Runs in place of the entry window's own wait for the user, inside the click on btnAdd
        // below. Zero typed over the selected amount is expected to be refused on saving, which
        // leaves the window open with its error message to measure.
        TfrmRevenueEntry::Exec = [&](TfrmRevenueEntry &AForm) {
            AForm.show();
            AForm.AmountEdit()->setFocus();
            AForm.AmountEdit()->selectAll();
            QTest::keyClicks(AForm.AmountEdit(), QStringLiteral("0"));
            QTest::mouseClick(AForm.SaveButton(), Qt::LeftButton);
            entryShown = AForm.isVisible() && AForm.StatusIsError();
            entryCut = CutTextsAfterEvents(&AForm);
            return int(mrCancel);
        };
        QTest::mouseClick(ButtonOf(main, main.RegisterButton()), Qt::LeftButton);
        QWidget *form = TAppMdi::Find(TRevenueApp::FunctionCode());
        ASSERT_TRUE(form);
        EXPECT_EQ(CutTextsAfterEvents(&main, main.statusBar()), QStringList()) << scale << " %";
        // The dates of the range are whole in their boxes: text and box grow by one factor.
        const QList<TAppDateEdit *> dates = form->findChildren<TAppDateEdit *>();
        ASSERT_EQ(dates.size(), 2);
        for (const TAppDateEdit *edit : dates) {
            QStyleOptionFrame option;
            option.initFrom(edit);
            option.rect = edit->rect();
            // The style takes the frame's width from the option when it works out the contents'
            // rectangle, and initFrom does not fill it in.
            option.lineWidth =
                edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
            const QMargins margins = edit->textMargins();
            // What is left for the date itself: contents 100 pixels wide with text margins of 3
            // and 3 leave 90.
            const int room =
                edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width()
                - margins.left() - margins.right() - 4; // the edit's own inner margin
            EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()), room)
                << qPrintable(edit->text()) << ", " << scale << " %";
            EXPECT_EQ(edit->font().pointSizeF(), form->font().pointSizeF()) << scale << " %";
        }
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("btnAdd")), Qt::LeftButton);
        // Without this check a hook that did not run would pass unnoticed, because entryCut would
        // still be empty.
        EXPECT_TRUE(entryShown);
        EXPECT_EQ(entryCut, QStringList()) << scale << " %";
        // The register window is freed before the main window it was opened in, and the next pass
        // builds both at its own scale.
        TAppMdi::FreeAll();
        FMain.reset();
    }
}

TEST_F(WindowTexts, ThePasswordResetAndLoginWindowsShowTheirMessagesWhole)
{
    for (const int scale : TAppScale::Scales) {
        TAppScale::SetScale(scale, false);
        TPasswordReset reset(FSession.Users.get());
        QStringList resetCut;
        // Sending is expected to fail here, so the error text is what gets measured. The result is
        // kept in resetCut because the form is reachable only inside the hook.
        TfrmPasswordReset::Exec = [&resetCut](TfrmPasswordReset &AForm) {
            AForm.show();
            QTest::mouseClick(AForm.SendButton(), Qt::LeftButton);
            EXPECT_TRUE(AForm.StatusIsError());
            resetCut = CutTextsAfterEvents(&AForm);
            return int(mrCancel);
        };
        QString login = QStringLiteral("Admin");
        TfrmPasswordReset::Execute(&reset, login);
        EXPECT_EQ(resetCut, QStringList()) << scale << " %";

        QStringList loginCut;
        // The first-start message is put into the window directly, so its length is tested without
        // a real first start. Returning mrCancel ends the login with no password typed.
        TfrmLogin::Exec = [&loginCut](TfrmLogin &AForm) {
            AForm.SetInitialLogin(QStringLiteral("Admin"));
            AForm.ShowStatus(
                QStringLiteral(
                    "Pierwsze uruchomienie: utworzono konto administratora Admin (hasło domyślne w dokumentacji programu). Po zalogowaniu trzeba ustawić nowe hasło."),
                false);
            AForm.show();
            loginCut = CutTextsAfterEvents(&AForm);
            return int(mrCancel);
        };
        TUser user;
        TfrmLogin::Execute(FSession.Users.get(), user, TRevenueApp::ProgramTitle());
        EXPECT_EQ(loginCut, QStringList()) << scale << " %";
    }
}

} // namespace
