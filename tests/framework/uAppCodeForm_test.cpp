/*
 * Drives windows built in code on TAppCodeForm the way a user would, and reads the outcome from
 * labels, sizes, focus and the modal result. Small sample windows assemble header, body and footer
 * through the Add... builders; the tests then show them alone or inside a QMdiArea, send clicks
 * and keys, and compare. Theme mode, scale, the company text and the OnCodeFormStatusChanged hook
 * are shared by the whole process, so the fixture sets a known start before each test and puts
 * them back afterwards. Scale has to be set before a form is built and shown where a test depends
 * on its sizes.
 */
#include <framework/uAppCodeForm.h>
#include <framework/uAppDateEdit.h>
#include <framework/uAppError.h>
#include <framework/uAppFormFit.h>
#include <framework/uAppFormHeader.h>
#include <framework/uAppGrid.h>
#include <framework/uAppMoneyEdit.h>
#include <framework/uAppScale.h>
#include <framework/uAppSearchCombo.h>
#include <framework/uAppTheme.h>

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QEventLoop>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <support/FixedDesktop.h>
#include <support/TestSupport.h>
#include <support/WindowTexts.h>

namespace {

// A window of the kind the program builds: a group of fields and two footer buttons.
class TfrmSampleEntry : public TAppCodeForm
{
public:
    // The third constructor argument, the subtitle, is left empty. The header then shows the
    // application display name, which the fixture sets, and the test of the header relies on that.
    TfrmSampleEntry()
        : TAppCodeForm(nullptr, QStringLiteral("Wpis do ewidencji"), QString())
    {
        TAppLayoutGroup *group = AddGroup(Body(), QStringLiteral("Sprzedaż"), ldVertical);
        FedtDate = AddDate(group, QStringLiteral("Data:"));
        FedtAmount = AddNumber(group, QStringLiteral("Kwota:"), 2, 140);
        FedtText = AddText(group, QStringLiteral("Opis:"), 200, 0);
        // The click closes the window with mrOk unless the handler withdraws that result or
        // throws. The handler looks OnSave up when it is clicked, so a test can assign it long
        // after the form is built.
        FbtnSave = AddFooterButton(
            QStringLiteral("Zapisz"), aiSave,
            [this] {
                // Calling an empty std::function throws, and a handler that throws keeps the
                // window open. Without this check, tests that set no OnSave would not see the
                // window close.
                if (OnSave)
                    OnSave();
            },
            mrOk);
        // Without a handler the button works through its result alone, so a click simply closes
        // the window with mrCancel.
        FbtnCancel = AddFooterButton(QStringLiteral("Anuluj"), aiCancel, nullptr, mrCancel);
    }

    // Names the text box although the date box is added first. A test that finds the focus here
    // therefore proves that this choice is followed and not the order in which the controls were
    // added.
    QWidget *InitialFocusControl() const override { return FedtText; }

    // Optional; runs inside the save button's click, where it may change the modal result or
    // throw.
    std::function<void()> OnSave;
    // The builders hand these controls out and the form keeps them. Nothing in the tests deletes
    // them, and they are not to be used once the form is gone.
    TAppDateEdit *FedtDate = nullptr;
    TAppMoneyEdit *FedtAmount = nullptr;
    QLineEdit *FedtText = nullptr;
    QPushButton *FbtnSave = nullptr;
    QPushButton *FbtnCancel = nullptr;
};

// A window of fields and buttons that counts which button was pressed, and never closes.
class TfrmButtons : public TAppCodeForm
{
public:
    // The footer buttons here are given no modal result, which is why pressing them leaves the
    // window open and lets a test look at the list of presses afterwards.
    TfrmButtons()
        : TAppCodeForm(nullptr, QStringLiteral("Kontrahent"), QString())
    {
        TAppLayoutGroup *group = AddGroup(Body(), QStringLiteral("Dane"), ldVertical);
        FedtName = AddText(group, QStringLiteral("Nazwa:"), 100, 0);
        FedtDate = AddDate(group, QStringLiteral("Data:"));
        FchkActive = AddCheck(group, QStringLiteral("Aktywny"));
        FmmNotes = AddMemo(group, QStringLiteral("Uwagi:"), 60);
        // The handler captures this and reads FbtnCheck at the click. Capturing the pointer itself
        // would store the null it still holds while AddButton runs.
        FbtnCheck = AddButton(
            group, QStringLiteral("Sprawdź"), aiSearch, [this] { Pressed << FbtnCheck; }, 0);
        FbtnSave =
            AddFooterButton(QStringLiteral("Zapisz"), aiSave, [this] { Pressed << FbtnSave; });
        // The default flag is what makes this the button MainButton() returns. The Enter test
        // later clears the flag and expects MainButton() to be null.
        FbtnSave->setDefault(true);
        FbtnCancel =
            AddFooterButton(QStringLiteral("Anuluj"), aiCancel, [this] { Pressed << FbtnCancel; });
    }

    QWidget *InitialFocusControl() const override { return FedtName; }

