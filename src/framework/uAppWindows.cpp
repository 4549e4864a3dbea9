/*
 * Answers questions about windows and screens, does the integer geometry that placing a window
 * needs, and handles modal windows and early painting. Placement runs in a chain: a rectangle
 * picks its screen, the frame margins are taken off that screen's available area, and the result
 * bounds the client rectangle. The main window, a test override and the last known frame are
 * shared by the whole process in function-local statics without locks, so they belong to the GUI
 * thread. The modal and painting helpers finish on later turns of the event loop, so they must
 * allow for windows that are gone by then.
 */
#include "uAppWindows.h"

#include <QApplication>
#include <QBackingStore>
#include <QDialog>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace {

// QPointer turns null when the window is destroyed, so MainWindow gives null afterwards and not a
// dangling pointer.
QPointer<QWidget> &MainWindowRef()
{
    static QPointer<QWidget> window;
    return window;
}

std::optional<bool> &GuiOverride()
{
    static std::optional<bool> value;
    return value;
}

// Zero on all sides until FrameMargins has met a first framed window in its normal state.
QMargins &LastFrame()
{
    static QMargins margins;
    return margins;
}

// One factor is widened before the multiplication, so the area is computed in 64 bits.
qint64 Overlap(const QRect &A, const QRect &B)
{
    const QRect common = A.intersected(B);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

// Zero inside the rectangle. For a screen with x from 0 to 1919, a point at x 2019 within its
// height gives 100 * 100 = 10000. The square is enough for comparing and needs no root.
qint64 DistanceSquared(const QRect &ARect, const QPoint &APoint)
{
    const qint64 dx = APoint.x() < ARect.left()    ? ARect.left() - APoint.x()
                      : APoint.x() > ARect.right() ? APoint.x() - ARect.right()
                                                   : 0;
    const qint64 dy = APoint.y() < ARect.top()      ? ARect.top() - APoint.y()
                      : APoint.y() > ARect.bottom() ? APoint.y() - ARect.bottom()
                                                    : 0;
    return dx * dx + dy * dy;
}

} // namespace

QWidget *TAppWindows::MainWindow()
{
    return MainWindowRef().data();
}

void TAppWindows::SetMainWindow(QWidget *AWindow)
{
    MainWindowRef() = AWindow;
}

bool TAppWindows::IsGuiProcess()
{
    // An empty override means the real process is asked; a set one wins even when it holds false.
    if (GuiOverride())
        return *GuiOverride();
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

void TAppWindows::SetGuiProcessForTests(std::optional<bool> AValue)
{
    GuiOverride() = AValue;
}

QString TAppWindows::ApplicationTitle()
{
    return QGuiApplication::applicationDisplayName();
}

bool TAppWindows::IsRealWindow(const QWidget *AWidget)
{
    if (!AWidget || !AWidget->isWindow())
        return false;
    const Qt::WindowType type = AWidget->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

bool TAppWindows::IsMdiChild(const QWidget *AWidget)
{
    if (!AWidget || AWidget->isWindow())
        return false;
    const auto *sub = qobject_cast<const QMdiSubWindow *>(AWidget->parentWidget());
    // The sub-window may have other children, such as a size grip; only the widget it was given as
    // content counts.
    return sub && sub->widget() == AWidget;
}

bool TAppWindows::IsForm(const QWidget *AWidget)
{
    return IsRealWindow(AWidget) || IsMdiChild(AWidget);
}

QWidget *TAppWindows::FormOf(const QWidget *AWidget)
{
    for (auto *widget = const_cast<QWidget *>(AWidget); widget; widget = widget->parentWidget()) {
        if (IsForm(widget))
            return widget;
        // parentWidget also leads from a popup or tool window to the window that owns it. Stopping
        // here keeps a widget in a popup from being counted as part of the owner's form.
        if (widget->isWindow())
            return nullptr;
    }
    return nullptr;
}

QList<QWidget *> TAppWindows::TopLevelWindows()
{
    QList<QWidget *> windows;
    const QWidgetList all = QApplication::topLevelWidgets();
    for (QWidget *widget : all) {
        if (IsRealWindow(widget))
            windows.append(widget);
    }
    // topLevelWidgets comes from a hash; creation order is the only stable order there is,
    // and the object addresses of one run stand in for it well enough to stay deterministic.
    std::sort(windows.begin(), windows.end(), std::less<QWidget *>());
    return windows;
}

QScreen *TAppWindows::ScreenOf(const QRect &ARect)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *best = nullptr;
    qint64 bestOverlap = 0;
    for (QScreen *screen : screens) {
        const qint64 overlap = Overlap(screen->geometry(), ARect);
        // Strictly greater, so on a tie the screen listed first stays. An empty rectangle overlaps
        // nothing and falls through to the distance search.
        if (overlap > bestOverlap) {
            best = screen;
            bestOverlap = overlap;
        }
    }
    if (best)
        return best;
    // -1 marks that no screen was measured yet, since 0 is a valid distance.
    qint64 bestDistance = -1;
    for (QScreen *screen : screens) {
        const qint64 distance = DistanceSquared(screen->geometry(), Centre(ARect));
        if (bestDistance < 0 || distance < bestDistance) {
            best = screen;
            bestDistance = distance;
        }
    }
    return best ? best : QGuiApplication::primaryScreen();
}

QScreen *TAppWindows::ScreenAt(const QPoint &APoint)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen->geometry().contains(APoint))
            return screen;
    }
    return nullptr;
}

