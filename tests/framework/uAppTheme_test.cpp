/*
 * Drives TAppTheme through a desktop whose appearance the test can switch, and counts the
 * notifications that arrive. A switch of the desktop or a call of SetMode() leads to new palettes
 * and then to the listeners, but only if something really changed. Mode, palettes and listeners
 * are static, so the fixture resets the mode, registers one counting listener and removes it at
 * the end. Further tests cover the stored mode, the text colours, the mode list and the rules for
 * listeners.
 */
#include <framework/uAppSettings.h>
#include <framework/uAppTheme.h>

#include <QApplication>
#include <QComboBox>
#include <QToolTip>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

class TFakeAppearance : public ISystemAppearance
{
public:
    bool IsDark() const override { return Dark; }
    void Switch(bool ADark)
    {
        // The value is set before the callback, because whoever is called asks IsDark() for the
        // new state. The callback comes even if the value stays the same, which lets a test repeat
        // an announcement.
        Dark = ADark;
        // The callback is empty until someone sets it, and calling an empty one would throw.
        if (OnChanged)
            OnChanged();
    }
    bool Dark = false;
};

class AppTheme : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<TFakeAppearance>();
        // Taken before the move, after which the theme owns the object; this pointer only borrows
        // it.
        FSystem = fake.get();
        TAppTheme::SetSystemAppearance(std::move(fake));
        TAppTheme::Initialize();
        // The mode may be left over from an earlier test.
        TAppTheme::SetMode(tmSystem, false);
        TAppTheme::AddListener(this, [this] { ++FCalls; });
        // Cleared last, so the count covers only what the test body causes.
        FCalls = 0;
    }
    // The listener captures this fixture and must not outlive it.
    void TearDown() override { TAppTheme::RemoveListener(this); }

    static QColor WindowColor()
    {
        return QApplication::palette().color(QPalette::Active, QPalette::Window);
    }

    TTestEnvironment FEnvironment;
    TFakeAppearance *FSystem = nullptr;
    int FCalls = 0;
};

TEST_F(AppTheme, FollowsTheDesktopOnlyWhileTheModeSaysSo)
{
    FSystem->Switch(true);
    EXPECT_TRUE(TAppTheme::IsDark());
    EXPECT_EQ(FCalls, 1);
    EXPECT_EQ(WindowColor(), QColor(QStringLiteral("#202020")));
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), QColor(QStringLiteral("#383838")));
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), QColor(QStringLiteral("#F2F2F2")));

    // The desktop announces dark again; nothing changes, so nobody is notified.
    FSystem->Switch(true);
    EXPECT_EQ(FCalls, 1);

    // The desktop is dark at this point, so fixing the mode to light changes the appearance and
    // gives the second call.
    TAppTheme::SetMode(tmLight, false);
    EXPECT_FALSE(TAppTheme::IsDark());
    EXPECT_EQ(FCalls, 2);
    // With a fixed mode both switches are ignored: the count stays at 2 and the palette stays
    // light.
    FSystem->Switch(false);
    FSystem->Switch(true);
    EXPECT_FALSE(TAppTheme::IsDark());
    EXPECT_EQ(FCalls, 2);
    EXPECT_EQ(WindowColor(), QColor(QStringLiteral("#F3F3F3")));
}

