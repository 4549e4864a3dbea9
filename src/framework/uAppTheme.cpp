/*
 * Decides whether the program looks dark, from the chosen mode and, for tmSystem, from the
 * desktop's preference, and carries the answer to the palette, the tooltips and the listeners.
 * Everything works on one process-wide state. StartAppearance has to run before palettes are set;
 * until then ApplyDark records the flag, notifies and lays out lists, but leaves the colours
 * alone. Later changes come in through SetMode or SystemAppearanceChanged, and both reach
 * ApplyDark only when the darkness differs from the one in force.
 */
#include "uAppTheme.h"

#include "uAppSettings.h"
#include "uAppStyle.h"
#include "uAppWindows.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QPointer>
#include <QStyle>
#include <QToolTip>
#include <QWidget>

namespace {

const QString ModeValueName = QStringLiteral("TrybWygladu");

struct TThemeState
{
    TAppThemeMode Mode = tmSystem;
    // The darkness last applied, which is what the colour getters answer from; SetMode and
    // SystemAppearanceChanged compare against it to avoid applying the same appearance twice.
    bool Dark = false;
    bool Started = false;
    TAppListenerList Listeners;
    std::unique_ptr<ISystemAppearance> System;
    // The tooltip palette as found at start, before dark colours are put in, so that light mode
    // can return to it.
    QPalette LightToolTips;
};

TThemeState &State()
{
    // Built on first use, so the state is ready even for a call made during static initialisation.
    static TThemeState state;
    return state;
}

QColor Pick(bool ADark, const char *ADarkColor, const char *ALightColor)
{
    return QColor(QLatin1String(ADark ? ADarkColor : ALightColor));
}

void SetColors(QPalette &APalette, QPalette::ColorRole ARole, const QColor &AActive,
               const QColor &ADisabled)
{
    // Inactive gets the active colour, so a window looks the same after it loses the focus.
    APalette.setColor(QPalette::Active, ARole, AActive);
    APalette.setColor(QPalette::Inactive, ARole, AActive);
    APalette.setColor(QPalette::Disabled, ARole, ADisabled);
}

// Reads "color-scheme" of the desktop portal: 1 means the user prefers dark, anything else
// (no preference, light, no portal, no session bus) is light. The receiver of the portal's
// signal belongs to the application object, so it is gone with the event loop and never
// outlives the bus connection.
class TPortalReceiver : public QObject
{
    Q_OBJECT

public:
    explicit TPortalReceiver(QObject *AParent)
        : QObject(AParent)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a bus Dark stays false and no signal is connected, so tmSystem means light for
        // the whole run.
        if (!bus.isConnected())
            return;
        // The signal reports changes only, so the present value has to be read once here.
        Dark = ReadScheme(bus) == 1;
        // QtDBus connects signals of the bus only by signature text.
        bus.connect(Service(), Path(), Interface(), QStringLiteral("SettingChanged"), this,
                    SLOT(SettingChanged(QString, QString, QDBusVariant)));
    }

    bool Dark = false;
    std::function<void()> Changed;

private slots:
    void SettingChanged(const QString &ANamespace, const QString &AKey, const QDBusVariant &AValue)
    {
        // The portal sends this signal for its other settings too, so both the namespace and the
        // key must match.
        if (ANamespace != QLatin1String("org.freedesktop.appearance")
            || AKey != QLatin1String("color-scheme"))
            return;
        // Dark is stored before the callback runs, because the callback leads back to IsDark. It
        // also runs when the answer is the same, for example on a change from 2 to 0;
        // SystemAppearanceChanged filters that out.
        Dark = Unwrap(AValue.variant()) == 1;
        if (Changed)
            Changed();
    }

private:
    static QString Service() { return QStringLiteral("org.freedesktop.portal.Desktop"); }
    static QString Path() { return QStringLiteral("/org/freedesktop/portal/desktop"); }
    static QString Interface() { return QStringLiteral("org.freedesktop.portal.Settings"); }

    static uint Unwrap(QVariant AValue)
    {
        // The value may arrive as a variant inside a variant, so the wrappers are peeled until a
        // plain value is left: variant(variant(1)) gives 1. A value that is not a number becomes
        // 0, which counts as light.
        while (AValue.userType() == qMetaTypeId<QDBusVariant>())
            AValue = AValue.value<QDBusVariant>().variant();
        return AValue.toUInt();
    }