QMargins TAppWindows::FrameMargins(const QWidget *AWindow)
{
    const QWindow *window = AWindow ? AWindow->windowHandle() : nullptr;
    // Until the window is exposed, the window manager may not have reported its frame yet; the
    // last known frame is the better estimate.
    if (window && window->isVisible() && window->isExposed()) {
        const QMargins margins = window->frameMargins();
        // The frame of a window in its normal state is the one new windows will get; a
        // maximised or full-screen window may have none at its sides.
        if (!margins.isNull()
            && !(AWindow->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            LastFrame() = margins;
        return margins;
    }
    return LastFrame();
}

// An available area of 1920 x 1040 at the origin with a frame of 4 at the sides and bottom and 30
// at the top gives a client area at 4, 30 of 1912 x 1006. The lower limit of 1 keeps the rectangle
// valid when the frame is larger than the area.
QRect TAppWindows::ClientWorkArea(QScreen *AScreen, const QMargins &AFrame)
{
    if (!AScreen)
        return QRect();
    const QRect area = AScreen->availableGeometry();
    return QRect(area.left() + AFrame.left(), area.top() + AFrame.top(),
                 std::max(1, area.width() - AFrame.left() - AFrame.right()),
                 std::max(1, area.height() - AFrame.top() - AFrame.bottom()));
}

QRect TAppWindows::ClientWorkAreaOf(const QWidget *AWindow)
{
    // Without a window the empty rectangle selects the screen nearest to the origin.
    return ClientWorkAreaAt(AWindow ? AWindow->geometry() : QRect(), AWindow);
}

QRect TAppWindows::ClientWorkAreaAt(const QRect &ABounds, const QWidget *AWindow)
{
    return ClientWorkArea(ScreenOf(ABounds), FrameMargins(AWindow));
}

QPoint TAppWindows::Centre(const QRect &ARect)
{
    return QPoint(ARect.left() + ARect.width() / 2, ARect.top() + ARect.height() / 2);
}

// Multiplies in 64 bits, then rounds by comparing twice the remainder with the divisor: 5 * 1 / 2
// leaves quotient 2 and remainder 1, which rounds to 3, and -5 gives -3. A zero divisor returns
// -1, so callers that may have one must guard against it.
int TAppWindows::MulDiv(int ANumber, int ANumerator, int ADenominator)
{
    if (ADenominator == 0)
        return -1;
    const qint64 product = qint64(ANumber) * ANumerator;
    const qint64 quotient = product / ADenominator;
    const qint64 remainder = product % ADenominator;
    if (2 * std::llabs(remainder) >= std::llabs(qint64(ADenominator)))
        return int(quotient + (((product < 0) != (ADenominator < 0)) ? -1 : 1));
    return int(quotient);
}

// The size is cut first, so the furthest allowed left edge cannot fall below the area's own. A
// rectangle 400 wide at 1800 in an area 1920 wide from 0 moves to 1520.
QRect TAppWindows::ClampToArea(const QRect &ARect, const QRect &AArea)
{
    const int width = std::min(ARect.width(), AArea.width());
    const int height = std::min(ARect.height(), AArea.height());
    const int left =
        std::max(AArea.left(), std::min(ARect.left(), AArea.left() + AArea.width() - width));
    const int top =
        std::max(AArea.top(), std::min(ARect.top(), AArea.top() + AArea.height() - height));
    return QRect(left, top, width, height);
}

void TAppWindows::CancelModalWindows(const QWidget *AExcept)
{
    const QList<QWidget *> windows = TopLevelWindows();
    for (QWidget *window : windows) {
        if (window == AExcept || !window->isVisible() || window->windowModality() == Qt::NonModal)
            continue;
        // reject ends a dialog with the rejected result, while other windows go through their
        // close event, which may refuse. A window can therefore still be open after this loop.
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        else
            window->close();
    }
}

void TAppWindows::AfterModalWindows(QObject *AContext, const std::function<void()> &AThen,
                                    const std::function<void()> &ARefused)
{
    const auto modalCount = [] {
        const QList<QWidget *> windows = TopLevelWindows();
        return int(std::count_if(windows.begin(), windows.end(), [](const QWidget *AWindow) {
            return AWindow->isVisible() && AWindow->windowModality() != Qt::NonModal;
        }));
    };
    const int open = modalCount();
    if (open == 0) {
        AThen();
        return;
    }
    // Taken before anything is cancelled, while the count of open windows still matches the
    // running loops. At loop level 3 with two modal windows open, the code below them runs at
    // level 1, and AThen waits for that level.
    const int level = std::max(0, QThread::currentThread()->loopLevel() - open);
    CancelModalWindows(nullptr);
    if (ARefused && modalCount() > 0) {
        ARefused();
        return;
    }
    // AContext owns the timer, so destroying it also ends the wait. The lambda copies what it
    // needs, because this method has returned by the time it runs.
    auto *timer = new QTimer(AContext);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, level, AThen, ARefused, modalCount] {
        // The code that returns from a cancelled window may open another (a message, say).
        if (modalCount() > 0) {
            CancelModalWindows(nullptr);
            // Without a refusal handler the timer keeps running, and the next turn tries to cancel
            // again.
            if (ARefused && modalCount() > 0) {
                timer->stop();
                timer->deleteLater();
                ARefused();
            }
            return;
        }
        // The windows are closed, but a loop above the wanted level is still running, so the code
        // that opened them has not returned yet.
        if (QThread::currentThread()->loopLevel() > level)
            return;
        // The timer stops before AThen runs, because AThen may start an event loop of its own, in
        // which the timer would fire again. deleteLater leaves the timer and this lambda alive
        // until the call is over.
        timer->stop();
        timer->deleteLater();
        AThen();
    });
    timer->start();
}

