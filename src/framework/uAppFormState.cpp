/*
 * Keeps window bounds, single numbers and list layouts in the application's settings, below one
 * root key that FullKey puts in front of the caller's key. SaveBounds stores a size at 100 % and
 * in pixels with its scale, so LoadBounds can return the exact pixels at the same scale and a
 * converted size at another, fitted into the work area of the screen. StoreGrid and RestoreGrid
 * meet through GridKey and need the same key and name. A layout that cannot be written raises an
 * exception, while one that cannot be read is logged and reported as not restored.
 */
#include "uAppFormState.h"

#include "uAppError.h"
#include "uAppGrid.h"
#include "uAppGridStorage.h"
#include "uAppGuard.h"
#include "uAppScale.h"
#include "uAppSettings.h"
#include "uAppWindows.h"
#include "uFormat.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace {

// A missing value and one that is not a whole number look the same to the caller: " 12 " gives 12,
// "12a" gives nothing.
std::optional<int> ReadStoredInteger(const QString &AKey, const QString &AName)
{
    const std::optional<QVariant> value = TAppSettings::Read(AKey, AName);
    if (!value)
        return std::nullopt;
    bool ok = false;
    const int number = value->toString().trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

} // namespace

QString TAppFormState::BaseKey()
{
    return TAppSettings::RootKeyPath();
}

QString TAppFormState::FullKey(const QString &AKey)
{
    QString base = BaseKey();
    if (!base.endsWith(QLatin1Char('\\')))
        base += QLatin1Char('\\');
    return base + AKey;
}

void TAppFormState::SaveBounds(const QWidget *AForm, const QString &AKey)
{
    if (!AForm)
        return;
    QRect bounds = AForm->geometry();
    // A maximised, minimised or full-screen window reports the rectangle of that state, so the one
    // it returns to is taken instead, if it has one.
    if (!(AForm->windowState() == Qt::WindowNoState || AForm->windowState() == Qt::WindowActive)) {
        const QRect normal = AForm->normalGeometry();
        if (normal.isValid())
            bounds = normal;
    }
    // The scale is a divisor below, hence at least 1. A width of 1200 pixels at 150 % is stored as
    // 800 in "Szerokosc" and as 1200 in "SzerokoscPx".
    const int scale = std::max(1, TAppScale::FormScale(AForm));
    const QString key = FullKey(AKey);
    const QPoint centre = TAppWindows::Centre(bounds);
    const struct
    {
        const char *Name;
        int Value;
    } values[] = {
        {"SrodekX", centre.x()},
        {"SrodekY", centre.y()},
        {"Szerokosc", TAppWindows::MulDiv(bounds.width(), 100, scale)},
        {"Wysokosc", TAppWindows::MulDiv(bounds.height(), 100, scale)},
        {"SzerokoscPx", bounds.width()},
        {"WysokoscPx", bounds.height()},
        {"Skala", scale},
        {"Zmaksymalizowane", (AForm->windowState() & Qt::WindowMaximized) ? 1 : 0},
    };
    // After the first value that cannot be written the remaining ones are not tried.
    for (const auto &value : values) {
        if (!TAppSettings::Write(key, QString::fromLatin1(value.Name), value.Value))
            return;
    }
}

bool TAppFormState::LoadBounds(const QWidget *AForm, const QString &AKey, QRect &ARect,
                               bool &AMaximized)
{
    // The outputs are reset first, so they are defined on every return of false.
    ARect = QRect();
    AMaximized = false;
    const QString key = FullKey(AKey);
    // The window's values from one opening of the settings file, not one each; a batch of
    // reads writes nothing.
    const TAppSettingsBatch batch;
    const std::optional<int> centreX = ReadStoredInteger(key, QStringLiteral("SrodekX"));
    const std::optional<int> centreY = ReadStoredInteger(key, QStringLiteral("SrodekY"));
    const std::optional<int> width = ReadStoredInteger(key, QStringLiteral("Szerokosc"));
    const std::optional<int> height = ReadStoredInteger(key, QStringLiteral("Wysokosc"));
    if (!centreX || !centreY || !width || !height)
        return false;
    const std::optional<int> scale = ReadStoredInteger(key, QStringLiteral("Skala"));
    const std::optional<int> widthPx = ReadStoredInteger(key, QStringLiteral("SzerokoscPx"));
    const std::optional<int> heightPx = ReadStoredInteger(key, QStringLiteral("WysokoscPx"));
    // These three are optional: without them the size is worked out from the values at 100 %.
    const bool complete = scale && widthPx && heightPx;

    const QPoint centre(*centreX, *centreY);
    QScreen *screen = TAppWindows::ScreenAt(centre);
    if (!screen || *width < 100 || *height < 100)
        return false;
    AMaximized = ReadStoredInteger(key, QStringLiteral("Zmaksymalizowane")).value_or(0) != 0;

    const int percent = TAppScale::FormScale(AForm);
    const QRect area = TAppWindows::ClientWorkArea(screen, TAppWindows::FrameMargins(AForm));
    int w = 0;
    int h = 0;
    // At the scale of saving the pixels are used as they are, which spares the rounding of a
    // conversion there and back. Otherwise a stored 800 becomes 1200 at 150 %.
    if (complete && *scale == percent && *widthPx >= 100 && *heightPx >= 100) {
        w = std::min(*widthPx, area.width());
        h = std::min(*heightPx, area.height());
    } else {
        w = std::min(TAppWindows::MulDiv(*width, percent, 100), area.width());
        h = std::min(TAppWindows::MulDiv(*height, percent, 100), area.height());
    }
    // The window is centred on the stored point and then pushed inside the area. Centre 100 and
    // width 400 ask for -100, which becomes 0 in an area starting at 0. As the width was limited
    // to the area, both edges fit.
    const int left =
        std::max(area.left(), std::min(centre.x() - w / 2, area.left() + area.width() - w));
    const int top =
        std::max(area.top(), std::min(centre.y() - h / 2, area.top() + area.height() - h));
    ARect = QRect(left, top, w, h);
    return true;
}