    static uint ReadScheme(QDBusConnection &ABus)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(Service(), Path(), Interface(), QStringLiteral("Read"));
        call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
        // A desktop without a portal answers at once; a hanging one must not hold up the start.
        const QDBusMessage reply = ABus.call(call, QDBus::Block, 1000);
        // An error reply, a timeout and an empty answer all end as 0, the same as no preference.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return 0;
        return Unwrap(reply.arguments().constFirst());
    }
};

// Joins two lifetimes: the receiver belongs to the application object, this object to the theme
// state, and either may go first. The QPointer covers a receiver that is already gone, the
// destructor a receiver that stays.
class TPortalAppearance : public ISystemAppearance
{
public:
    TPortalAppearance()
        : FReceiver(new TPortalReceiver(QCoreApplication::instance()))
    {
        // OnChanged is looked up at the time of the call, since the theme sets it only after this
        // object has been built.
        FReceiver->Changed = [this] {
            if (OnChanged)
                OnChanged();
        };
    }
    ~TPortalAppearance() override
    {
        // The callback captures this object, so a receiver that lives on must not keep it.
        if (FReceiver)
            FReceiver->Changed = nullptr;
    }

    bool IsDark() const override { return FReceiver && FReceiver->Dark; }

private:
    QPointer<TPortalReceiver> FReceiver;
};

// ApplyDark calls this after the listeners, so the views are laid out with whatever the listeners
// have changed.
void RelayoutLists()
{
    const QList<QWidget *> windows = TAppWindows::TopLevelWindows();
    for (QWidget *window : windows) {
        const QList<QAbstractItemView *> views = window->findChildren<QAbstractItemView *>();
        for (QAbstractItemView *view : views)
            view->doItemsLayout();
    }
}

} // namespace

void TAppTheme::StartAppearance()
{
    TThemeState &state = State();
    if (state.Started)
        return;
    // Set before the work below, because ApplyDark sets palettes only when it finds Started true;
    // a nested call from a listener also returns at once.
    state.Started = true;
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // The application takes ownership of the style.
        QApplication::setStyle(new TAppStyle);
        state.LightToolTips = QToolTip::palette();
        Q_UNUSED(app);
    }
    // The stored mode replaces one set before the start. A process without a GUI keeps the mode it
    // has and does not read the setting.
    if (TAppWindows::IsGuiProcess())
        state.Mode = ReadStoredMode();
    // A watcher installed earlier is kept. One is created even when the mode is light or dark, so
    // that a later switch to tmSystem has something to ask.
    if (!state.System)
        state.System = CreatePortalAppearance();
    state.System->OnChanged = [] { SystemAppearanceChanged(); };
    // Called without comparing, unlike in SetMode: Dark begins as false, so a light start would
    // otherwise never get its palette.
    ApplyDark(DarknessOf(state.Mode));
}

bool TAppTheme::IsAppearanceStarted()
{
    return State().Started;
}

TAppThemeMode TAppTheme::Mode()
{
    return State().Mode;
}

void TAppTheme::SetMode(TAppThemeMode AMode, bool AStore)
{
    TThemeState &state = State();
    const TAppThemeMode old = state.Mode;
    state.Mode = AMode;
    const bool dark = DarknessOf(AMode);
    // Listeners hear once in either branch, as ApplyDark notifies by itself. Going from tmSystem
    // to tmDark on a dark desktop changes no colour but still notifies, while setting the same
    // mode again with the same darkness stays silent.
    if (dark != state.Dark)
        ApplyDark(dark);
    else if (AMode != old)
        Listeners().Notify();
    // A store that cannot be written keeps the mode for this run only.
    if (AStore)
        TAppSettings::Write(TAppSettings::RootKeyPath(), ModeValueName, int(AMode));
}

QString TAppTheme::ModeCaption(TAppThemeMode AMode)
{
    switch (AMode) {
    case tmLight:
        return QStringLiteral("Jasny");
    case tmDark:
        return QStringLiteral("Ciemny");
    case tmSystem:
        break;
    }
    return QStringLiteral("Jak Windows");
}

QStringList TAppTheme::ModeCaptions()
{
    // The order follows the values of TAppThemeMode, so an index in this list equals the mode: 0
    // system, 1 light, 2 dark.
    return {ModeCaption(tmSystem), ModeCaption(tmLight), ModeCaption(tmDark)};
}

