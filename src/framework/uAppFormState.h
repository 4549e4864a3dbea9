#pragma once

#include <QRect>
#include <QString>

#include <functional>

class QWidget;
class TAppGridView;

// Where windows and lists are remembered per user, below "Software\QVR Software". A window's
// bounds are stored so that they survive a change of the window scale and of the screens:
// the centre of its (normal, not maximised) client rectangle, its size at 100 % and in pixels
// with the scale at which it was taken, and whether it was maximised.
class TAppFormState
{
public:
    static QString BaseKey(); // "Software\QVR Software"
    static QString FullKey(const QString &AKey);

    // Writes the bounds of a form into AKey; a store that cannot be written keeps nothing.
    static void SaveBounds(const QWidget *AForm, const QString &AKey);
    // The rectangle to give the form, when usable bounds are stored: on the screen that holds
    // the stored centre, at the form's current scale, inside that screen's work area.
    static bool LoadBounds(const QWidget *AForm, const QString &AKey, QRect &ARect,
                           bool &AMaximized);
    static void PostMaximize(QWidget *AForm);

    static void WriteInteger(const QString &AKey, const QString &AName, int AValue);
    static int ReadInteger(const QString &AKey, const QString &AName, int ADefault);
    static void DeleteKey(const QString &AKey);

    // Grid layouts live in AKey + "\" + GridSubKey(AName): "Listy1\" + AName. The grid's own
    // storage writes there; its value "SourceDPI" says at which pixel density it was taken.
    static QString GridSubKey(const QString &AName);
    static QString GridKey(const QString &AKey, const QString &AName);
    // The pixel density of a view: 96 at 100 % of the window it sits in.
    static int ViewDpi(const QWidget *AView);
    // A stored layout is usable when its density matches (within 1) one of the window scales
    // of a view whose form is at AFormScale.
    static bool IsSourceDpiUsable(int AViewDpi, int AFormScale, int ASourceDpi);
    static bool IsSourceDpiUsable(const QWidget *AView, int ASourceDpi);

    // Writes a list's layout into GridKey(AKey, AName), made anew; raises
    // ERegistryException when the store cannot be written.
    static void StoreGrid(const TAppGridView *AView, const QString &AKey, const QString &AName);
    // Applies the stored layout when there is one that fits the list and was taken at a
    // density of one of the window scales; one taken at a density that fits no scale is
    // deleted. True when a layout was applied.
    static bool RestoreGrid(TAppGridView *AView, const QString &AKey, const QString &AName);
    // Runs AProc with the list reporting its own density, so that a restored layout is
    // converted to the list's scale.
    static void RunAtViewDpi(TAppGridView *AView, const std::function<void()> &AProc);
};