    // Holds the presses in their order, repeats included, so a key that pressed a button twice
    // shows up as two entries.
    QList<QPushButton *> Pressed;
    QLineEdit *FedtName = nullptr;
    TAppDateEdit *FedtDate = nullptr;
    QCheckBox *FchkActive = nullptr;
    QPlainTextEdit *FmmNotes = nullptr;
    QPushButton *FbtnCheck = nullptr;
    QPushButton *FbtnSave = nullptr;
    QPushButton *FbtnCancel = nullptr;
};

// QLabel paints its text in the WindowText role, so this is the colour the user sees on a label,
// without having to render it.
QColor TextColorOf(const QWidget *AWidget)
{
    return AWidget->palette().color(QPalette::WindowText);
}

// Gives each test the same start: light theme, scale 100 and a fixed desktop instead of the
// settings of the machine the tests run on.
class AppCodeForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A form created with an empty subtitle shows this name in its header, so the expected
        // subtitles in the tests repeat this text.
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Kolvarina przychodów"));
        // The fixed desktop is handed over before Initialize, so that the theme starts from it and
        // colours such as #202020 can be compared exactly.
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        TAppTheme::SetMode(tmLight, false);
        TAppScale::SetScale(100, false);
    }
    void TearDown() override
    {
        // A test may end with a hook that holds a reference to one of its local variables. Left in
        // place, the next form to relay a status would write through a dangling reference.
        OnCodeFormStatusChanged = nullptr;
        TAppFormHeader::SetCompanyText(QString());
        TAppTheme::SetMode(tmLight, false);
        TAppScale::SetScale(100, false);
    }

    // As a member it is built before SetUp runs and destroyed after TearDown, so it surrounds
    // everything the test does.
    TTestEnvironment FEnvironment;
};

// TAppWrapLabel keeps the heights it has worked out. The test checks two things at once: that kept
// heights equal those of an ordinary QLabel, and that the number of real text layouts is as small
// as it should be.
TEST_F(AppCodeForm, AWrappingLabelLaysItsTextOutOncePerWidthAndAgainWhenItChanges)
{
    TAppWrapLabel label(QStringLiteral("Od 2026 r. limit - 225% minimalnego wynagrodzenia w "
                                       "kwartale; wcześniej - w miesiącu."));
    // The same label as Qt measures it, without anything kept.
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setWordWrap(true);
    // Copies to the plain label each property the test changes on the other one. A property
    // changed below but missing here would make the two heights differ for no fault of the kept
    // answers.
    const auto same = [&label, &plain] {
        plain.setText(label.text());
        plain.setFont(label.font());
        plain.setMargin(label.margin());
        plain.setIndent(label.indent());
        plain.setContentsMargins(label.contentsMargins());
        plain.setAlignment(label.alignment());
        plain.setWordWrap(label.wordWrap());
    };
    // Several widths, asked for in turn, show that an answer is kept for each of them. A label
    // that remembered only its last width would miss every time and lay its text out nine times
    // instead of three.
    const QList<int> widths{90, 160, 400};
    // Asks for three widths in three rounds, nine calls in all, and compares the layouts they cost
    // with ALayouts. That is 3 when nothing valid was kept, one per width, and 0 when all the
    // answers were still there.
    const auto check = [&](quint64 ALayouts) {
        same();
        // TextLayouts is a running total, so only the difference counts. QLabel does not add to
        // it, which leaves the comparison label out of the sum.
        const quint64 before = TAppWrapLabel::TextLayouts();
        for (int round = 0; round < 3; ++round) {
            for (const int width : widths) {
                SCOPED_TRACE(width);
                EXPECT_EQ(label.heightForWidth(width), plain.heightForWidth(width));
            }
        }
        EXPECT_EQ(TAppWrapLabel::TextLayouts() - before, ALayouts);
    };
    check(3);
    // Kept answers are those of what the label holds now, never of what it held.
    label.setText(label.text() + QStringLiteral(" Przekroczenie: wniosek o wpis do CEIDG."));
    check(3);
    // Nothing has changed since the previous check, so all nine heights have to come from what was
    // kept. This also shows that asking again does not by itself drop the answers.
    check(0);
    QFont larger = label.font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    label.setFont(larger);
    check(3);
    label.setMargin(7);
    check(3);
    label.setIndent(12);
    check(3);
    // The left and right margins together take 14 pixels from the width of the text, so heights
    // kept from before would belong to wider lines.
    label.setContentsMargins(5, 0, 9, 0);
    check(3);
    // With wrapping off the height no longer follows the width, but the label still has to drop
    // what it kept and lays out once for each width.
    label.setWordWrap(false);
    check(3);
}

// Checks the skeleton each form gets before anything is added to it. Other tests build on these
// facts, above all on the status label lying in the footer and on the starting size of 640 by 480.
TEST_F(AppCodeForm, BuildsTheHeaderBodyAndFooter)
{
    TfrmSampleEntry form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Wpis do ewidencji"));
    EXPECT_EQ(form.TitleText(), QStringLiteral("Wpis do ewidencji"));
    EXPECT_EQ(form.SubtitleText(), QStringLiteral("Kolvarina przychodów"));
    EXPECT_EQ(form.TitleLabel()->font().pointSizeF(), 18);
    EXPECT_TRUE(form.TitleLabel()->font().bold());
    auto *logo = form.findChild<QLabel *>(QStringLiteral("imgLogo"));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->size(), QSize(52, 52));
    // The lists are compared with their order, so this also fixes that the header comes first and
    // the footer last.
    EXPECT_EQ(form.Root()->Elements(),
              (QList<TAppLayoutElement *>{form.Header(), form.Body(), form.Footer()}));
    // The body stretches vertically and so takes up the height that the header and footer leave.
    EXPECT_EQ(form.Body()->AlignVert(), avClient);
    EXPECT_EQ(TAppLayoutItem::Of(form.StatusLabel())->ParentGroup(), form.Footer());
    EXPECT_EQ(form.Layout()->objectName(), QStringLiteral("lcMain"));
    EXPECT_EQ(form.size(), QSize(640, 480));
}

