#include "uAppTaskbar.h"

#include "uAppWindows.h"

#include <QWidget>
#include <QWindow>

bool TAppTaskbar::NeedsOwnButton(const QWidget *AForm)
{
    if (!TAppWindows::IsGuiProcess() || !TAppWindows::IsRealWindow(AForm) || AForm->parentWidget())
        return false;
    const QWidget *main = TAppWindows::MainWindow();
    if (main && main != AForm)
        return false;
    if (AForm->windowType() != Qt::Dialog)
        return false;
    const QWindow *window = AForm->windowHandle();
    return !window || !window->transientParent();
}

bool TAppTaskbar::EnsureOwnButton(QWidget *AForm)
{
    if (!NeedsOwnButton(AForm))
        return false;
    // The widget's flags and its native window's flags change together: the window has
    // usually been created already, and re-creating it in the middle of a show is not safe.
    const Qt::WindowFlags flags =
        (AForm->windowFlags() & ~Qt::WindowType_Mask) | Qt::Window | Qt::CustomizeWindowHint;
    AForm->overrideWindowFlags(flags);
    if (QWindow *window = AForm->windowHandle()) {
        window->setTransientParent(nullptr);
        window->setFlags(flags);
    }
    return true;
}
