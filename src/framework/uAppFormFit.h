#pragma once

#include <QFont>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QAbstractItemView;
class QWidget;

// What the last fit found out about a form. Owned by the form; found by its class.
class TAppFormFitMarker : public QObject
{
    Q_OBJECT

public:
    static TAppFormFitMarker *Find(const QWidget *AForm);
    static TAppFormFitMarker *Attach(QWidget *AForm);

    // The minimum size of the form's frame for its content (the client rectangle, since the
    // framework's bounds are client rectangles).
    QSize MinWindowSize() const { return QSize(MinClientWidth, MinClientHeight); }

    int MinClientWidth = 0;
    int MinClientHeight = 0;
    QSize GrownContent;
    QString Signature;
    // The window manager's frame the last fit took out of the work area.
    QMargins Frame;
    // Whether the frame has been compared since the last fit, once the window was on screen.
    bool FrameChecked = false;

private:
    explicit TAppFormFitMarker(QWidget *AForm);
};

// Every window is sized to its content when it is shown: large enough to show its content
// without scroll bars, never larger than the work area of its screen, centred where it was,
// and never dragged smaller than its content by the user. A window's content sits in a
// frameless scroll area (the main layout, "lcMain"); when the content does not fit into the
// work area the window is as large as the work area and the content scrolls.
//
// Sizes are client sizes: the work area is taken without the frame the window manager draws.
class TAppFormFit
{
public:
    // Makes the fit the handler of TAppScale::OnFormScaled (unless one is there) and starts
    // the idle re-fit; called by the UI framework start-up before the window state wraps it.
    static void Initialize();

    // The handler run at every showing and every re-scale: header, fit, queued re-check.
    static void FormScaled(QWidget *AForm);
    static void Fit(QWidget *AForm);
    static void QueueFit(QWidget *AForm);
    static bool IsShownForm(const QWidget *AForm);
    static bool IsFitCurrent(const QWidget *AForm);
    static QString Signature(const QWidget *AForm);

    // Puts the main layout into a form: a frameless scroll area named "lcMain" at the end of
    // the form's layout (a margin-less column is made when the form has none), holding an
    // empty content widget for the window to fill.
    static QScrollArea *CreateMainLayout(QWidget *AForm);
    static QScrollArea *MainLayout(const QWidget *AForm);
    static QSize ContentMinimum(QWidget *AForm);
    // The size the main scroll area's content prefers, its layouts brought up to date first.
    static QSize ContentPreferred(QWidget *AForm);
    static QSize ContentOverflow(QWidget *AForm);
    static QSize MinWindowSize(const QWidget *AForm);
    static void LayoutAllTabs(QWidget *AForm);
    static void KeepMaximizedInWorkArea(QWidget *AForm);
    // Where a window that has just left the maximised state belongs: nowhere yet while it
    // still fills the work area (the window manager gives the normal rectangle back a moment
    // later), then its normal rectangle clamped into the work area.
    static std::optional<QRect> RestoredBounds(const QRect &ABounds, const QRect &AArea);
    static void WithRedrawLocked(QWidget *AWindow, const std::function<void()> &AProc);
    // Sets a form's client rectangle; a fixed-size form stays fixed at the new size, and a
    // minimum the fit set for dragging never stops the program from setting a smaller size.
    static void SetBounds(QWidget *AForm, const QRect &ABounds);

    // The idle pass: forms whose content outgrew them since the last fit are fitted again.
    static void RefitGrownForms();
    static bool RefitIfGrown(QWidget *AForm);
    // A window fitted before the window manager framed it is fitted again once its frame is
    // known, so that frame and all stay inside the work area.
    static bool RefitIfFramed(QWidget *AForm);

    // Sizing rules applied before the fit, all of them in their order: a window that sizes
    // itself before it shows applies them so that its showing's fit finds nothing to change.
    static void ApplySizingRules(QWidget *AForm);
    // Sizing rules applied before the fit.
    static void WidenCheckBoxes(QWidget *AForm);
    static void WidenButtons(QWidget *AForm);
    static void SizeWrappingLabels(QWidget *AForm);
    static void SetGridMinHeights(QWidget *AForm);
    static void WrapRows(QWidget *AForm);
    static int CaptionWidth(const QString &AText, const QFont &AFont);
    static int ButtonMinWidth(const QPushButton *AButton);
    static int GridHeightForRows(QAbstractItemView *AGrid, int ARows);
    static bool IsWrappableRow(const QBoxLayout *ARow);

    static bool HasStretchableContent(const QWidget *AForm);
    static bool IsStretchable(const QWidget *AControl);
    static void MakeSizeable(QWidget *AForm);
    static bool IsSizeable(const QWidget *AForm);
    static bool IsAppDialog(const QWidget *AForm);
};
