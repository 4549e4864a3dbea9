/*
 * Checks the message dialog on two levels. The AppDialogRules tests call static functions on plain
 * option records and need no window, while the AppDialog tests build TfrmAppDialog and read its
 * widgets by object name or through its accessors. Tests that call Show, Confirm or one of the
 * message helpers first replace TAppDialog::Exec: the hook receives the prepared dialog, drives it
 * and returns a modal result, so no modal loop has to be answered by hand. The hooks, theme, scale
 * and main window are static state shared by all tests, which is why the fixture sets or clears
 * them around its tests.
 */
#include <framework/uAppDialog.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindows.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <support/TestSupport.h>

namespace {

// Fixture for tests that need real widgets. Light mode and a scale of 100 are set before each
// test, because pixel widths and colours are compared below.
class AppDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The appearance source is in place before Initialize runs, and the mode is chosen last,
        // so light mode holds whatever the source reports.
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        TAppTheme::SetMode(tmLight, false);
        TAppScale::SetScale(100, false);
        // The hook captures the fixture and notes the kind instead of playing anything, which lets
        // a test compare the kinds in the order they came.
        TAppDialog::OnSound = [this](TAppDialogKind AKind) { FSounds << AKind; };
    }
    void TearDown() override
    {
        // Both hooks are static and outlive the test. The sound hook holds a pointer to this
        // fixture and some Exec hooks hold references to a test's local variables, so leaving them
        // set would let a later dialog call into destroyed objects.
        TAppDialog::Exec = nullptr;
        TAppDialog::OnSound = nullptr;
        TAppWindows::SetMainWindow(nullptr);
        TAppScale::SetScale(100, false);
    }

    // Finds a label by its object name. The result is null when no label has that name, and the
    // callers use it unchecked, so renaming lblTitle or lblMessage means changing these tests too.
    static QLabel *Label(TfrmAppDialog &ADialog, const char *AName)
    {
        return ADialog.findChild<QLabel *>(QString::fromLatin1(AName));
    }

    TTestEnvironment FEnvironment;
    // Kinds reported through OnSound, oldest first. It starts empty in each test because gtest
    // creates a new fixture object per test.
    QList<TAppDialogKind> FSounds;
};

// Two rules are tabled here. A requested default counts only if that button is offered; otherwise
// the first offered one is used, so Yes and No with a default of Cancel gives Yes. The cancel
// button is Cancel if offered, else No, else the single button there is. An empty set behaves as
// if it held OK.
TEST(AppDialogRules, DerivesButtonsDefaultAndCancelFromTheOptions)
{
    const struct
    {
        TAppDialogButtons Buttons;
        // What the caller asks for; it need not be among Buttons.
        TAppDialogButton Default;
        TAppDialogButton EffectiveDefault;
        TAppDialogButton Cancel;
    } cases[] = {
        {{}, dbYes, dbOk, dbOk},
        {{dbYes, dbNo}, dbNo, dbNo, dbNo},
        {{dbYes, dbNo}, dbCancel, dbYes, dbNo},
        {{dbYes, dbNo, dbCancel}, dbOk, dbYes, dbCancel},
        {{dbOk, dbCancel}, dbCancel, dbCancel, dbCancel},
        {{dbYes}, dbYes, dbYes, dbYes},
    };
    for (const auto &c : cases) {
        TAppDialogOptions options;
        options.Buttons = c.Buttons;
        options.DefaultButton = c.Default;
        EXPECT_EQ(TAppDialog::EffectiveDefault(options), c.EffectiveDefault);
        EXPECT_EQ(TAppDialog::CancelButton(options), c.Cancel);
    }
}

