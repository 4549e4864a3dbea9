/*
 * Checks what the first TAppTheme::Initialize() sets in motion: the style, the scaling hook, the
 * exit guard and the registered start steps, each brought up once. That start happens once per
 * process, so the tests which watch it skip themselves if the framework is already running.
 * Everything that influences the start, such as stored settings, the desktop, the steps and the
 * kind of process, therefore has to be set before the first call.
 */
#include <framework/uAppDialog.h>
#include <framework/uAppExitGuard.h>
#include <framework/uAppScale.h>
#include <framework/uAppSettings.h>
#include <framework/uAppStyle.h>
#include <framework/uAppTheme.h>
#include <framework/uAppUiStartup.h>
#include <framework/uAppWindows.h>

#include <QApplication>
#include <QStyle>

#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <support/TestSupport.h>

namespace {

class AppUiStartup : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The hook is static, and a test may leave a function in it that refers to its own local
        // variables.
        TAppDialog::Exec = nullptr;
        // An empty optional withdraws the kind of process a test has forced.
        TAppWindows::SetGuiProcessForTests(std::nullopt);
    }

    // The first start of the framework can be watched only in a process of its own, as
    // CTest runs every case.
    static bool FreshProcess()
    {
        // Either sign alone shows that the framework has been started before.
        return !TAppTheme::IsAppearanceStarted() && !TAppScale::HookInstalled();
    }

    TTestEnvironment FEnvironment;
};

TEST_F(AppUiStartup, StartsOnceHoweverOftenItIsCalled)
{
    TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
    TAppTheme::Initialize();
    // Taken after the first start; the same pointer after two more calls proves that the style was
    // not replaced.
    const QStyle *style = QApplication::style();
    // The exit guard's watcher is a named child of the application object, so a repeated start
    // would show up as a second child.
    const qsizetype watchers = QCoreApplication::instance()
                                   ->findChildren<QObject *>(QStringLiteral("AppExitGuardEvents"))
                                   .size();
    TAppTheme::Initialize();
    TAppTheme::Initialize();
    EXPECT_EQ(QApplication::style(), style);
    EXPECT_NE(qobject_cast<const TAppStyle *>(style), nullptr);
    EXPECT_TRUE(TAppScale::HookInstalled());
    EXPECT_TRUE(TAppExitGuard::IsInitialized());
    EXPECT_EQ(watchers, 1);
    EXPECT_EQ(QCoreApplication::instance()
                  ->findChildren<QObject *>(QStringLiteral("AppExitGuardEvents"))
                  .size(),
              1);
}

TEST_F(AppUiStartup, RunsTheModulesInTheirPlacesInOrder)
{
    // The modules run at the first start of the framework only.
    if (!FreshProcess())
        GTEST_SKIP() << "the framework was started earlier in this process";
    QStringList started;
    const TAppUiStartStep steps[] = {ssLabelCopy, ssGridGrouping, ssMouseWheel};
    for (const TAppUiStartStep step : steps)
        EXPECT_TRUE(TAppUiStartup::HasStep(step));
    // Registered in a different order from the one expected below, so the order of the calls must
    // come from the steps and not from the registration. Each step had a function already, which
    // this replaces.
    TAppUiStartup::SetStep(ssMouseWheel, [&] { started << QStringLiteral("kółko myszy"); });
    TAppUiStartup::SetStep(ssLabelCopy, [&] { started << QStringLiteral("kopiowanie etykiet"); });
    TAppUiStartup::SetStep(ssGridGrouping, [&] {
        started << QStringLiteral("grupowanie list");
        // Grid grouping hooks into every showing; the fit and the window state come after it.
        EXPECT_TRUE(TAppScale::HookInstalled());
    });
    TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
    TAppTheme::Initialize();
    EXPECT_EQ(started,
              (QStringList{QStringLiteral("kopiowanie etykiet"), QStringLiteral("grupowanie list"),
                           QStringLiteral("kółko myszy")}));
    // The functions capture the local list by reference and must be gone before it is.
    for (const TAppUiStartStep step : steps)
        TAppUiStartup::SetStep(step, nullptr);
}

TEST_F(AppUiStartup, AConsoleProcessReadsNoSettingsAndGuardsNoWindow)
{
    if (!FreshProcess())
        GTEST_SKIP() << "the framework was started earlier in this process";
    // Had these values been read, the scale would be 150 and the appearance dark; the defaults
    // found below show that they were not.
    TAppSettings::Write(TAppSettings::RootKeyPath(), QStringLiteral("SkalaOkien"), 150);
    TAppSettings::Write(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu"), 2);
    // Must come before Initialize(), which decides only once what to start.
    TAppWindows::SetGuiProcessForTests(false);
    TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
    TAppTheme::Initialize();
    EXPECT_EQ(TAppScale::Current(), 100);
    EXPECT_EQ(TAppTheme::Mode(), tmSystem);
    EXPECT_FALSE(TAppTheme::IsDark());
    EXPECT_FALSE(TAppExitGuard::IsInitialized());
}

TEST_F(AppUiStartup, ADialogShownBeforeTheShellStartsTheFrameworkIsStillScaledAndStyled)
{
    if (!FreshProcess())
        GTEST_SKIP() << "the framework was started earlier in this process";
    TAppSettings::Write(TAppSettings::RootKeyPath(), QStringLiteral("SkalaOkien"), 125);
    TAppSettings::Write(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu"), 2);
    TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
    // Starting values that no successful run can leave behind, so a hook that is never called
    // fails the test.
    int scale = 0;
    const QStyle *style = nullptr;
    // Takes the place of the dialog's modal loop: it shows the dialog, notes its scale and style
    // while it still exists, and returns at once.
    TAppDialog::Exec = [&](TfrmAppDialog &ADialog) {
        ADialog.show();
        scale = TAppScale::FormScale(&ADialog);
        style = ADialog.style();
        return int(mrOk);
    };
    // Nothing in this test calls Initialize(); showing the message has to start the framework and
    // read the stored scale and mode.
    TAppDialog::Error(QStringLiteral("Brak pliku połączeń."));
    EXPECT_EQ(scale, 125);
    EXPECT_NE(qobject_cast<const TAppStyle *>(style), nullptr);
    EXPECT_TRUE(TAppTheme::IsDark());
}

} // namespace