TEST_F(AppTheme, ChangingOnlyTheModeNotifiesOnce)
{
    // The appearance was light already, under the system mode; the change of mode alone is enough
    // for a notification.
    TAppTheme::SetMode(tmLight, false);
    EXPECT_FALSE(TAppTheme::IsDark());
    EXPECT_EQ(FCalls, 1);

    TAppTheme::SetMode(tmLight, false);
    EXPECT_EQ(FCalls, 1);
    EXPECT_FALSE(
        TAppSettings::ValueExists(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu")));

    // The same mode again is still written when asked.
    TAppTheme::SetMode(tmLight, true);
    // Storing and notifying are separate: the value is now written, yet the count does not move.
    EXPECT_EQ(FCalls, 1);
    EXPECT_EQ(
        TAppSettings::ReadInteger(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu"), -1),
        1);

    TAppTheme::SetMode(tmDark, true);
    EXPECT_TRUE(TAppTheme::IsDark());
    EXPECT_EQ(FCalls, 2);
    EXPECT_EQ(
        TAppSettings::ReadInteger(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu"), -1),
        2);
}

TEST_F(AppTheme, AStoreThatCannotBeWrittenKeepsTheModeForThisRun)
{
    TAppSettings::SetReadOnlyForTests(true);
    // The failed write must not undo the switch; the mode holds in memory although nothing is
    // stored.
    TAppTheme::SetMode(tmDark, true);
    EXPECT_EQ(TAppTheme::Mode(), tmDark);
    EXPECT_TRUE(TAppTheme::IsDark());
    EXPECT_FALSE(
        TAppSettings::ValueExists(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu")));
}

TEST_F(AppTheme, ReadsTheStoredModeAndTakesAnythingElseAsSystem)
{
    // Only 1 and 2 select a fixed appearance. No value, 0, numbers outside the range such as 5 and
    // -1, and text that is not a number all give tmSystem.
    const struct
    {
        QVariant Stored;
        TAppThemeMode Mode;
    } cases[] = {
        {QVariant(), tmSystem},
        {0, tmSystem},
        {1, tmLight},
        {2, tmDark},
        {5, tmSystem},
        {-1, tmSystem},
        {QStringLiteral("ciemny"), tmSystem},
    };
    for (const auto &c : cases) {
        // Removes the value of the previous case; the invalid variant then stands for a setting
        // that does not exist.
        TAppSettings::DeleteValue(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu"));
        if (c.Stored.isValid())
            TAppSettings::Write(TAppSettings::RootKeyPath(), QStringLiteral("TrybWygladu"),
                                c.Stored);
        EXPECT_EQ(TAppTheme::ReadStoredMode(), c.Mode) << qPrintable(c.Stored.toString());
    }
}

TEST_F(AppTheme, GivesTheTextColoursOfEachAppearance)
{
    TAppTheme::SetMode(tmLight, false);
    EXPECT_EQ(TAppTheme::ErrorColor(), QColor(QStringLiteral("#D11C1C")));
    EXPECT_EQ(TAppTheme::SuccessColor(), QColor(QStringLiteral("#039C23")));
    EXPECT_EQ(TAppTheme::WarningColor(), QColor(QStringLiteral("#8A5300")));
    EXPECT_EQ(TAppTheme::TextColor(), QColor(QStringLiteral("#202020")));
    TAppTheme::SetMode(tmDark, false);
    EXPECT_EQ(TAppTheme::ErrorColor(), QColor(QStringLiteral("#FF6B6B")));
    EXPECT_EQ(TAppTheme::SuccessColor(), QColor(QStringLiteral("#6CCB5F")));
    EXPECT_EQ(TAppTheme::WarningColor(), QColor(QStringLiteral("#FCE100")));
    EXPECT_EQ(TAppTheme::TextColor(), QColor(QStringLiteral("#E6E6E6")));
}

TEST_F(AppTheme, FillsTheModeListInModeOrder)
{
    QComboBox combo;
    // An entry from before must be cleared: the count afterwards is 3, not 4.
    combo.addItem(QStringLiteral("stary"));
    TAppTheme::FillModes(&combo);
    ASSERT_EQ(combo.count(), 3);
    // The mode's numeric value serves as the index in the list, so the order of the entries must
    // match the enum.
    EXPECT_EQ(combo.itemText(tmSystem), QStringLiteral("Jak Windows"));
    EXPECT_EQ(combo.itemText(tmLight), QStringLiteral("Jasny"));
    EXPECT_EQ(combo.itemText(tmDark), QStringLiteral("Ciemny"));
}

struct TListener : QObject
{
    void Changed() { ++Calls; }
    // Leaves the list while the list is calling it; the counter is raised after the removal to
    // show that the call itself completes.
    void RemoveSelf()
    {
        TAppTheme::RemoveListener(this, &TListener::RemoveSelf);
        ++Calls;
    }
    int Calls = 0;
};

TEST_F(AppTheme, CallsEachListenerOnceAndLetsOneLeaveWhileCalled)
{
    TListener twice;
    TListener leaving;
    EXPECT_TRUE(TAppTheme::AddListener(&twice, &TListener::Changed));
    // The same object with the same method is refused, so it is not called twice per switch; an
    // empty callback is refused as well.
    EXPECT_FALSE(TAppTheme::AddListener(&twice, &TListener::Changed));
    EXPECT_FALSE(TAppTheme::AddListener(this, TAppListenerList::TNotify()));
    TAppTheme::AddListener(&leaving, &TListener::RemoveSelf);
    {
        // Destroyed while still registered: the switches below must not call it.
        TListener destroyed;
        TAppTheme::AddListener(&destroyed, &TListener::Changed);
    }

    // Two changes of appearance: one listener counts both, while the other left during the first
    // and stays at 1.
    TAppTheme::SetMode(tmDark, false);
    TAppTheme::SetMode(tmLight, false);
    EXPECT_EQ(twice.Calls, 2);
    EXPECT_EQ(leaving.Calls, 1);
    TAppTheme::RemoveListener(&twice, &TListener::Changed);
}

} // namespace