// A result passes through only if its button is offered. A question has Yes and No, so mrCancel
// and 0, the value Qt uses for a rejected dialog, both become mrNo. A message with only OK turns
// even mrYes into mrOk, so callers never see an answer they did not offer.
TEST(AppDialogRules, MapsAnyForeignResultToTheCancelButton)
{
    const TAppDialogOptions question =
        TAppDialog::MakeOptions(dkConfirmation, QStringLiteral("Usunąć?"));
    EXPECT_EQ(TAppDialog::MapResult(question, mrYes), mrYes);
    EXPECT_EQ(TAppDialog::MapResult(question, mrNo), mrNo);
    EXPECT_EQ(TAppDialog::MapResult(question, mrCancel), mrNo);
    EXPECT_EQ(TAppDialog::MapResult(question, 0), mrNo);
    const TAppDialogOptions info =
        TAppDialog::MakeOptions(dkInformation, QStringLiteral("Zapisano."));
    EXPECT_EQ(TAppDialog::MapResult(info, mrYes), mrOk);
    // The button set comes from the kind: MakeOptions gives a message OK alone and a question Yes
    // and No, with Yes as the default.
    EXPECT_EQ(info.Buttons, (TAppDialogButtons{dbOk}));
    EXPECT_EQ(question.Buttons, (TAppDialogButtons{dbYes, dbNo}));
    EXPECT_EQ(question.DefaultButton, dbYes);
}

// Text made of spaces counts as blank, so a title or caption of spaces falls back just as an empty
// one does.
TEST(AppDialogRules, BlankTitlesAndCaptionsTakeTheDefaults)
{
    const struct
    {
        TAppDialogKind Kind;
        const char *Title;
    } cases[] = {{dkInformation, "Informacja"},
                 {dkSuccess, "Gotowe"},
                 {dkWarning, "Uwaga"},
                 {dkError, "Błąd"},
                 {dkConfirmation, "Potwierdzenie"}};
    for (const auto &c : cases) {
        EXPECT_EQ(TAppDialog::EffectiveTitle(
                      TAppDialog::MakeOptions(c.Kind, QString(), QStringLiteral("   "))),
                  QString::fromUtf8(c.Title));
    }
    TAppDialogOptions options =
        TAppDialog::MakeOptions(dkConfirmation, QString(), QStringLiteral("Kopia"));
    options.Captions[dbYes] = QStringLiteral("Zamknij");
    options.Captions[dbNo] = QStringLiteral("  ");
    // An icon override needs both steps: the button must be in CustomIcons and have an entry in
    // Icons. No meets both and shows aiExit, while Yes is not in the set and keeps its default
    // aiOk.
    options.CustomIcons = {dbNo};
    options.Icons[dbNo] = aiExit;
    EXPECT_EQ(TAppDialog::EffectiveTitle(options), QStringLiteral("Kopia"));
    EXPECT_EQ(TAppDialog::ButtonCaption(options, dbYes), QStringLiteral("Zamknij"));
    EXPECT_EQ(TAppDialog::ButtonCaption(options, dbNo), QStringLiteral("Nie"));
    // Cancel and OK are not offered by this question, yet their captions can still be asked for;
    // the lookup does not depend on the button set.
    EXPECT_EQ(TAppDialog::ButtonCaption(options, dbCancel), QStringLiteral("Anuluj"));
    EXPECT_EQ(TAppDialog::ButtonCaption(options, dbOk), QStringLiteral("OK"));
    EXPECT_EQ(TAppDialog::ButtonIcon(options, dbNo), aiExit);
    EXPECT_EQ(TAppDialog::ButtonIcon(options, dbYes), aiOk);
}

