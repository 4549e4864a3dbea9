/*
 * Checks how scale, stored window bounds and window fitting behave on a desktop with two screens.
 * The tests place a window by coordinates that fall on the right-hand screen and compare the
 * outcome with that screen's client work area, frame margins deducted. The fixture refuses to go
 * on unless there are exactly two screens, and it starts each test at 100 %.
 */
#include <framework/uAppFormFit.h>
#include <framework/uAppFormState.h>
#include <framework/uAppScale.h>
#include <framework/uAppSettings.h>
#include <framework/uAppWindows.h>

#include <QApplication>
#include <QBoxLayout>
#include <QScreen>
#include <QScrollArea>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

const QString Key = QStringLiteral("Okna\\framework_screen_tests\\TfrmProba");

class AppScreens : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp makes gtest skip the test body, so screens().at(1) is not
        // reached when there is just one screen.
        ASSERT_EQ(QGuiApplication::screens().size(), 2)
            << "the two-screen configuration is not in use";
        TAppScale::SetScale(100, false);
    }

    // Writes the same four values LoadBounds reads back: the centre of the window, not its corner,
    // and then its size.
    static void Store(int ACentreX, int ACentreY, int AWidth, int AHeight)
    {
        const QString key = TAppFormState::FullKey(Key);
        TAppSettings::Write(key, QStringLiteral("SrodekX"), ACentreX);
        TAppSettings::Write(key, QStringLiteral("SrodekY"), ACentreY);
        TAppSettings::Write(key, QStringLiteral("Szerokosc"), AWidth);
        TAppSettings::Write(key, QStringLiteral("Wysokosc"), AHeight);
    }

    TTestEnvironment FEnvironment;
};

TEST_F(AppScreens, PicksTheAutomaticScaleFromThePrimaryScreen)
{
    EXPECT_EQ(TAppScale::AutoScale(), 125);
}

TEST_F(AppScreens, RestoresAWindowOnTheScreenThatHoldsItsCentre)
{
    QWidget form;
    Store(2500, 500, 1600, 900);
    QRect rect;
    bool maximized = false;
    ASSERT_TRUE(TAppFormState::LoadBounds(&form, Key, rect, maximized));
    const QRect right = TAppWindows::ClientWorkArea(QGuiApplication::screens().at(1),
                                                    TAppWindows::FrameMargins(&form));
    EXPECT_THAT(right, Includes(rect));
    // The stored width of 1600 comes back as the full width of the work area, so an oversized
    // window is narrowed to fit.
    EXPECT_EQ(rect.width(), right.width());

    // Below the smaller right screen there is no screen at all.
    Store(2500, 1050, 400, 300);
    EXPECT_FALSE(TAppFormState::LoadBounds(&form, Key, rect, maximized));
}

TEST_F(AppScreens, FitsAWindowIntoTheWorkAreaOfItsOwnScreen)
{
    QWidget form;
    auto *top = new QVBoxLayout(&form);
    top->setContentsMargins(0, 0, 0, 0);
    auto *area = new QScrollArea(&form);
    area->setObjectName(QStringLiteral("lcMain"));
    area->setWidgetResizable(true);
    top->addWidget(area);
    auto *content = new QWidget(area);
    // The content asks for more room than the right screen has, so the fitted window should fill
    // that work area exactly.
    content->setMinimumSize(1500, 1100);
    area->setWidget(content);
    form.setGeometry(2000, 100, 300, 200);
    form.show();
    TAppFormFit::Fit(&form);

    const QRect right = TAppWindows::ClientWorkArea(QGuiApplication::screens().at(1),
                                                    TAppWindows::FrameMargins(&form));
    EXPECT_EQ(form.geometry(), right);
}

} // namespace