// Covers the rule shared by the builders: a width of 0 lets the control stretch with its group,
// while a positive width fixes it and aligns it to the left.
TEST_F(AppCodeForm, TheBuildersSizeAndAlignTheirControls)
{
    TfrmSampleEntry form;
    QLineEdit *wide = form.AddText(form.Body(), QStringLiteral("Nazwa:"), 100, 0);
    QLineEdit *narrow = form.AddText(form.Body(), QStringLiteral("NIP:"), 13, 200);
    EXPECT_EQ(TAppLayoutItem::Of(wide)->AlignHorz(), ahClient);
    EXPECT_EQ(wide->maxLength(), 100);
    EXPECT_EQ(TAppLayoutItem::Of(narrow)->AlignHorz(), ahLeft);
    // Equal minimum and maximum widths are what fix the control. Checking width() alone would not
    // show that the layout is kept from stretching it.
    EXPECT_EQ(narrow->minimumWidth(), 200);
    EXPECT_EQ(narrow->maximumWidth(), 200);

    TAppMoneyEdit *amount = form.AddNumber(form.Body(), QStringLiteral("Kwota:"), 2, 120);
    // Amounts are counted in hundredths, so -123450 is -1234.50 and is shown with a grouped
    // thousand and a decimal comma.
    amount->SetValue(TMoney::FromGrosze(-123450));
    EXPECT_EQ(amount->text(), QStringLiteral("-1 234,50"));
    EXPECT_TRUE(amount->alignment() & Qt::AlignRight);
    EXPECT_EQ(amount->width(), 120);

    EXPECT_EQ(form.FedtDate->Kind(), dekDate);
    EXPECT_EQ(form.FedtDate->maximumWidth(), 120);

    QComboBox *combo = form.AddCombo(form.Body(), QStringLiteral("Rodzaj:"),
                                     {QStringLiteral("Paragon"), QStringLiteral("Faktura")}, 0);
    // QComboBox selects its first item by itself when items are added to an empty list. The
    // builder has to undo that, or an untouched field would look as if the user had chosen
    // something.
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->maxVisibleItems(), 20);
    EXPECT_FALSE(combo->isEditable());
    QComboBox *search =
        form.AddSearchCombo(form.Body(), QStringLiteral("Klient:"),
                            {QStringLiteral("Anna Kowalska"), QStringLiteral("Jan Nowak")}, 200);
    EXPECT_EQ(search->currentIndex(), -1);
    EXPECT_EQ(search->currentText(), QString());
    EXPECT_EQ(search->maxVisibleItems(), 20);
    EXPECT_EQ(search->width(), 200);
    // Stops the test here when the combo has no search attached, because the next line
    // dereferences its completer.
    ASSERT_TRUE(TAppSearchCombo::Find(search));
    EXPECT_EQ(search->completer()->filterMode(), Qt::MatchContains);

    QCheckBox *check = form.AddCheck(form.Body(), QStringLiteral("Aktywna"));
    EXPECT_EQ(check->text(), QStringLiteral("Aktywna"));
    // A check box carries its own text, so the layout item must not add a caption label beside it.
    EXPECT_EQ(TAppLayoutItem::Of(check)->CaptionLabel(), nullptr);

    QPlainTextEdit *memo = form.AddMemo(form.Body(), QStringLiteral("Uwagi:"), 80);
    EXPECT_EQ(memo->height(), 80);
    EXPECT_EQ(TAppLayoutItem::Of(memo)->AlignHorz(), ahClient);

    QLabel *summary = form.AddSummaryLabel(form.Body());
    EXPECT_EQ(summary->size(), QSize(120, 21));
    EXPECT_EQ(TAppLayoutItem::Of(summary)->AlignVert(), avCenter);
}

// The height left over in a tall window has to go to the list, not into an empty gap above the
// footer. The field placed below the list is there to show where the spare height went.
TEST_F(AppCodeForm, AListTakesTheHeightTheWindowHasToSpare)
{
    TAppCodeForm form(nullptr, QStringLiteral("Ewidencja"), QString());
    TAppLayoutGroup *entries = form.AddGroup(form.Body(), QStringLiteral("Wpisy"), ldVertical);
    TAppGridView *view = form.AddGrid(entries, 120);
    QLineEdit *below = form.AddText(form.Body(), QStringLiteral("Uwagi:"), 0, 0);
    EXPECT_EQ(view->EmptyText(), QStringLiteral("<Brak danych>"));
    EXPECT_EQ(view->minimumHeight(), 120);
    EXPECT_EQ(TAppLayoutItem::Of(view)->AlignHorz(), ahClient);
    // The group has to stretch as well. A stretching list inside a group of fixed height would
    // have nothing to grow into.
    EXPECT_EQ(entries->AlignVert(), avClient);
    form.resize(640, 700);
    form.show();
    // Lets the layout requests that follow show() be handled, so that the heights measured below
    // are the final ones.
    QApplication::processEvents();
    EXPECT_GT(view->height(), 400);
    // The field and the footer have different parents, so both positions are mapped to the form
    // before they are compared.
    const QPoint belowTop = below->mapTo(&form, QPoint(0, 0));
    const QPoint footer = form.Footer()->mapTo(&form, QPoint(0, 0));
    EXPECT_LT(footer.y() - (belowTop.y() + below->height()), 30);
}

// Button sizes follow from where and how a button is added: width 0 means as wide as its caption,
// a positive width is taken as it stands, and footer buttons share a width of 120.
TEST_F(AppCodeForm, ButtonsAreAsWideAsTheirCaptionOrTheFooterWidth)
{
    TfrmSampleEntry form;
    TAppLayoutGroup *row = form.AddPanel(form.Body(), ldHorizontal);
    QPushButton *sized = form.AddButton(row, QStringLiteral("&Przelicz"), aiRefresh, nullptr, 0);
    // The & only marks the access key and is not drawn, so the width is that of the caption
    // without it plus 56 pixels.
    EXPECT_EQ(sized->width(),
              QFontMetrics(form.font()).horizontalAdvance(QStringLiteral("Przelicz")) + 56);
    EXPECT_EQ(sized->height(), 32);
    EXPECT_EQ(TAppLayoutItem::Of(sized)->AlignVert(), avCenter);
    QPushButton *fixed =
        form.AddButton(form.Body(), QStringLiteral("Edytuj"), aiEdit, nullptr, 150);
    EXPECT_EQ(fixed->size(), QSize(150, 32));
    EXPECT_EQ(TAppLayoutItem::Of(fixed)->AlignVert(), avTop);

    EXPECT_EQ(form.FbtnSave->size(), QSize(120, 32));
    EXPECT_EQ(TAppLayoutItem::Of(form.FbtnSave)->ParentGroup(), form.Footer());
    EXPECT_EQ(TAppLayoutItem::Of(form.FbtnSave)->AlignHorz(), ahRight);
    // In a dialog an auto-default button becomes the default one as soon as it gets the focus.
    // Enter in a field could then press it in place of the main button.
    EXPECT_FALSE(form.FbtnSave->autoDefault());
}