// Prepares a warning with three buttons and a default in the middle, then checks visibility,
// default, focus, title colour and button sizes on the shown dialog.
TEST_F(AppDialog, ShowsOnlyTheEffectiveButtonsWithTheDefaultFocused)
{
    TAppDialogOptions options =
        TAppDialog::MakeOptions(dkWarning, QStringLiteral("Brak kopii."), QStringLiteral("Kopia"));
    options.Buttons = {dbYes, dbNo, dbCancel};
    options.DefaultButton = dbNo;
    options.Captions[dbYes] = QStringLiteral("Utwórz kopię bazy i zamknij");
    TfrmAppDialog dialog;
    dialog.Prepare(options);
    dialog.show();

    EXPECT_TRUE(dialog.IsButtonVisible(dbYes));
    EXPECT_TRUE(dialog.IsButtonVisible(dbNo));
    EXPECT_FALSE(dialog.IsButtonVisible(dbOk));
    EXPECT_TRUE(dialog.IsButtonVisible(dbCancel));
    EXPECT_TRUE(dialog.ButtonControl(dbNo)->isDefault());
    EXPECT_FALSE(dialog.ButtonControl(dbYes)->isDefault());
    // Asks the dialog for its own focus child, which works even if the desktop has not made the
    // window active.
    EXPECT_EQ(dialog.focusWidget(), dialog.ButtonControl(dbNo));
    EXPECT_EQ(Label(dialog, "lblTitle")->text(), QStringLiteral("Kopia"));
    EXPECT_EQ(Label(dialog, "lblTitle")->palette().color(QPalette::WindowText),
              TAppTheme::WarningColor());
    // No details text was given, so the button that would open the details stays hidden.
    EXPECT_EQ(dialog.findChild<QWidget *>(QStringLiteral("btnDetails"))->isVisible(), false);

    // Widest caption plus 52, kept between 110 and 320.
    const QPushButton *yes = dialog.ButtonControl(dbYes);
    // The long Yes caption gets its text width plus 52. The short "Nie" would come out narrower
    // than the lower limit and is therefore raised to 110.
    EXPECT_EQ(yes->width(), yes->fontMetrics().horizontalAdvance(yes->text()) + 52);
    EXPECT_EQ(dialog.ButtonControl(dbNo)->width(), 110);
    EXPECT_EQ(yes->height(), 32);
    // One prepared and shown dialog reports its kind exactly once.
    EXPECT_EQ(FSounds, QList<TAppDialogKind>{dkWarning});
}

// Leaving the dialog without pressing a button must still give a valid answer: a refusal for a
// question and OK for a message. The last part clicks Yes, to show that a real consent is not lost
// on the same path.
TEST_F(AppDialog, ClosingAQuestionAnswersNoAndEscapeOnAMessageAnswersOk)
{
    // The hook uses show rather than exec, so close takes effect at once and the result can be
    // read straight away. Confirm then reduces that result to true or false.
    TAppDialog::Exec = [](TfrmAppDialog &ADialog) {
        ADialog.show();
        ADialog.close();
        return ADialog.result();
    };
    EXPECT_FALSE(TAppDialog::Confirm(QStringLiteral("Zamknąć?")));

    TAppDialog::Exec = [](TfrmAppDialog &ADialog) {
        ADialog.show();
        QTest::keyClick(&ADialog, Qt::Key_Escape);
        return ADialog.result();
    };
    EXPECT_EQ(TAppDialog::Show(TAppDialog::MakeOptions(dkInformation, QStringLiteral("Zapisano."))),
              mrOk);

    TAppDialog::Exec = [](TfrmAppDialog &ADialog) {
        ADialog.show();
        ADialog.ButtonControl(dbYes)->click();
        return ADialog.result();
    };
    EXPECT_TRUE(TAppDialog::Confirm(QStringLiteral("Zamknąć?")));
}

// Enter must follow the focus and not the default button. With Yes as the default, no Tab answers
// Yes and one Tab moves to No; with No as the default, one Tab reaches Yes.
TEST_F(AppDialog, EnterPressesTheButtonThatHasTheFocus)
{
    struct TCase
    {
        bool DefaultYes;
        int Tabs;
        bool Answer;
    } cases[] = {{true, 0, true}, {true, 1, false}, {false, 0, false}, {false, 1, true}};
    for (const TCase &c : cases) {
        TAppDialog::Exec = [&c](TfrmAppDialog &ADialog) {
            ADialog.show();
            // The focus widget is fetched again for each key, because the Tab before it has moved
            // the focus.
            for (int i = 0; i < c.Tabs; ++i)
                QTest::keyClick(ADialog.focusWidget(), Qt::Key_Tab);
            QTest::keyClick(ADialog.focusWidget(), Qt::Key_Return);
            return ADialog.result();
        };
        // The reference to the case inside the hook is valid here, since Confirm runs the hook
        // before this loop step ends.
        EXPECT_EQ(TAppDialog::Confirm(QStringLiteral("Zamknąć program?"),
                                      QStringLiteral("Zamykanie programu"), c.DefaultYes),
                  c.Answer)
            << "default yes " << c.DefaultYes << ", tabs " << c.Tabs;
    }
}

