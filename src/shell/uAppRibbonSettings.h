#pragma once

#include <framework/uAppTheme.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>

class QAction;
class TAppRibbon;
class TAppRibbonGroup;
class TAppRibbonTab;

// The groups "Wygląd" and "Wielkość okien" of the main window's ribbon: one button that stays
// pressed per appearance mode and per window scale. A click applies the choice at once to all
// windows and stores it for the user; the buttons follow the current state, also when it is
// changed elsewhere (the settings window).
class TAppRibbonSettings : public QObject
{
    Q_OBJECT

public:
    // Builds both groups on the tab; the component belongs to the ribbon. Raises
    // EArgumentError without a ribbon or a tab.
    static TAppRibbonSettings *Attach(TAppRibbon *ABarManager, TAppRibbonTab *ATab);
    ~TAppRibbonSettings() override;

    // Qt's own texts (standard dialogs, context menus of edits) in Polish: the translation
    // that comes with Qt, installed once before the first window. False when it is missing.
    static bool InstallPolishTexts();

    TAppRibbonGroup *ThemeBar() const { return FThemeBar; }
    TAppRibbonGroup *ScaleBar() const { return FScaleBar; }
    // Told what was changed: "Wygląd: Ciemny", "Wielkość okien: 125%".
    std::function<void(const QString &AText)> OnChanged;

    void Sync();
    void SelectTheme(int AIndex);
    // False for a scale the program does not offer.
    bool SelectScale(int APercent);

    QAction *ThemeButton(TAppThemeMode AMode) const;
    QAction *ScaleButton(int AIndex) const;
    int ScaleButtonCount() const { return int(FScaleButtons.size()); }

private:
    explicit TAppRibbonSettings(TAppRibbon *ABarManager);
    TAppRibbonGroup *AddBar(TAppRibbonTab *ATab, const QString &ACaption);

    TAppRibbon *FBarManager = nullptr;
    TAppRibbonGroup *FThemeBar = nullptr;
    TAppRibbonGroup *FScaleBar = nullptr;
    // Guarded: the ribbon may free a button before this component.
    std::array<QPointer<QAction>, 3> FThemeButtons;
    QList<QPointer<QAction>> FScaleButtons;
    bool FUpdating = false;
};