// A compact footer is worth its height only if it shows something of its own: a visible button, or
// a status that nobody else displays. Each row combines these conditions and names the outcome.
TEST_F(AppCodeForm, ACompactFooterHidesWhenItWouldShowOnlyARelayedStatus)
{
    struct TCase
    {
        const char *Name;
        // Whether somebody listens to OnCodeFormStatusChanged. Only then does the status count as
        // shown elsewhere, so the same text hides the footer in the first row and keeps it in the
        // fourth.
        bool Hook;
        const char *Status;
        bool Button;
        bool ButtonShown;
        bool Visible;
        // The default lets the rows without such a button leave the field out.
        bool ForeignButton = false;
    };
    const TCase cases[] = {
        {"status relayed", true, "Zapisano.", false, false, false},
        {"status relayed, a button", true, "Zapisano.", true, true, true},
        {"status relayed, a hidden button", true, "Zapisano.", true, false, false},
        {"status shown here", false, "Zapisano.", false, false, true},
        {"nothing to show", false, "", false, false, false},
        {"a button put in by others", true, "Zapisano.", false, false, true, true},
    };
    for (const TCase &c : cases) {
        // A fresh form for each row, since compact mode, status and buttons all stay with the
        // form.
        TAppCodeForm form(nullptr, QStringLiteral("Ewidencja"), QString());
        QList<TAppCodeForm *> relayed;
        if (c.Hook)
            OnCodeFormStatusChanged = [&relayed](TAppCodeForm *AForm) { relayed << AForm; };
        if (c.Button) {
            QPushButton *button =
                form.AddFooterButton(QStringLiteral("Zamknij"), aiExit, nullptr, mrNone);
            form.SetControlVisible(button, c.ButtonShown);
        }
        if (c.ForeignButton) {
            // Goes straight into the footer's layout, past AddFooterButton. The footer therefore
            // has to look at what it really contains and not only at the buttons the form has
            // added.
            auto *dock = new QPushButton(QStringLiteral("Przypnij"), form.Footer());
            static_cast<QBoxLayout *>(form.Footer()->ElementLayout())->addWidget(dock);
            // A new child widget counts as hidden until it is shown, even inside a window that is
            // not on the screen. Without this the footer would find nothing visible in it.
            dock->show();
        }
        form.CompactFooter(true);
        form.SetStatus(QString::fromUtf8(c.Status));
        // The form is never shown, so isVisible() would be false for all of its children.
        // isHidden() tells whether the footer itself was hidden.
        EXPECT_EQ(!form.Footer()->isHidden(), c.Visible) << c.Name;
        if (c.Hook) {
            // Exactly one entry: setting the status relays it once, and switching compact mode on
            // relays nothing.
            EXPECT_EQ(relayed, QList<TAppCodeForm *>{&form}) << c.Name;
        }
        form.CompactFooter(false);
        EXPECT_FALSE(form.Footer()->isHidden()) << c.Name;
        // The hook refers to the list of this round, which ends here, and the next row may not
        // install a hook of its own.
        OnCodeFormStatusChanged = nullptr;
    }

    // Outside compact mode nothing is relayed.
    TAppCodeForm form(nullptr, QStringLiteral("Ewidencja"), QString());
    int calls = 0;
    OnCodeFormStatusChanged = [&calls](TAppCodeForm *) { ++calls; };
    form.SetStatus(QStringLiteral("Zapisano."));
    EXPECT_EQ(calls, 0);
}

// The colour of an error must follow the theme while the error is on display, and a label without
// an error next to it serves as the comparison.
TEST_F(AppCodeForm, TheStatusLineShowsErrorsInTheErrorColourOfTheTheme)
{
    TfrmSampleEntry form;
    QLabel *info = form.AddLabel(form.Body(), QStringLiteral("Limit: 10 806,00 zł"), true);
    EXPECT_TRUE(info->wordWrap());
    form.SetStatus(QStringLiteral("Nie można zapisać wpisu."), true);
    EXPECT_TRUE(form.StatusIsError());
    EXPECT_EQ(form.StatusText(), QStringLiteral("Nie można zapisać wpisu."));
    EXPECT_EQ(form.StatusLabel()->toolTip(), QStringLiteral("Nie można zapisać wpisu."));
    EXPECT_EQ(TextColorOf(form.StatusLabel()), QColor(QStringLiteral("#D11C1C")));
    EXPECT_EQ(TextColorOf(info), QColor(QStringLiteral("#202020")));

    // The theme changes with the error still showing: the colour has to be replaced at once, and
    // neither the text nor its error state may be lost.
    TAppTheme::SetMode(tmDark, false);
    EXPECT_EQ(TextColorOf(form.StatusLabel()), QColor(QStringLiteral("#FF6B6B")));
    EXPECT_EQ(TextColorOf(info), QColor(QStringLiteral("#E6E6E6")));
    EXPECT_EQ(form.StatusText(), QStringLiteral("Nie można zapisać wpisu."));

    // The second argument is left out, so the status is an ordinary message and the normal text
    // colour of the dark theme comes back.
    form.SetStatus(QStringLiteral("Zapisano wpis."));
    EXPECT_FALSE(form.StatusIsError());
    EXPECT_EQ(TextColorOf(form.StatusLabel()), QColor(QStringLiteral("#E6E6E6")));
}