TEST_F(AppDialog, ConfirmTakesTheDefaultAndTheYesCaptionFromItsArguments)
{
    TAppDialogOptions seen;
    TAppDialog::Exec = [&](TfrmAppDialog &ADialog) {
        // The options are copied while the dialog is in hand, so the checks after Confirm do not
        // depend on the dialog still existing.
        seen = ADialog.Options();
        EXPECT_TRUE(ADialog.ButtonControl(dbNo)->isDefault());
        EXPECT_EQ(ADialog.ButtonControl(dbYes)->text(), QStringLiteral("Zamknij"));
        return int(mrNo);
    };
    EXPECT_FALSE(TAppDialog::Confirm(QStringLiteral("Zamknąć program?"),
                                     QStringLiteral("Zamykanie programu"), false,
                                     QStringLiteral("Zamknij")));
    EXPECT_EQ(seen.Kind, dkConfirmation);
    EXPECT_EQ(seen.Title, QStringLiteral("Zamykanie programu"));
}

// Covers the details button without a text and with one, and a full open and close cycle.
TEST_F(AppDialog, ShowsDetailsOnlyAfterTheClick)
{
    TfrmAppDialog dialog;
    dialog.Prepare(TAppDialog::MakeOptions(dkError, QStringLiteral("Nie można połączyć.")));
    dialog.show();
    auto *details = dialog.findChild<QPushButton *>(QStringLiteral("btnDetails"));
    EXPECT_FALSE(details->isVisible());
    // Asking for the details has no effect while there is no text to show.
    dialog.SetDetailsVisible(true);
    EXPECT_FALSE(dialog.DetailsVisible());

    TAppDialogOptions options =
        TAppDialog::MakeOptions(dkError, QStringLiteral("Nie można połączyć."));
    options.Details = QStringLiteral("Błąd sieci 10061");
    // The same dialog is prepared again while it is visible, so Prepare has to bring the details
    // button back and leave the details closed.
    dialog.Prepare(options);
    EXPECT_TRUE(details->isVisible());
    EXPECT_FALSE(dialog.DetailsVisible());
    // The caption changes between "Pokaż szczegóły" and "Ukryj szczegóły", but the button keeps
    // one width so it does not jump. The height is noted as well, because closing the details must
    // return the dialog to exactly this size.
    const int width = details->width();
    const int closedHeight = dialog.height();
    details->click();
    EXPECT_TRUE(dialog.DetailsVisible());
    EXPECT_EQ(details->text(), QStringLiteral("Ukryj szczegóły"));
    EXPECT_EQ(details->width(), width);
    EXPECT_GT(dialog.height(), closedHeight);
    details->click();
    EXPECT_FALSE(dialog.DetailsVisible());
    EXPECT_EQ(details->text(), QStringLiteral("Pokaż szczegóły"));
    EXPECT_EQ(dialog.height(), closedHeight);
}

// The details area has its designed size at every scale; a size the toolkit chose for it
// would stay the same while everything around it grows.
TEST_F(AppDialog, TheDetailsGrowWithTheWindowScale)
{
    for (const int scale : TAppScale::Scales) {
        // The scale is set before the dialog is built, so construction, Prepare and layout all see
        // the same value.
        TAppScale::SetScale(scale, false);
        TfrmAppDialog dialog;
        TAppDialogOptions options =
            TAppDialog::MakeOptions(dkError, QStringLiteral("Nie można połączyć."));
        options.Details = QStringLiteral("Błąd sieci 10061");
        dialog.Prepare(options);
        dialog.show();
        // Layout changes can wait in the event queue; they are worked off before and after opening
        // the details so that the sizes below are final.
        QApplication::processEvents();
        dialog.SetDetailsVisible(true);
        QApplication::processEvents();
        const auto *memo = dialog.findChild<QPlainTextEdit *>(QStringLiteral("memDetails"));
        // The height must match exactly, while the width is only a lower limit because the memo
        // may stretch with the dialog.
        EXPECT_EQ(memo->height(), TAppScale::Scaled(140, scale)) << scale;
        EXPECT_GE(memo->width(), TAppScale::Scaled(438, scale)) << scale;
    }
}

