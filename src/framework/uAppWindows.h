#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QScreen;
class QWidget;

// Results of the framework's modal windows. mrOk equals QDialog::Accepted, so a caller that
// only asks whether a window was accepted may compare with either.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// What the framework needs to know about the program's windows and the screens they stand
// on. Window bounds in the framework are client rectangles (QWidget::geometry); the frame
// that the window manager adds is taken out of the work area instead, so that storing and
// restoring a rectangle never moves a window by the height of its title bar.
class TAppWindows
{
public:
    // The program's main window once the shell has created it; none before.
    static QWidget *MainWindow();
    static void SetMainWindow(QWidget *AWindow);

    // True in a process with a QApplication (a console process has none).
    static bool IsGuiProcess();
    static void SetGuiProcessForTests(std::optional<bool> AValue);

    // The program's title as the user sees it (the application display name).
    static QString ApplicationTitle();

    // A real top-level window (a normal window or a dialog); never a popup, menu, tooltip,
    // combo list or splash screen.
    static bool IsRealWindow(const QWidget *AWidget);
    // The content widget of a tabbed child window (QMdiSubWindow).
    static bool IsMdiChild(const QWidget *AWidget);
    // A window that the framework scales, fits and restores: a real top-level window or the
    // content of a tabbed child window.
    static bool IsForm(const QWidget *AWidget);
    // The form a widget belongs to: the nearest ancestor (or itself) that IsForm.
    static QWidget *FormOf(const QWidget *AWidget);

    // Every real top-level window, in an order that stays the same between calls.
    static QList<QWidget *> TopLevelWindows();

    // The screen that holds most of ARect, else the nearest one, else the primary screen.
    static QScreen *ScreenOf(const QRect &ARect);
    static QScreen *ScreenAt(const QPoint &APoint); // none when no screen contains it
    // The frame the window manager draws around AWindow, or around the last window that was
    // mapped when AWindow has not been mapped yet.
    static QMargins FrameMargins(const QWidget *AWindow);
    // The part of the screen's work area that a window's client rectangle may use.
    static QRect ClientWorkArea(QScreen *AScreen, const QMargins &AFrame);
    static QRect ClientWorkAreaOf(const QWidget *AWindow);
    static QRect ClientWorkAreaAt(const QRect &ABounds, const QWidget *AWindow);

    // Integer geometry as the framework computes it: the centre truncates halves, and
    // MulDiv rounds halves away from zero.
    static QPoint Centre(const QRect &ARect);
    static int MulDiv(int ANumber, int ANumerator, int ADenominator);
    // ARect moved (and shrunk where it is larger) into AArea.
    static QRect ClampToArea(const QRect &ARect, const QRect &AArea);

    // Closes every modal window except AExcept as if the user cancelled it.
    static void CancelModalWindows(const QWidget *AExcept);
    // Cancels every modal window and runs AThen once each has closed and the code that opened
    // it has returned: a tab that opened an editor may be freed only then. Each modal window
    // runs an event loop of its own, so that moment is the first turn of the loop that ran
    // below them all; a window the returning code opens meanwhile is cancelled too. At once
    // when no modal window is open; never when AContext goes first. A window that stays open
    // when cancelled ends the wait with ARefused instead, when one is given (at once when it
    // is one of those open now); without it, the wait goes on cancelling.
    static void AfterModalWindows(QObject *AContext, const std::function<void()> &AThen,
                                  const std::function<void()> &ARefused = {});

    // Paints a window just shown while the window manager frames and maps it, on the event
    // loop's next turn, instead of after its exposure: the window then comes onto the screen
    // whole as soon as it is mapped. A window already exposed by then, or maximised, full-screen
    // or minimised (the window manager decides its size), is painted after its exposure.
    static void PaintWhileMapping(QWidget *AWindow);
};