// A server's error, a file name or a person's name reads as it stands in the status line, in a
// summary, and in their tooltips.
TEST_F(AppCodeForm, ShowsTextsThatLookLikeMarkupAsTheyStand)
{
    TfrmSampleEntry form;
    QLabel *summary = form.AddSummaryLabel(form.Body());
    QLabel *info = form.AddLabel(form.Body(), QString(), true);
    form.show();
    for (const QString &text : MarkupLikeTexts()) {
        form.SetStatus(text, true);
        // These two labels are filled with plain setText, not through the form, so their text
        // format has to be settled when the builders create them.
        summary->setText(text);
        info->setText(text);
        // QLabel::text() returns the raw string even if the label renders it as rich text. The
        // checks therefore go through helpers for the shown text.
        EXPECT_EQ(ShownLabelText(form.StatusLabel()), text);
        EXPECT_EQ(ShownToolTip(form.StatusLabel()), text);
        EXPECT_EQ(ShownToolTip(summary), text);
        EXPECT_EQ(ShownLabelText(info), text);
    }
}

// FitToContent returns whether it changed the size. The test takes it through content that already
// fits, content a little too wide, and content larger than the screen.
TEST_F(AppCodeForm, FitsByGrowingOnlyAndNeverBeyondTheWorkArea)
{
    TAppCodeForm form(nullptr, QStringLiteral("Ewidencja"), QString());
    EXPECT_FALSE(form.FitToContent());
    EXPECT_EQ(form.size(), QSize(640, 480));

    const QRect area = TAppWindows::ClientWorkAreaOf(&form);
    // The next step needs room for a field of 700 pixels with its margins. On a smaller work area
    // the limit would cut in and the checks of the width would mean nothing.
    ASSERT_GT(area.width(), 720);
    form.AddText(form.Body(), QString(), 0, 700);
    EXPECT_TRUE(form.FitToContent());
    EXPECT_GT(form.width(), 700);
    // Between 700 and 760 leaves room for margins only, so the window grew to its content and no
    // further. The height already sufficed and stays at 480.
    EXPECT_LT(form.width(), 760);
    EXPECT_EQ(form.height(), 480);
    // A second call finds nothing to do, so fitting again does not make the window creep.
    EXPECT_FALSE(form.FitToContent());

    form.AddText(form.Body(), QString(), 0, 3000);
    form.AddMemo(form.Body(), QString(), 3000);
    EXPECT_TRUE(form.FitToContent());
    EXPECT_EQ(form.width(), area.width());
    EXPECT_EQ(form.height(), area.height());
    // The size alone is not enough: a window as large as the work area must also be moved to its
    // corner, or part of it would lie outside.
    EXPECT_THAT(area, Includes(form.geometry()));
}

// A window whose content changes at its showing: the sizing rules give the wrapping notes a
// readable width and the buttons room for their captions, inside groups nested three deep.
class TfrmNotedEntry : public TAppCodeForm
{
public:
    TfrmNotedEntry()
        : TAppCodeForm(nullptr, QStringLiteral("Wpis do ewidencji"), QString())
    {
        TAppLayoutGroup *group = AddGroup(Body(), QStringLiteral("Sprzedaż"), ldVertical);
        TAppLayoutGroup *row = AddPanel(group, ldHorizontal);
        AddDate(row, QStringLiteral("Data sprzedaży:"));
        AddNumber(row, QStringLiteral("Kwota sprzedaży (zł):"), 2, 140);
        // The height of a wrapping label depends on its width, so the right width has to be known
        // before the height of the window can be worked out.
        AddLabel(
            group,
            QStringLiteral(
                "Kwota sprzedaży - kwota należna, także jeszcze nieotrzymana. Zwrot towaru, bonifikata lub skonto - kwota ujemna."),
            true);
        AddText(group, QStringLiteral("Opis:"), 200, 0);
        AddLabel(Body(), QStringLiteral("Wpis można poprawić później."), true);
        AddFooterButton(QStringLiteral("Zapisz"), aiSave, nullptr, mrOk);
        // Starts below the height its content needs. Fitting only grows a window, so a larger
        // start would stay as it is and the test could not expect the exact height of the content.
        resize(560, 360);
    }
};

// Runs the event loop until it has been idle, the way a shown window's loop goes.
void RunUntilIdle()
{
    QEventLoop loop;
    // While the queue is empty exec() waits for the timer, so the loop really goes idle within
    // these 100 ms. A plain processEvents() returns instead of waiting.
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
}

// The window must have its final geometry when show() returns; a later correction would be seen as
// a jump. The geometry is therefore read at once and compared again after more events and after an
// idle loop.
TEST_F(AppCodeForm, ItsFirstFitAlreadyGivesTheSizeAndPlaceOfItsContent)
{
    for (const int scale : {100, 125}) {
        SCOPED_TRACE(scale);
        TAppScale::SetScale(scale, false);
        TfrmNotedEntry form;
        form.show();
        const QRect shown = form.geometry();

        // Events handled without the loop going idle change nothing and leave no scroll bars.
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
        EXPECT_EQ(form.geometry(), shown);
        EXPECT_FALSE(form.Layout()->verticalScrollBar()->isVisible());
        EXPECT_FALSE(form.Layout()->horizontalScrollBar()->isVisible());

        RunUntilIdle();
        EXPECT_EQ(form.geometry(), shown);
        EXPECT_EQ(TAppFormFit::ContentOverflow(&form), QSize(0, 0));
        const QWidget *content = form.Layout()->widget();
        EXPECT_GE(form.width(), content->sizeHint().width());
        // Equality, not just enough room: the window is exactly as tall as the content needs at
        // the width it was given, so the wrapped notes are neither cut off nor followed by a gap.
        EXPECT_EQ(form.height(), content->heightForWidth(form.width()));
        EXPECT_TRUE(TAppFormFit::IsFitCurrent(&form));
        // It opened in the middle of the screen at that size, not grown away from it later.
        const QPoint offset = TAppWindows::Centre(form.geometry())
                              - TAppWindows::Centre(TAppWindows::ClientWorkAreaOf(&form));
        // One pixel is allowed for rounding. A window of 641 pixels centred in 1000 leaves 359,
        // which whole pixels can only split into 179 and 180.
        EXPECT_LE(std::abs(offset.x()), 1);
        EXPECT_LE(std::abs(offset.y()), 1);
    }
}