// Two hundred lines force the upper limit on the message area, and a one-word message shows that
// the limit does not enlarge a small dialog or give it a scroll range.
TEST_F(AppDialog, AMessageTallerThanHalfTheWorkAreaScrolls)
{
    QStringList lines;
    for (int i = 1; i <= 200; ++i)
        lines << QStringLiteral("Wiersz %1 bardzo długiego komunikatu o błędzie.").arg(i);
    TfrmAppDialog dialog;
    dialog.Prepare(TAppDialog::MakeOptions(dkError, lines.join(QLatin1Char('\n'))));
    dialog.show();
    QApplication::processEvents();

    const int half = QGuiApplication::primaryScreen()->availableGeometry().height() / 2;
    EXPECT_EQ(dialog.MessageAreaHeight(), half);
    auto *area = dialog.findChild<QScrollArea *>(QStringLiteral("scrMessage"));
    // A scroll range above zero shows that the text really exceeds the area. The range must equal
    // the label height minus the viewport height: a label of 3000 in a viewport of 500 would need
    // 2500, and less would hide the last lines.
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    // All of it can be read: scrolling to the end shows the last line.
    EXPECT_EQ(area->verticalScrollBar()->maximum(),
              Label(dialog, "lblMessage")->height() - area->viewport()->height());

    TfrmAppDialog shortOne;
    shortOne.Prepare(TAppDialog::MakeOptions(dkInformation, QStringLiteral("Zapisano.")));
    shortOne.show();
    QApplication::processEvents();
    EXPECT_LT(shortOne.MessageAreaHeight(), 60);
    EXPECT_EQ(shortOne.findChild<QScrollArea *>(QStringLiteral("scrMessage"))
                  ->verticalScrollBar()
                  ->maximum(),
              0);
}

// A message with line breaks, blank lines and a long path must get its full height before the
// buttons are placed, or they would cover its end.
TEST_F(AppDialog, ButtonsStandBelowAMessageOfSeveralLines)
{
    TfrmAppDialog dialog;
    TAppDialogOptions options = TAppDialog::MakeOptions(
        dkConfirmation,
        QStringLiteral(
            "Program nie ma jeszcze bazy danych. Wybierz, gdzie zapisywać ewidencję sprzedaży:\r\n\r\n- Baza lokalna - nowa baza na tym komputerze, bez serwera SQL (plik /home/uzytkownik/Dokumenty/QVR Software/Kolvarina/Kolvarina.db).\r\n- Inna baza - okno połączeń.\r\n\r\nBazę można później zmienić."));
    options.Buttons = {dbYes, dbNo, dbCancel};
    dialog.Prepare(options);
    dialog.show();
    QApplication::processEvents();

    auto *area = dialog.findChild<QScrollArea *>(QStringLiteral("scrMessage"));
    // Positions are mapped into the dialog's coordinates, because y values relative to different
    // parents cannot be compared.
    const int messageBottom = area->mapTo(&dialog, QPoint(0, area->height())).y();
    EXPECT_GT(area->height(), 100);
    EXPECT_GE(dialog.ButtonControl(dbYes)->mapTo(&dialog, QPoint(0, 0)).y(), messageBottom);
    // The lower edge of the button must also lie inside the dialog, so pushing the buttons down
    // may not cut them off.
    EXPECT_LE(dialog.ButtonControl(dbYes)
                  ->mapTo(&dialog, QPoint(0, dialog.ButtonControl(dbYes)->height()))
                  .y(),
              dialog.height());
}