void TAppTheme::FillModes(QComboBox *ACombo)
{
    if (!ACombo)
        return;
    // Clearing and filling move the current index, and handlers must not take that for a choice by
    // the user.
    const QSignalBlocker blocker(ACombo);
    ACombo->clear();
    ACombo->addItems(ModeCaptions());
}

TAppThemeMode TAppTheme::ReadStoredMode()
{
    const QString root = TAppSettings::RootKeyPath();
    if (!TAppSettings::ValueExists(root, ModeValueName))
        return tmSystem;
    const int value = TAppSettings::ReadInteger(root, ModeValueName, 0);
    // The range is checked before the cast, so a stored 3 or -1 gives tmSystem; text that is not a
    // number was already read as 0, which is tmSystem too.
    return value >= tmSystem && value <= tmDark ? TAppThemeMode(value) : tmSystem;
}

bool TAppTheme::IsDark()
{
    return State().Dark;
}

bool TAppTheme::SystemIsDark()
{
    const TThemeState &state = State();
    // With no watcher the desktop counts as light.
    return state.System && state.System->IsDark();
}

bool TAppTheme::DarknessOf(TAppThemeMode AMode)
{
    switch (AMode) {
    case tmLight:
        return false;
    case tmDark:
        return true;
    case tmSystem:
        break;
    }
    return SystemIsDark();
}

void TAppTheme::ApplyDark(bool ADark)
{
    TThemeState &state = State();
    // Has to come first: the hint colours used below and the colours that listeners ask for are
    // picked by this flag.
    state.Dark = ADark;
    if (state.Started && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QApplication::setPalette(Palette(ADark));
        // Each switch starts from the saved light palette, so no dark colour is left behind when
        // going back.
        QPalette tips = state.LightToolTips;
        if (ADark) {
            // The tooltip roles and the window roles get the same pair, so a tip looks alike
            // whichever pair it is drawn with.
            tips.setColor(QPalette::ToolTipText, HintTextColor());
            tips.setColor(QPalette::ToolTipBase, HintBackgroundColor());
            tips.setColor(QPalette::WindowText, HintTextColor());
            tips.setColor(QPalette::Window, HintBackgroundColor());
        }
        QToolTip::setPalette(tips);
    }
    // The application palette is already in place here, so a listener such as TAppStatusLabel puts
    // its own colour on top of the new one.
    Listeners().Notify();
    RelayoutLists();
}

QColor TAppTheme::ErrorColor()
{
    return Pick(IsDark(), "#FF6B6B", "#D11C1C");
}

QColor TAppTheme::SuccessColor()
{
    return Pick(IsDark(), "#6CCB5F", "#039C23");
}

QColor TAppTheme::WarningColor()
{
    return Pick(IsDark(), "#FCE100", "#8A5300");
}

QColor TAppTheme::TextColor()
{
    return Pick(IsDark(), "#E6E6E6", "#202020");
}

QColor TAppTheme::HintTextColor()
{
    // The light colour is the one captured at start, not a constant as in the dark theme.
    return IsDark() ? QColor(QStringLiteral("#F2F2F2"))
                    : State().LightToolTips.color(QPalette::ToolTipText);
}

QColor TAppTheme::HintBackgroundColor()
{
    return IsDark() ? QColor(QStringLiteral("#383838"))
                    : State().LightToolTips.color(QPalette::ToolTipBase);
}