TEST_F(AppCodeForm, FocusesItsFirstControlWhenShownWhenItCanTakeTheFocus)
{
    {
        TfrmSampleEntry form;
        form.show();
        // The form's own focusWidget() remembers the chosen child even when the window is not
        // active, so this needs no activation.
        EXPECT_EQ(form.focusWidget(), form.FedtText);
    }
    // Tries the control hidden and then disabled. Either way the form must pass it over at
    // showing, and FocusControl must report that it could not focus it.
    for (const bool hidden : {true, false}) {
        TfrmSampleEntry form;
        if (hidden)
            form.SetControlVisible(form.FedtText, false);
        else
            form.SetControlEnabled(form.FedtText, false);
        form.show();
        EXPECT_NE(form.focusWidget(), form.FedtText) << hidden;
        EXPECT_FALSE(TAppCodeForm::FocusControl(form.FedtText));
    }
    // Null is a permitted argument and gives false, so callers need no check of their own.
    EXPECT_FALSE(TAppCodeForm::FocusControl(nullptr));
}

// Goes through the outcomes of a footer click: the button's result closes the window, a handler
// sets it to mrNone to keep the window open, or a handler throws and the message appears in the
// status line.
TEST_F(AppCodeForm, FooterButtonsCloseWithTheirResultUnlessTheHandlerSaysOtherwise)
{
    {
        TfrmSampleEntry form;
        form.show();
        form.FbtnSave->click();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), mrOk);
    }
    {
        TfrmSampleEntry form;
        // The button's result is withdrawn from inside the click, which shows that the form looks
        // at the result only after the handler has run.
        form.OnSave = [&form] { form.SetModalResult(mrNone); };
        form.show();
        form.FbtnSave->click();
        EXPECT_TRUE(form.isVisible());
        form.FbtnCancel->click();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), mrCancel);
    }
    {
        TfrmSampleEntry form;
        form.OnSave = [] {
            // The text of an EAppError is meant for the user and appears as it stands. Any other
            // exception, like the one below, is replaced by a general message, so its own text
            // does not reach the status line.
            throw EAppError(QStringLiteral("Wpis nr 5 jest już w ewidencji roku 2025."));
        };
        form.show();
        form.FbtnSave->click();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.StatusText(), QStringLiteral("Wpis nr 5 jest już w ewidencji roku 2025."));
        EXPECT_TRUE(form.StatusIsError());
        form.OnSave = [] { throw std::runtime_error("disk"); };
        form.FbtnSave->click();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.StatusText(), QStringLiteral("Wystąpił nieoczekiwany błąd."));
    }
}

// Three ways of leaving without saving must all give mrCancel, whatever has been typed. In a tab
// the same key must not close anything.
TEST_F(AppCodeForm, EscClosesTheWindowAsCancelButNeverATab)
{
    // Esc in a box with text typed into it, and the close box.
    for (int kind = 0; kind < 3; ++kind) {
        TfrmSampleEntry form;
        form.show();
        if (kind == 0) {
            QTest::keyClicks(form.FedtText, QStringLiteral("Towar"));
            QTest::keyClick(form.FedtText, Qt::Key_Escape);
        } else if (kind == 1) {
            // The text is an unfinished date. Esc has to close the window all the same, without
            // holding the user back to correct a value that is being given up.
            QTest::keyClicks(form.FedtDate, QStringLiteral("15.02"));
            QTest::keyClick(form.FedtDate, Qt::Key_Escape);
        } else {
            form.close();
        }
        EXPECT_FALSE(form.isVisible()) << kind;
        EXPECT_EQ(form.result(), mrCancel) << kind;
    }
    QMdiArea area;
    // Created with new because the sub window takes the form over, and both go together with the
    // area.
    auto *tab = new TfrmSampleEntry;
    area.addSubWindow(tab)->show();
    area.show();
    QTest::keyClick(tab->FedtText, Qt::Key_Escape);
    EXPECT_TRUE(tab->isVisible());
}