void TAppFormState::PostMaximize(QWidget *AForm)
{
    // The call runs later from the event loop, when the form may already be destroyed; the
    // QPointer is null then.
    QPointer<QWidget> form = AForm;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [form] {
            if (form)
                form->setWindowState(form->windowState() | Qt::WindowMaximized);
        },
        Qt::QueuedConnection);
}

void TAppFormState::WriteInteger(const QString &AKey, const QString &AName, int AValue)
{
    TAppSettings::Write(FullKey(AKey), AName, AValue);
}

int TAppFormState::ReadInteger(const QString &AKey, const QString &AName, int ADefault)
{
    return ReadStoredInteger(FullKey(AKey), AName).value_or(ADefault);
}

void TAppFormState::DeleteKey(const QString &AKey)
{
    TAppSettings::DeleteKey(FullKey(AKey));
}

QString TAppFormState::GridSubKey(const QString &AName)
{
    return QStringLiteral("Listy1\\") + AName;
}

QString TAppFormState::GridKey(const QString &AKey, const QString &AName)
{
    return FullKey(AKey + QLatin1Char('\\') + GridSubKey(AName));
}

int TAppFormState::ViewDpi(const QWidget *AView)
{
    return TAppWindows::MulDiv(96, TAppScale::WidgetScale(AView), 100);
}

bool TAppFormState::IsSourceDpiUsable(int AViewDpi, int AFormScale, int ASourceDpi)
{
    // An unknown density of the view rules nothing out.
    if (AViewDpi < 1)
        return true;
    // Takes the view back to 100 %, so 144 at 150 % gives 96, and compares with each window scale
    // from there. At 125 % that is 120, and 119 to 121 pass, which absorbs the rounding.
    const int base = TAppWindows::MulDiv(AViewDpi, 100, std::max(1, AFormScale));
    for (const int scale : TAppScale::Scales) {
        if (std::abs(ASourceDpi - TAppWindows::MulDiv(base, scale, 100)) <= 1)
            return true;
    }
    return false;
}

bool TAppFormState::IsSourceDpiUsable(const QWidget *AView, int ASourceDpi)
{
    if (!AView)
        return true;
    return IsSourceDpiUsable(ViewDpi(AView), TAppScale::WidgetScale(AView), ASourceDpi);
}

void TAppFormState::StoreGrid(const TAppGridView *AView, const QString &AKey, const QString &AName)
{
    if (!AView)
        return;
    const QString key = GridKey(AKey, AName);
    // The exception tells the caller that the layout was not kept; SaveBounds, in contrast, gives
    // up silently.
    if (!TAppGridStorage::Write(TAppGridStorage::Take(AView), key, AName))
        throw ERegistryException(
            Format(QStringLiteral("Nie można zapisać układu listy (HKCU\\%s)."), {key}));
}

bool TAppFormState::RestoreGrid(TAppGridView *AView, const QString &AKey, const QString &AName)
{
    if (!AView)
        return false;
    const QString key = GridKey(AKey, AName);
    if (!TAppSettings::KeyExists(key))
        return false;
    // A layout without a recorded density reads as 0 and skips the density test.
    const int sourceDpi =
        TAppSettings::ReadInteger(key + QLatin1Char('\\') + AName, QStringLiteral("SourceDPI"), 0);
    if (sourceDpi >= 1 && !IsSourceDpiUsable(AView, sourceDpi)) {
        // DeleteKey puts the root in front itself, so it gets the relative path and not the full
        // one in key.
        DeleteKey(AKey + QLatin1Char('\\') + GridSubKey(AName));
        return false;
    }
    bool restored = false;
    try {
        RunAtViewDpi(AView, [&] {
            const std::optional<TAppGridLayoutState> state = TAppGridStorage::Read(key, AName);
            // The result stays false both when nothing could be read and when the layout does not
            // fit the list.
            restored = state && TAppGridStorage::Apply(AView, *state);
        });
    } catch (...) {
        // A layout that cannot be read back leaves the list as the window made it.
        TAppGuard::LogCaught(std::current_exception());
        restored = false;
    }
    return restored;
}

void TAppFormState::RunAtViewDpi(TAppGridView *AView, const std::function<void()> &AProc)
{
    // The list keeps its widths at 100 % and shows them at the scale of the window it sits
    // in, and a stored layout carries the density it was taken at: converting between the
    // two needs no change of what the list's controls report.
    Q_UNUSED(AView);
    if (AProc)
        AProc();
}