// The copied text joins the application name, title, message and details. Line breaks inside the
// message become CRLF like the rest, so "\n" in the input appears as "\r\n" in the expected text.
TEST_F(AppDialog, CopiesTheWholeMessageWithCtrlC)
{
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kolvarina przychodów"));
    TAppDialogOptions options = TAppDialog::MakeOptions(
        dkError, QStringLiteral("Nie zapisano.\nSpróbuj ponownie."), QStringLiteral("Zapis"));
    options.Details = QStringLiteral("Kod 5");
    TfrmAppDialog dialog;
    dialog.Prepare(options);
    dialog.show();
    const QString expected = QStringLiteral(
        "Kolvarina przychodów\r\n\r\nZapis\r\nNie zapisano.\r\nSpróbuj ponownie.\r\n\r\nSzczegóły:\r\nKod 5");
    EXPECT_EQ(dialog.ClipboardText(), expected);
    QTest::keyClick(dialog.ButtonControl(dbOk), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);

    // A click into the message gives it the focus; Ctrl+C still copies the whole message.
    QGuiApplication::clipboard()->clear();
    // The clipboard was cleared just before, so the text left by the first copy cannot satisfy the
    // next check.
    QLabel *message = Label(dialog, "lblMessage");
    QTest::mouseClick(message, Qt::LeftButton, {}, QPoint(5, 5));
    // Without the focus on the label the key press below would not test the case meant here, so
    // the test stops if the click did not move it.
    ASSERT_EQ(dialog.focusWidget(), message);
    QTest::keyClick(message, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);

    QGuiApplication::clipboard()->clear();
    dialog.SetDetailsVisible(true);
    auto *memo = dialog.findChild<QPlainTextEdit *>(QStringLiteral("memDetails"));
    // Inside the details the usual editor meaning of Ctrl+C wins: the selection alone is copied,
    // not the whole message.
    memo->setFocus();
    memo->selectAll();
    QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Kod 5"));
    // The display name belongs to the application object and not to the dialog, so it is reset for
    // the tests that follow.
    QGuiApplication::setApplicationDisplayName(QString());
}

// Four calls leave two entries: success and confirmation are silent, information and error are
// reported in call order.
TEST_F(AppDialog, PlaysTheSoundOfMessagesOnly)
{
    TAppDialog::Exec = [](TfrmAppDialog &ADialog) {
        ADialog.show();
        return int(mrOk);
    };
    TAppDialog::Success(QStringLiteral("Gotowe."));
    TAppDialog::Confirm(QStringLiteral("Dalej?"));
    TAppDialog::Information(QStringLiteral("Informacja."));
    TAppDialog::Error(QStringLiteral("Błąd."));
    EXPECT_EQ(FSounds, (QList<TAppDialogKind>{dkInformation, dkError}));
}

// The mode changes after Prepare, with no second Prepare, so the dialog itself has to react and
// recolour its title and message.
TEST_F(AppDialog, FollowsTheAppearanceWhileOpen)
{
    TfrmAppDialog dialog;
    dialog.Prepare(TAppDialog::MakeOptions(dkError, QStringLiteral("Błąd.")));
    TAppTheme::SetMode(tmDark, false);
    EXPECT_EQ(Label(dialog, "lblTitle")->palette().color(QPalette::WindowText),
              QColor(QStringLiteral("#FF6B6B")));
    EXPECT_EQ(Label(dialog, "lblMessage")->palette().color(QPalette::WindowText),
              QColor(QStringLiteral("#E6E6E6")));
}

// The window type decides how the desktop treats the dialog: Qt::Window while there is no main
// window, Qt::Dialog once there is one.
TEST_F(AppDialog, ADialogBeforeTheMainWindowGetsItsOwnTaskbarButton)
{
    TAppWindows::SetMainWindow(nullptr);
    TAppDialog::Exec = [](TfrmAppDialog &ADialog) {
        ADialog.show();
        EXPECT_EQ(ADialog.windowType(), Qt::Window);
        EXPECT_EQ(ADialog.parentWidget(), nullptr);
        return int(mrOk);
    };
    TAppDialog::Information(QStringLiteral("Start."));
    // Also over a window of the start, such as the login window.
    QWidget login;
    login.show();
    login.activateWindow();
    // The login window must really be active first; only then does the next call show that an
    // active window is not taken as the parent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&login));
    TAppDialog::Information(QStringLiteral("Podaj login."));

    QWidget main;
    main.show();
    TAppWindows::SetMainWindow(&main);
    // The old hook expects Qt::Window and no parent, so it is replaced before a dialog is shown
    // with the main window set.
    TAppDialog::Exec = [](TfrmAppDialog &ADialog) {
        ADialog.show();
        EXPECT_EQ(ADialog.windowType(), Qt::Dialog);
        return int(mrOk);
    };
    TAppDialog::Information(QStringLiteral("Później."));
}

} // namespace