// Enter presses the focused button; from a field it presses the main button, in a window of
// its own and in a tab alike. A memo keeps Enter for its new lines.
TEST_F(AppCodeForm, EnterPressesTheFocusedButtonOrElseTheMainButton)
{
    struct TEnterCase
    {
        const char *Name;
        // A function instead of a pointer, since each row runs on two forms of its own, one alone
        // and one in a tab, which do not exist yet when the table is written.
        std::function<QWidget *(TfrmButtons &)> Focus;
        Qt::Key Key;
        // An empty function means that no button may be pressed.
        std::function<QPushButton *(TfrmButtons &)> Pressed;
    };
    const auto save = [](TfrmButtons &AForm) { return AForm.FbtnSave; };
    const TEnterCase cases[] = {
        {"text", [](TfrmButtons &AForm) { return AForm.FedtName; }, Qt::Key_Return, save},
        {"keypad", [](TfrmButtons &AForm) { return AForm.FedtName; }, Qt::Key_Enter, save},
        {"date", [](TfrmButtons &AForm) { return AForm.FedtDate; }, Qt::Key_Return, save},
        {"check", [](TfrmButtons &AForm) { return AForm.FchkActive; }, Qt::Key_Return, save},
        {"memo", [](TfrmButtons &AForm) { return AForm.FmmNotes; }, Qt::Key_Return, nullptr},
        {"body button", [](TfrmButtons &AForm) { return AForm.FbtnCheck; }, Qt::Key_Return,
         [](TfrmButtons &AForm) { return AForm.FbtnCheck; }},
        {"cancel", [](TfrmButtons &AForm) { return AForm.FbtnCancel; }, Qt::Key_Enter,
         [](TfrmButtons &AForm) { return AForm.FbtnCancel; }},
    };
    for (const bool asTab : {false, true}) {
        for (const TEnterCase &c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (asTab ? " in a tab" : ""));
            QMdiArea area;
            auto *form = new TfrmButtons;
            // Owns the form only when it stands alone. In a tab the area owns it, and holding it
            // here as well would delete it twice.
            std::unique_ptr<TfrmButtons> own;
            if (asTab) {
                area.addSubWindow(form)->show();
                area.show();
                // QApplication::focusWidget() follows the active window, so without this the focus
                // check below would fail.
                QApplication::setActiveWindow(&area);
            } else {
                own.reset(form);
                form->show();
                QApplication::setActiveWindow(form);
            }
            // The focus passes a button first, as Tab passes it on its way.
            form->FbtnCheck->setFocus();
            QWidget *focus = c.Focus(*form);
            focus->setFocus();
            // If the focus did not arrive, the key would test the wrong situation, so the test
            // stops here instead of giving a misleading result.
            ASSERT_EQ(QApplication::focusWidget(), focus);
            QTest::keyClick(focus, c.Key);
            const QList<QPushButton *> expected =
                c.Pressed ? QList<QPushButton *>{c.Pressed(*form)} : QList<QPushButton *>{};
            EXPECT_EQ(form->Pressed, expected);
            EXPECT_TRUE(form->isVisible());
        }
    }

    // A main button that cannot be pressed now is not; without a main button Enter does nothing.
    TfrmButtons form;
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_EQ(form.MainButton(), form.FbtnSave);
    // With the main button disabled, Enter must neither press it nor turn to another button. The
    // list of presses is checked once at the end and covers this key and the next one.
    form.SetControlEnabled(form.FbtnSave, false);
    QTest::keyClick(form.FedtName, Qt::Key_Return);
    form.SetControlEnabled(form.FbtnSave, true);
    form.FbtnSave->setDefault(false);
    EXPECT_EQ(form.MainButton(), nullptr);
    QTest::keyClick(form.FedtName, Qt::Key_Return);
    EXPECT_TRUE(form.Pressed.isEmpty());
    EXPECT_TRUE(form.isVisible());
}

// Text that cannot be read is reported when the field is left, and again when CommitEditors is
// called before saving. In both cases the focus returns to the field concerned.
TEST_F(AppCodeForm, TextThatIsNoDateOrAmountIsReportedAndGetsTheFocusBack)
{
    TfrmSampleEntry form;
    form.show();
    QApplication::setActiveWindow(&form);
    form.FedtDate->setFocus();
    QTest::keyClicks(form.FedtDate, QStringLiteral("31.02.2025"));
    form.FedtText->setFocus();
    EXPECT_EQ(form.StatusText(), QStringLiteral("Niepoprawna data"));
    EXPECT_TRUE(form.StatusIsError());
    // The focus comes back after the change of focus has finished, not during it, so the test
    // waits for it instead of checking at once.
    EXPECT_TRUE(
        QTest::qWaitFor([&form] { return form.focusWidget() == form.FedtDate; }, TestPatienceMs));

    // Clears the earlier message, so the one checked next can only come from CommitEditors.
    form.SetStatus(QString());
    form.FedtDate->setText(QStringLiteral("28.02.2025"));
    form.FedtAmount->setText(QStringLiteral("-"));
    // One call accepts the corrected date and refuses the lone minus sign: the date is taken over
    // although the call as a whole fails.
    EXPECT_FALSE(form.CommitEditors());
    EXPECT_EQ(form.FedtDate->Date(), QDate(2025, 2, 28));
    EXPECT_EQ(form.StatusText(), QStringLiteral("Niepoprawna kwota"));
    EXPECT_TRUE(
        QTest::qWaitFor([&form] { return form.focusWidget() == form.FedtAmount; }, TestPatienceMs));
    form.FedtAmount->setText(QStringLiteral("12,5"));
    EXPECT_TRUE(form.CommitEditors());
    // One digit after the comma stands for tenths: 12,5 is 12.50, or 1250 hundredths.
    EXPECT_EQ(form.FedtAmount->Value(), TMoney::FromGrosze(1250));
}

