#pragma once

class QWidget;

// On X11 a dialog without a window to belong to is made transient for the application's
// hidden group leader, and window managers then keep it off the taskbar: a login window shown
// before the main window exists could not be found again once it lost the focus. Such a
// window is turned into a normal window of its own.
class TAppTaskbar
{
public:
    // True for a top-level dialog of a GUI process that has no owner window and is shown
    // while the program has no main window yet (or is the main window itself), unless it is a
    // tool window.
    static bool NeedsOwnButton(const QWidget *AForm);
    // Gives the window its own taskbar button when it needs one; returns that answer.
    static bool EnsureOwnButton(QWidget *AForm);
};
