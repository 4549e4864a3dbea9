/*
 * Checks that a status label takes the colour of its kind of message, follows each switch between
 * the light and dark appearance, and shows its text literally. The theme is static and shared by
 * all labels, so the fixture sets it to light before a test and puts it back afterwards. Colours
 * are read from the label's palette after a switch, with no repaint needed.
 */
#include <framework/uAppStatusLabel.h>
#include <framework/uAppTheme.h>

#include <QWidget>

#include <gtest/gtest.h>
#include <memory>
#include <support/FixedDesktop.h>
#include <support/TestSupport.h>
#include <support/WindowTexts.h>

namespace {

class AppStatusLabel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before Initialize(), so that the theme starts from this desktop and not from the one
        // the tests run on.
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        // With false the mode is applied without being stored in the settings.
        TAppTheme::SetMode(tmLight, false);
    }
    // The mode outlives the labels, so a test that ends in dark would otherwise hand it on.
    void TearDown() override { TAppTheme::SetMode(tmLight, false); }

    static QColor Shown(const QLabel &ALabel)
    {
        return ALabel.palette().color(QPalette::WindowText);
    }

    TTestEnvironment FEnvironment;
};

// A null colour means that the kind has none of its own and uses the theme's TextColor(), which
// itself differs between light and dark.
struct TKindCase
{
    TAppStatusKind Kind;
    const char *Light;
    const char *Dark;
};

TEST_F(AppStatusLabel, ColoursEachKindAndRecoloursItWhenTheAppearanceSwitches)
{
    const TKindCase cases[] = {
        {TAppStatusKind::Info, nullptr, nullptr},
        {TAppStatusKind::Success, "#039C23", "#6CCB5F"},
        {TAppStatusKind::Warning, "#8A5300", "#FCE100"},
        {TAppStatusKind::Error, "#D11C1C", "#FF6B6B"},
    };
    for (const TKindCase &c : cases) {
        SCOPED_TRACE(int(c.Kind));
        TAppTheme::SetMode(tmLight, false);
        QWidget window;
        // Owned by the window and destroyed with it at the end of each pass.
        auto *label = new TAppStatusLabel(&window);
        label->SetStatus(QStringLiteral("Zapisano."), c.Kind);
        const QColor light =
            c.Light ? QColor(QString::fromLatin1(c.Light)) : TAppTheme::TextColor();
        EXPECT_EQ(Shown(*label), light);

        TAppTheme::SetMode(tmDark, false);
        const QColor dark = c.Dark ? QColor(QString::fromLatin1(c.Dark)) : TAppTheme::TextColor();
        EXPECT_EQ(Shown(*label), dark);
        // Were both colours equal, the check after the switch would pass even for a label that
        // never recoloured.
        EXPECT_NE(dark, light);
        EXPECT_EQ(label->Kind(), c.Kind);
        EXPECT_EQ(label->text(), QStringLiteral("Zapisano."));
    }
}

TEST_F(AppStatusLabel, ANewStatusTakesTheColourOfItsOwnKind)
{
    TAppStatusLabel label;
    label.SetStatus(QStringLiteral("Nie udało się połączyć."), TAppStatusKind::Error);
    label.SetStatus(QStringLiteral("Łączenie..."), TAppStatusKind::Info);
    // The switch recolours by the last kind set: a label still remembering Error would show the
    // error colour here.
    TAppTheme::SetMode(tmDark, false);
    EXPECT_EQ(Shown(label), TAppTheme::TextColor());
    EXPECT_EQ(label.toolTip(), QStringLiteral("Łączenie..."));
}

// Messages carry driver and server texts, paths and names: they read as they stand, in the
// line and in its tooltip.
TEST_F(AppStatusLabel, ShowsATextThatLooksLikeMarkupAsItStands)
{
    QWidget window;
    auto *label = new TAppStatusLabel(&window);
    window.show();
    for (const QString &text : MarkupLikeTexts()) {
        label->SetStatus(text, TAppStatusKind::Error);
        EXPECT_EQ(ShownLabelText(label), text);
        EXPECT_EQ(ShownToolTip(label), text);
    }
}

TEST_F(AppStatusLabel, ALabelThatIsGoneMissesNoSwitchOfTheOthers)
{
    TAppStatusLabel kept;
    kept.SetStatus(QStringLiteral("Błąd"), TAppStatusKind::Error);
    {
        // This label is destroyed before the switch; it must drop out of the notifications without
        // disturbing the label created before it.
        TAppStatusLabel gone;
        gone.SetStatus(QStringLiteral("Błąd"), TAppStatusKind::Error);
    }
    TAppTheme::SetMode(tmDark, false);
    EXPECT_EQ(Shown(kept), TAppTheme::ErrorColor());
}

} // namespace