// An error about a field goes once the field is changed; an error about something else, or
// about another field, stays.
TEST_F(AppCodeForm, AFieldsErrorGoesWhenTheFieldIsChanged)
{
    TfrmButtons form;
    form.show();
    QApplication::setActiveWindow(&form);
    const QString error = QStringLiteral("Podaj nazwę kontrahenta.");

    // ShowError ties the message to a field and moves the focus there. That tie decides whose
    // change clears the message.
    form.ShowError(error, form.FedtName);
    ASSERT_EQ(QApplication::focusWidget(), form.FedtName);
    form.FmmNotes->setFocus();
    QTest::keyClicks(form.FmmNotes, QStringLiteral("pilne"));
    EXPECT_EQ(form.StatusText(), error) << "another field";
    form.FedtName->setFocus();
    QTest::keyClicks(form.FedtName, QStringLiteral("Nowak"));
    EXPECT_TRUE(form.StatusText().isEmpty());
    EXPECT_FALSE(form.StatusIsError());

    // Each kind of control reports a change in its own way, so the check box and the memo are
    // tried as well as the text box.
    form.ShowError(QStringLiteral("Zaznacz, czy kontrahent jest aktywny."), form.FchkActive);
    QTest::keyClick(form.FchkActive, Qt::Key_Space);
    EXPECT_TRUE(form.StatusText().isEmpty());

    form.ShowError(error, form.FmmNotes);
    QTest::keyClick(form.FmmNotes, Qt::Key_A);
    EXPECT_TRUE(form.StatusText().isEmpty());

    // SetStatus names no field, so typing anywhere leaves this error in place.
    form.SetStatus(QStringLiteral("Nie można zapisać kontrahenta."), true);
    form.FedtName->setFocus();
    QTest::keyClicks(form.FedtName, QStringLiteral(" sp. j."));
    EXPECT_TRUE(form.StatusIsError()) << "no field's error";

    // The date box's own report is an error about the box.
    form.FedtDate->setFocus();
    QTest::keyClicks(form.FedtDate, QStringLiteral("31.02.2025"));
    form.FedtName->setFocus();
    ASSERT_EQ(form.StatusText(), QStringLiteral("Niepoprawna data"));
    ASSERT_TRUE(QTest::qWaitFor([&form] { return QApplication::focusWidget() == form.FedtDate; },
                                TestPatienceMs));
    // One key is enough. The message goes because the text has changed, before anybody asks
    // whether it is now a valid date.
    QTest::keyClick(form.FedtDate, Qt::Key_Backspace);
    EXPECT_TRUE(form.StatusText().isEmpty());
}

// Inside a tab the form is not a window of its own, so a footer button has to close the sub window
// around it; closing only the form would leave an empty tab.
TEST_F(AppCodeForm, AsATabItClosesItsTabWithAFooterButton)
{
    QMdiArea area;
    area.setViewMode(QMdiArea::TabbedView);
    auto *form = new TfrmSampleEntry;
    // QPointer turns null when the sub window is destroyed, which makes it a way to see that the
    // tab is really gone and not just hidden.
    QPointer<QMdiSubWindow> tab = area.addSubWindow(form);
    tab->setAttribute(Qt::WA_DeleteOnClose);
    area.show();
    tab->show();
    EXPECT_TRUE(TAppWindows::IsMdiChild(form));
    EXPECT_FALSE(form->isWindow());
    EXPECT_EQ(form->focusWidget(), form->FedtText);
    form->FbtnSave->click();
    // Closing only schedules the deletion, so the event loop has to run before the pointer turns
    // null.
    EXPECT_TRUE(QTest::qWaitFor([&tab] { return tab.isNull(); }, TestPatienceMs));
}

TEST_F(AppCodeForm, SetsTheTitleAndASubtitleWithoutTheCompany)
{
    // The company already appears elsewhere in the program's window, so SetTitle takes it out of a
    // subtitle. The text is shared by all forms, and TearDown empties it again.
    TAppFormHeader::SetCompanyText(QStringLiteral("Jan Kowalski (jan@example.pl)"));
    // The rows show the rules. A company followed by more text leaves the rest with a capital
    // letter and shows the label. The company alone leaves nothing and hides it. The display name
    // keeps the label hidden if it was. An empty subtitle changes nothing.
    const struct
    {
        const char *Subtitle;
        bool HiddenBefore;
        const char *Shown;
        bool Hidden;
    } cases[] = {
        {"Firma: Jan Kowalski (jan@example.pl) - ewidencja", true, "Ewidencja", false},
        {"Firma: Jan Kowalski (jan@example.pl)", false, "", true},
        {"Kolvarina przychodów", false, "Kolvarina przychodów", false},
        {"Kolvarina przychodów", true, "Kolvarina przychodów", true},
        {"", false, "Poprzedni", false},
    };
    for (const auto &c : cases) {
        // Starts with a title and subtitle of its own, so that the row with an empty subtitle can
        // show that the previous one stays.
        TAppCodeForm form(nullptr, QStringLiteral("Stary"), QStringLiteral("Poprzedni"));
        form.SubtitleLabel()->setHidden(c.HiddenBefore);
        form.SetTitle(QStringLiteral("Ewidencja sprzedaży"), QString::fromUtf8(c.Subtitle));
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Ewidencja sprzedaży"));
        EXPECT_EQ(form.TitleText(), QStringLiteral("Ewidencja sprzedaży"));
        EXPECT_EQ(form.SubtitleText(), QString::fromUtf8(c.Shown)) << c.Subtitle;
        EXPECT_EQ(form.SubtitleLabel()->isHidden(), c.Hidden) << c.Subtitle;
    }
}

// Builders take sizes for scale 100, and the form multiplies them when it is first shown. Controls
// added after that must get the scaled size straight away.
TEST_F(AppCodeForm, IsScaledAtItsFirstShowingAndBuildsLaterControlsAtItsScale)
{
    TAppScale::SetScale(125, false);
    TfrmSampleEntry form;
    // Still the unscaled width, although the scale is already 125. Scaling here and again at
    // showing would make the button too large.
    EXPECT_EQ(form.FbtnSave->width(), 120);
    form.show();
    EXPECT_EQ(TAppScale::FormScale(&form), 125);
    // 120 by 32 at 125 percent is 150 by 40.
    EXPECT_EQ(form.FbtnSave->size(), QSize(150, 40));
    EXPECT_EQ(form.FedtDate->width(), 150);
    QPushButton *later = form.AddFooterButton(QStringLiteral("Drukuj"), aiPrint, nullptr);
    EXPECT_EQ(later->size(), QSize(150, 40));

    TAppScale::SetScale(100, false);
    // A form on the screen follows the change at once, and both buttons return to exactly 120 by
    // 32, the one added at scale 125 included.
    EXPECT_EQ(form.FbtnSave->size(), QSize(120, 32));
    EXPECT_EQ(later->size(), QSize(120, 32));
}

} // namespace
