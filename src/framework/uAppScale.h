#pragma once

#include "uAppListeners.h"

#include <QObject>
#include <QSize>
#include <QStringList>

#include <array>
#include <functional>

class QComboBox;
class QWidget;

// Records, on a form, the window scale at which the form's widgets are laid out. One per
// scaled form, named "AppScaleMarker"; Shown is set from the first-show handling of a showing
// until the window is hidden again.
class TAppScaleMarker : public QObject
{
    Q_OBJECT

public:
    explicit TAppScaleMarker(QWidget *AForm);
    ~TAppScaleMarker() override;

    static TAppScaleMarker *Find(const QWidget *AForm);

    QWidget *Form() const;
    int Percent() const { return FPercent; }
    void SetPercent(int APercent) { FPercent = APercent; }
    bool Shown() const { return FShown; }
    void SetShown(bool AShown) { FShown = AShown; }

private:
    int FPercent = 100;
    bool FShown = false;
};

// The window scale of all windows: 100, 125 or 150 %. Windows are designed at 100 % in
// device-independent pixels and rescaled by the framework itself: fonts, fixed, minimum and
// maximum sizes, layout margins and spacing, icon sizes, header sections, splitters and
// geometry. Every real top-level window (and every tabbed child window) is scaled at its first
// showing by one application event filter; no window has to ask for it.
class TAppScale
{
public:
    static constexpr std::array<int, 3> Scales = {100, 125, 150};

    using TFormHook = std::function<void(QWidget *AForm)>;
    // Called when a form is being shown, before it is scaled (grid grouping, layouts, search
    // combos hook in here).
    static inline TFormHook OnFormShowing;
    // Called after a form was handled at its showing and after each re-scale of a visible form
    // (fitting and the restore of window state hook in here).
    static inline TFormHook OnFormScaled;
    // Called while a form is being scaled, once its fonts and sizes have the new scale and
    // before its layouts are measured, so that what changes with the scale (the header's
    // title size) is measured only as it will be shown.
    static inline TFormHook OnFontsScaled;
    // Called when a form that has been shown is hidden by the program or the user (not when
    // it is minimised); the window state is saved here.
    static inline TFormHook OnFormHidden;
    // Called after SetScale has stored a scale (the shell saves the user's scale).
    static inline std::function<void(int AScale)> OnScaleStored;

    // Installs the show filter once and, the first time in a GUI process, chooses the scale:
    // the stored "SkalaOkien" when present, else AutoScale.
    static void Initialize();
    static bool HookInstalled();
    static int Current();
    // Makes the normalised scale current, re-scales every scaled form, stores it when AStore
    // and notifies the listeners. When this computer's settings cannot be written the scale
    // still applies for this run, OnScaleStored and the listeners are still called, and the
    // failure (ERegistryException) then reaches the caller, which tells the user.
    static void SetScale(int AScale, bool AStore);
    // Scales a form from the scale its marker records to the current one (a marker of 100 is
    // created when missing). A visible form in its normal state keeps its centre, inside the
    // work area of its screen.
    static void ApplyTo(QWidget *AForm);
    // Gives a form that has no controls yet its design font at the current scale, so that
    // its controls are made and measured at the size they are shown at; ApplyTo then finds
    // the font scaled and leaves it as it is. The fonts the controls set for themselves must
    // be sizes of their own (as every window of the program sets them), not sizes derived
    // from the form's font: those would be scaled twice.
    static void PrepareFont(QWidget *AForm);
    static int FormScale(const QWidget *AForm);
    // The scale of the form a widget sits in; 100 for a widget of no scaled form.
    static int WidgetScale(const QWidget *AWidget);

    // The scale a new process starts with: the stored "SkalaOkien" normalised (100 when it
    // cannot be read), else AutoScale.
    static int InitialScale();
    static int AutoScale();
    static int AutoScaleFor(const QSize &AScreenSize, int ADotsPerInch);
    static bool IsSupported(int AValue);
    static int Normalize(int AValue);
    static int IndexOf(int AValue);
    static QString ScaleText(int AValue);
    static QStringList ScaleTexts();
    static void FillItems(QComboBox *ACombo);
    static bool IsTopLevelForm(const QWidget *AForm);

    // A size given at 100 % at APercent: AValue x APercent div 100.
    static int Scaled(int AValue, int APercent) { return AValue * APercent / 100; }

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

    // The first-show and hide handling of the show filter.
    static void HandleShow(QWidget *AForm);
    static void HandleHide(QWidget *AForm);

    // Every form that has a marker, in the order the markers were made.
    static QList<QWidget *> ScaledForms();

private:
    static TAppListenerList &Listeners();
};
