/*
 * Opens a hand-built amount form at each scale the framework offers and checks that a long refusal
 * message is not cut. The click on the save button runs the handler, which fills the status line
 * and keeps the form open, and the layout is then measured on the visible window. The environment
 * and the fixed desktop appearance are set up before the first form is built, and the scale goes
 * back to 100 at the end.
 */
#include <framework/uAppCodeForm.h>
#include <framework/uAppMoneyEdit.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <support/TestSupport.h>
#include <support/WindowTexts.h>

namespace {

// An editor built in code whose "Zapisz" refuses with the message the register gives for a
// missing amount.
class TfrmAmount : public TAppCodeForm
{
public:
    TfrmAmount()
        : TAppCodeForm(nullptr, QStringLiteral("Nowy wpis ewidencji sprzedaży"), QString())
    {
        TAppLayoutGroup *group = AddGroup(Body(), QStringLiteral("Sprzedaż"), ldVertical);
        Amount = AddNumber(group, QStringLiteral("Kwota sprzedaży (zł):"), 2, 140);
        Save = AddFooterButton(
            QStringLiteral("Zapisz"), aiSave,
            [this] {
                SetStatus(
                    QStringLiteral(
                        "Podaj kwotę sprzedaży (zwrot, bonifikata lub skonto - kwota ujemna)."),
                    true);
                // The button carries mrOk, so the result is cleared here to keep the form open;
                // the test asserts that it is still visible after the click.
                SetModalResult(mrNone);
            },
            mrOk);
        AddFooterButton(QStringLiteral("Anuluj"), aiCancel, nullptr, mrCancel);
    }

    TAppMoneyEdit *Amount = nullptr;
    QPushButton *Save = nullptr;
};

TEST(AppCodeFormTexts, TheStatusLineShowsALongMessageWholeAtEveryScale)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1920, 1080));
    TTestEnvironment environment;
    TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
    for (const int scale : TAppScale::Scales) {
        TAppScale::SetScale(scale, false);
        TfrmAmount form;
        form.show();
        QTest::mouseClick(form.Save, Qt::LeftButton);
        ASSERT_TRUE(form.isVisible());
        EXPECT_EQ(CutTextsAfterEvents(&form), QStringList()) << scale << " %";
    }
    TAppScale::SetScale(100, false);
}

} // namespace