void TAppWindows::PaintWhileMapping(QWidget *AWindow)
{
    if (!AWindow || !AWindow->isWindow())
        return;
    // The store's image is made now, before the window is mapped: while the window manager
    // frames a new window it holds the X server, and making the image then waits for it.
    QBackingStore *store = AWindow->backingStore();
    const QSize size = AWindow->size();
    if (store && !size.isEmpty() && store->size() != size)
        store->resize(size);
    // The window may be deleted between this call and the queued one.
    QPointer<QWidget> window = AWindow;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [window] {
            // Each state is checked again on the later turn: by then the window may be hidden,
            // have its updates turned off or already be mapped.
            if (!window || !window->isVisible() || !window->updatesEnabled()
                || window->testAttribute(Qt::WA_Mapped)
                || window->testAttribute(Qt::WA_DontShowOnScreen))
                return;
            const QWindow *handle = window->windowHandle();
            if (!handle || handle->isExposed())
                return;
            // The window manager gives such a window another size, or none on the screen.
            if (window->windowState()
                & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
                return;
            // Qt paints a window only once it is marked mapped, which its exposure does. Marked
            // for this one paint, it draws every widget into the store now; what it hands to
            // the X server for the window not yet mapped is dropped, and the exposure then
            // finds nothing to paint and only shows the store.
            window->setAttribute(Qt::WA_Mapped, true);
            // Takes the mark back on every way out of the paint, unless the window was exposed
            // meanwhile and the mark is true. Left on an unexposed window, it would tell Qt that
            // the window is mapped when it is not. The paint may also destroy the window, hence
            // the null check.
            const auto unmark = qScopeGuard([&window] {
                if (!window)
                    return;
                const QWindow *shown = window->windowHandle();
                if (!shown || !shown->isExposed())
                    window->setAttribute(Qt::WA_Mapped, false);
            });
            // repaint paints before it returns, while the mark is set; update would only queue the
            // paint until after the guard has cleared it.
            window->repaint();
        },
        Qt::QueuedConnection);
}
