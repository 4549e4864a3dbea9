/*
 * Fills a ribbon tab with two groups of checkable actions and keeps their pressed state in line
 * with TAppTheme and TAppScale. A click goes through SelectTheme or SelectScale, which change the
 * global setting and report it through OnChanged. Sync then reads the setting back into the
 * buttons, so the pressed state comes from the setting and not from the click. Sync is also
 * registered as a listener of both settings from Attach until the destructor.
 */
#include "uAppRibbonSettings.h"

#include "uAppRibbon.h"

#include <framework/uAppError.h>
#include <framework/uAppGuard.h>
#include <framework/uAppScale.h>

#include <QAction>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

const QString ThemeHint = QStringLiteral(
    "Wygląd programu: jak w Windows, jasny lub ciemny - od razu we wszystkich oknach");
const QString ScaleHint = QStringLiteral(
    "Wielkość wszystkich okien programu: 100%, 125% lub 150% - od razu we wszystkich oknach");

// The ribbon owns the action, and its data holds the mode number or the percent, which the click
// handlers and Sync read back. False asks the group for a small button.
QAction *NewCheckButton(TAppRibbon *ARibbon, TAppRibbonGroup *AGroup, const QString &ACaption,
                        const QString &AHint, int ATag)
{
    auto *action = new QAction(ACaption, ARibbon);
    action->setToolTip(AHint);
    action->setStatusTip(AHint);
    action->setCheckable(true);
    action->setData(ATag);
    AGroup->AddAction(action, false);
    return action;
}

} // namespace

TAppRibbonSettings::TAppRibbonSettings(TAppRibbon *ABarManager)
    : QObject(ABarManager)
    , FBarManager(ABarManager)
{
    setObjectName(QStringLiteral("AppRibbonSettings"));
}

// The listeners go first, so that a later change of theme or scale does not call Sync on a freed
// object.
TAppRibbonSettings::~TAppRibbonSettings()
{
    TAppTheme::RemoveListener(this, &TAppRibbonSettings::Sync);
    TAppScale::RemoveListener(this, &TAppRibbonSettings::Sync);
}

TAppRibbonSettings *TAppRibbonSettings::Attach(TAppRibbon *ABarManager, TAppRibbonTab *ATab)
{
    if (!ABarManager || !ATab)
        throw EArgumentError(
            QStringLiteral("Ustawienia wyglądu wymagają menedżera pasków i zakładki wstążki."));
    auto *settings = new TAppRibbonSettings(ABarManager);

    settings->FThemeBar = settings->AddBar(ATab, QStringLiteral("Wygląd"));
    // The mode is also the index into FThemeButtons, an array of three, so the mode values must
    // stay within 0 to 2.
    for (const TAppThemeMode mode : {tmSystem, tmLight, tmDark}) {
        QAction *button = NewCheckButton(ABarManager, settings->FThemeBar,
                                         TAppTheme::ModeCaption(mode), ThemeHint, mode);
        button->setObjectName(QStringLiteral("actWyglad%1").arg(int(mode)));
        // The settings object is the context of the connection, so Qt drops the handler with it
        // and the captured pointer is not used after its end.
        connect(button, &QAction::triggered, settings, [settings, button] {
            if (!settings->FUpdating)
                settings->SelectTheme(button->data().toInt());
        });
        settings->FThemeButtons[mode] = button;
    }

    settings->FScaleBar = settings->AddBar(ATab, QStringLiteral("Wielkość okien"));
    for (const int percent : TAppScale::Scales) {
        QAction *button = NewCheckButton(ABarManager, settings->FScaleBar,
                                         TAppScale::ScaleText(percent), ScaleHint, percent);
        button->setObjectName(QStringLiteral("actSkala%1").arg(percent));
        connect(button, &QAction::triggered, settings, [settings, button] {
            if (!settings->FUpdating)
                settings->SelectScale(button->data().toInt());
        });
        settings->FScaleButtons.append(button);
    }

    // Sets the first pressed buttons; the listeners added next take care of later changes.
    settings->Sync();
    TAppTheme::AddListener(settings, &TAppRibbonSettings::Sync);
    TAppScale::AddListener(settings, &TAppRibbonSettings::Sync);
    return settings;
}

TAppRibbonGroup *TAppRibbonSettings::AddBar(TAppRibbonTab *ATab, const QString &ACaption)
{
    return ATab->AddGroup(ACaption);
}

bool TAppRibbonSettings::InstallPolishTexts()
{
    // The translator belongs to the application, so this pointer turns null when the application
    // is destroyed and a later application gets a translator of its own.
    static QPointer<QTranslator> installed;
    if (installed)
        return true;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    auto *translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_pl"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

void TAppRibbonSettings::Sync()
{
    // The earlier value is put back rather than false, so a Sync nested in another one does not
    // end the outer one's guard.
    const bool wasUpdating = FUpdating;
    FUpdating = true;
    for (int mode = 0; mode < int(FThemeButtons.size()); ++mode) {
        if (FThemeButtons[mode])
            FThemeButtons[mode]->setChecked(mode == int(TAppTheme::Mode()));
    }
    for (const QPointer<QAction> &button : std::as_const(FScaleButtons)) {
        if (button)
            button->setChecked(button->data().toInt() == TAppScale::Current());
    }
    FUpdating = wasUpdating;
}

void TAppRibbonSettings::SelectTheme(int AIndex)
{
    // The destructor runs Sync on every way out, the early return and an exception included. Qt
    // toggles a checkable action on each click: with tmDark active, a click on its button releases
    // it, the range and equality test returns at once, and Sync presses it again.
    struct TSyncAtEnd
    {
        TAppRibbonSettings *Settings;
        ~TSyncAtEnd() { Settings->Sync(); }
    } syncAtEnd{this};
    if (AIndex < tmSystem || AIndex > tmDark || AIndex == int(TAppTheme::Mode()))
        return;
    const auto mode = static_cast<TAppThemeMode>(AIndex);
    TAppTheme::SetMode(mode, true);
    if (OnChanged)
        OnChanged(QStringLiteral("Wygląd: ") + TAppTheme::ModeCaption(mode));
}

// Choosing the current scale counts as success but changes and reports nothing: at 125,
// SelectScale(125) returns true without calling OnChanged.
bool TAppRibbonSettings::SelectScale(int APercent)
{
    struct TSyncAtEnd
    {
        TAppRibbonSettings *Settings;
        ~TSyncAtEnd() { Settings->Sync(); }
    } syncAtEnd{this};
    if (!TAppScale::IsSupported(APercent))
        return false;
    if (APercent != TAppScale::Current()) {
        TAppScale::SetScale(APercent, true);
        if (OnChanged)
            OnChanged(QStringLiteral("Wielkość okien: ") + TAppScale::ScaleText(APercent));
    }
    return true;
}

// Null for a mode outside the range, and also for a button already freed.
QAction *TAppRibbonSettings::ThemeButton(TAppThemeMode AMode) const
{
    return AMode >= tmSystem && AMode <= tmDark ? FThemeButtons[AMode].data() : nullptr;
}

// AIndex is the position in TAppScale::Scales, not a percent; an index out of range gives null.
QAction *TAppRibbonSettings::ScaleButton(int AIndex) const
{
    return AIndex >= 0 && AIndex < FScaleButtons.size() ? FScaleButtons.at(AIndex).data() : nullptr;
}
