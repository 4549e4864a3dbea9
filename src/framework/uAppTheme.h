#pragma once

#include "uAppListeners.h"

#include <QColor>
#include <QPalette>
#include <QStringList>

#include <functional>
#include <memory>

class QComboBox;

enum TAppThemeMode { tmSystem = 0, tmLight = 1, tmDark = 2 };

// Whether the desktop prefers a dark appearance, and a signal when that changes. The
// program reads the desktop portal; tests put a fake in its place.
class ISystemAppearance
{
public:
    virtual ~ISystemAppearance() = default;
    virtual bool IsDark() const = 0;
    // Set by TAppTheme; called when the desktop's preference may have changed.
    std::function<void()> OnChanged;
};

// The program's light and dark appearance: Fusion with a light and a dark palette, the
// tooltip colours, the text colours of status lines and messages, and the windows that want
// to hear of a change. The choice is stored per user as "TrybWygladu"; "Jak Windows" follows
// the desktop's colour scheme.
class TAppTheme
{
public:
    // Starts the UI framework: the window scale, the window-state restore, the exit guard,
    // the hooks of the grid aids and, the first time, the appearance. Safe to call any number
    // of times; every framework window calls it when it is created.
    static void Initialize();
    // The appearance part of Initialize: the style, the stored mode, its palette and the
    // watcher of the desktop's colour scheme. Acts once per process.
    static void StartAppearance();
    static bool IsAppearanceStarted();

    static TAppThemeMode Mode();
    static void SetMode(TAppThemeMode AMode, bool AStore);
    static QString ModeCaption(TAppThemeMode AMode);
    static QStringList ModeCaptions();
    static void FillModes(QComboBox *ACombo);
    // The stored mode: "TrybWygladu" when it holds 0 to 2, else tmSystem.
    static TAppThemeMode ReadStoredMode();

    static bool IsDark();
    static bool SystemIsDark();
    static bool DarknessOf(TAppThemeMode AMode);
    static void ApplyDark(bool ADark);

    static QColor ErrorColor();
    static QColor SuccessColor();
    static QColor WarningColor();
    static QColor TextColor();
    static QColor HintTextColor();
    static QColor HintBackgroundColor();
    static QPalette Palette(bool ADark);

    template <typename T> static bool AddListener(T *AObject, void (T::*AMethod)())
    {
        return Listeners().Add(AObject, AMethod);
    }
    template <typename T> static bool RemoveListener(T *AObject, void (T::*AMethod)())
    {
        return Listeners().Remove(AObject, AMethod);
    }
    static bool AddListener(const void *AKey, TAppListenerList::TNotify ANotify)
    {
        return Listeners().Add(AKey, std::move(ANotify));
    }
    static bool RemoveListener(const void *AKey) { return Listeners().Remove(AKey); }

    // Replaces the watcher of the desktop's colour scheme (tests install a fake before the
    // framework starts). Without one, StartAppearance asks the desktop portal.
    static void SetSystemAppearance(std::unique_ptr<ISystemAppearance> AAppearance);
    static std::unique_ptr<ISystemAppearance> CreatePortalAppearance();
    // Called when the desktop's preference may have changed.
    static void SystemAppearanceChanged();

private:
    static TAppListenerList &Listeners();
};