// Built from the argument alone, so either palette can be asked for at any time. Both branches set
// the same roles; a role set in only one would take its colour in the other from the default
// palette, which may still be that of the previous theme. WindowText repeats TextColor and
// BrightText repeats ErrorColor, so change them together.
QPalette TAppTheme::Palette(bool ADark)
{
    QPalette palette;
    auto color = [](const char *AName) { return QColor(QLatin1String(AName)); };
    if (ADark) {
        SetColors(palette, QPalette::Window, color("#202020"), color("#202020"));
        SetColors(palette, QPalette::WindowText, color("#E6E6E6"), color("#7A7A7A"));
        SetColors(palette, QPalette::Base, color("#2B2B2B"), color("#262626"));
        SetColors(palette, QPalette::AlternateBase, color("#323232"), color("#2B2B2B"));
        SetColors(palette, QPalette::Text, color("#E6E6E6"), color("#7A7A7A"));
        SetColors(palette, QPalette::PlaceholderText, color("#9A9A9A"), color("#6A6A6A"));
        SetColors(palette, QPalette::Button, color("#2D2D2D"), color("#262626"));
        SetColors(palette, QPalette::ButtonText, color("#E6E6E6"), color("#7A7A7A"));
        SetColors(palette, QPalette::BrightText, color("#FF6B6B"), color("#FF6B6B"));
        SetColors(palette, QPalette::Light, color("#4A4A4A"), color("#3A3A3A"));
        SetColors(palette, QPalette::Midlight, color("#3A3A3A"), color("#323232"));
        SetColors(palette, QPalette::Mid, color("#2A2A2A"), color("#262626"));
        SetColors(palette, QPalette::Dark, color("#151515"), color("#151515"));
        SetColors(palette, QPalette::Shadow, color("#000000"), color("#000000"));
        SetColors(palette, QPalette::Highlight, color("#2F7BD6"), color("#3A3A3A"));
        SetColors(palette, QPalette::HighlightedText, color("#FFFFFF"), color("#9A9A9A"));
        SetColors(palette, QPalette::Link, color("#6CB4FF"), color("#6A8AAA"));
        SetColors(palette, QPalette::LinkVisited, color("#B59CFF"), color("#7A6AAA"));
        SetColors(palette, QPalette::ToolTipBase, color("#383838"), color("#383838"));
        SetColors(palette, QPalette::ToolTipText, color("#F2F2F2"), color("#F2F2F2"));
    } else {
        SetColors(palette, QPalette::Window, color("#F3F3F3"), color("#F3F3F3"));
        SetColors(palette, QPalette::WindowText, color("#202020"), color("#A0A0A0"));
        SetColors(palette, QPalette::Base, color("#FFFFFF"), color("#F7F7F7"));
        SetColors(palette, QPalette::AlternateBase, color("#F5F7FA"), color("#F3F3F3"));
        SetColors(palette, QPalette::Text, color("#202020"), color("#A0A0A0"));
        SetColors(palette, QPalette::PlaceholderText, color("#6E6E6E"), color("#B0B0B0"));
        SetColors(palette, QPalette::Button, color("#FBFBFB"), color("#F3F3F3"));
        SetColors(palette, QPalette::ButtonText, color("#202020"), color("#A0A0A0"));
        SetColors(palette, QPalette::BrightText, color("#D11C1C"), color("#D11C1C"));
        SetColors(palette, QPalette::Light, color("#FFFFFF"), color("#FFFFFF"));
        SetColors(palette, QPalette::Midlight, color("#E8E8E8"), color("#E8E8E8"));
        SetColors(palette, QPalette::Mid, color("#C8C8C8"), color("#D0D0D0"));
        SetColors(palette, QPalette::Dark, color("#A0A0A0"), color("#B0B0B0"));
        SetColors(palette, QPalette::Shadow, color("#606060"), color("#707070"));
        SetColors(palette, QPalette::Highlight, color("#0067C0"), color("#D0D0D0"));
        SetColors(palette, QPalette::HighlightedText, color("#FFFFFF"), color("#808080"));
        SetColors(palette, QPalette::Link, color("#0067C0"), color("#6A8AAA"));
        SetColors(palette, QPalette::LinkVisited, color("#6B2FB8"), color("#8A7AAA"));
        SetColors(palette, QPalette::ToolTipBase, color("#FFFFDC"), color("#FFFFDC"));
        SetColors(palette, QPalette::ToolTipText, color("#000000"), color("#000000"));
    }
    return palette;
}

void TAppTheme::SetSystemAppearance(std::unique_ptr<ISystemAppearance> AAppearance)
{
    TThemeState &state = State();
    // The old watcher is destroyed here. The appearance is not worked out again until the new one
    // reports a change or a mode is set.
    state.System = std::move(AAppearance);
    if (state.System)
        state.System->OnChanged = [] { SystemAppearanceChanged(); };
}

std::unique_ptr<ISystemAppearance> TAppTheme::CreatePortalAppearance()
{
    return std::make_unique<TPortalAppearance>();
}

void TAppTheme::SystemAppearanceChanged()
{
    // A fixed mode ignores the desktop. Nothing is lost by that, since SetMode asks the watcher
    // afresh on a return to tmSystem.
    if (Mode() != tmSystem)
        return;
    const bool dark = SystemIsDark();
    if (dark != IsDark())
        ApplyDark(dark);
}

TAppListenerList &TAppTheme::Listeners()
{
    return State().Listeners;
}

#include "uAppTheme.moc"
