#include "uAppFormFit.h"

#include "uAppFormHeader.h"
#include "uAppGuard.h"
#include "uAppIdle.h"
#include "uAppScale.h"
#include "uAppWindows.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>

namespace {

bool Repeating = false;

bool IsNormal(const QWidget *AForm)
{
    return !(AForm->windowState()
             & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}

// The size the content wants: its layout's preferred size, never below its minimum.
QSize Preferred(const QWidget *AContent)
{
    return AContent->sizeHint()
        .expandedTo(AContent->minimumSizeHint())
        .expandedTo(AContent->minimumSize());
}

// The content's height when it is AWidth wide: wrapping text grows as the width shrinks.
int HeightAt(const QWidget *AContent, int AWidth)
{
    const int width = std::max(AWidth, AContent->minimumSizeHint().width());
    if (AContent->hasHeightForWidth())
        return std::max(AContent->heightForWidth(width), AContent->minimumSizeHint().height());
    return Preferred(AContent).height();
}

QSize Available(const QScrollArea *AArea)
{
    return AArea->contentsRect().size();
}

// What the content needs of its scroll area. Content wider than the window can become (it
// would pass the work area) keeps a horizontal scroll bar, which takes its height from the
// area; content taller than that keeps a vertical one, which takes its width. Without that
// room the bottom line of a window at the edge of the screen would hide behind its bar.
QSize Needed(const QScrollArea *AArea, const QWidget *AForm)
{
    const QWidget *content = AArea->widget();
    const QSize available = Available(AArea);
    QSize needed(Preferred(content).width(), HeightAt(content, available.width()));
    const QRect work = TAppWindows::ClientWorkAreaOf(AForm);
    if (AForm->width() + needed.width() - available.width() > work.width())
        needed.rheight() += AArea->horizontalScrollBar()->sizeHint().height();
    if (AForm->height() + needed.height() - available.height() > work.height())
        needed.rwidth() += AArea->verticalScrollBar()->sizeHint().width();
    return needed;
}

// A layout hears that something inside one of its widgets changed only when that widget has
// handled its own posted layout request, one level of nesting per pass of the event loop. A
// fit runs before the loop gets there (at the showing, right after the sizing rules changed
// labels and buttons), so it brings every layout of the form up to date itself, the innermost
// first: each one tells the layout around it what it now needs.
void ActivateLayouts(QWidget *AForm)
{
    const QList<QWidget *> widgets = AForm->findChildren<QWidget *>();
    for (qsizetype i = widgets.size() - 1; i >= 0; --i) {
        QWidget *widget = widgets[i];
        if (widget->window() != AForm)
            continue;
        if (QLayout *layout = widget->layout())
            layout->activate();
    }
    if (QLayout *layout = AForm->layout())
        layout->activate();
}

QRect Centred(const QPoint &ACentre, int AWidth, int AHeight)
{
    return QRect(ACentre.x() - AWidth / 2, ACentre.y() - AHeight / 2, AWidth, AHeight);
}

QRect MovedInto(const QRect &ARect, const QRect &AArea)
{
    const int left = std::max(AArea.left(),
                              std::min(ARect.left(), AArea.left() + AArea.width() - ARect.width()));
    const int top =
        std::max(AArea.top(), std::min(ARect.top(), AArea.top() + AArea.height() - ARect.height()));
    return QRect(left, top, ARect.width(), ARect.height());
}

void FitOnce(QWidget *AForm);

// The main scroll area of a window. For content whose height depends on its width (wrapping
// text, rows that wrap) Qt decides whether a vertical bar is needed by measuring the content at
// the width the viewport has at that moment. Once the bar shows, the content is measured beside
// it, wraps one line more and so keeps the bar, even after the window has grown to hold all of
// it: the bottom of the window (a footer with its buttons) stays cut under a needless bar.
// After each resize the area looks again at the width it has without the bar.
class TAppMainScrollArea : public QScrollArea
{
public:
    explicit TAppMainScrollArea(QWidget *AParent)
        : QScrollArea(AParent)
    {}

protected:
    void resizeEvent(QResizeEvent *AEvent) override
    {
        QScrollArea::resizeEvent(AEvent);
        const QWidget *content = widget();
        if (!content || !content->hasHeightForWidth() || !verticalScrollBar()->isVisible()
            || horizontalScrollBar()->isVisible()
            || verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded)
            return;
        const QSize room = maximumViewportSize();
        if (content->minimumSizeHint().width() > room.width()
            || content->heightForWidth(room.width()) > room.height())
            return;
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
};

// The window manager gives a window that leaves the maximised state the rectangle it had
// before, even where that lies partly off the work area: the user dragged it there, or the
// screen has become smaller meanwhile. The watch puts it back inside once the normal size
// has come, which may take more than one configure from the window manager (a move at the
// maximised size, then the resize; or both at once after the state has changed), or may
// already be there when the state change arrives.
class TRestoreWatch : public QObject
{
public:
    static void Ensure(QWidget *AForm)
    {
        // Without a meta-object of its own the watch is found by its C++ type.
        const QObjectList &children = AForm->children();
        if (std::none_of(children.begin(), children.end(), [](const QObject *AChild) {
                return dynamic_cast<const TRestoreWatch *>(AChild) != nullptr;
            }))
            new TRestoreWatch(AForm);
    }

    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        if (AObject != parent())
            return false;
        switch (AEvent->type()) {
        case QEvent::WindowStateChange: {
            const auto *change = static_cast<const QWindowStateChangeEvent *>(AEvent);
            FRestoring = (change->oldState() & Qt::WindowMaximized) && IsNormal(Form());
            Queue();
            break;
        }
        case QEvent::Move:
        case QEvent::Resize:
            Queue();
            break;
        case QEvent::Hide:
            FRestoring = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    explicit TRestoreWatch(QWidget *AForm)
        : QObject(AForm)
    {
        AForm->installEventFilter(this);
    }

    QWidget *Form() const { return static_cast<QWidget *>(parent()); }

    // The check runs once the events of one configure have all arrived: a resize comes
    // before the move that belongs to it.
    void Queue()
    {
        if (!FRestoring || FQueued)
            return;
        FQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                FQueued = false;
                Check();
            },
            Qt::QueuedConnection);
    }

    void Check()
    {
        QWidget *form = Form();
        if (!FRestoring)
            return;
        if (!IsNormal(form) || !form->isVisible()) {
            FRestoring = false;
            return;
        }
        const std::optional<QRect> bounds =
            TAppFormFit::RestoredBounds(form->geometry(), TAppWindows::ClientWorkAreaOf(form));
        if (!bounds)
            return;
        FRestoring = false;
        if (*bounds != form->geometry())
            TAppFormFit::SetBounds(form, *bounds);
    }

    bool FRestoring = false;
    bool FQueued = false;
};

} // namespace

TAppFormFitMarker::TAppFormFitMarker(QWidget *AForm)
    : QObject(AForm)
{}

TAppFormFitMarker *TAppFormFitMarker::Find(const QWidget *AForm)
{
    return AForm ? AForm->findChild<TAppFormFitMarker *>(QString(), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

TAppFormFitMarker *TAppFormFitMarker::Attach(QWidget *AForm)
{
    if (TAppFormFitMarker *marker = Find(AForm))
        return marker;
    return new TAppFormFitMarker(AForm);
}

void TAppFormFit::Initialize()
{
    if (!TAppScale::OnFormScaled)
        TAppScale::OnFormScaled = &TAppFormFit::FormScaled;
    if (!TAppScale::OnFontsScaled)
        TAppScale::OnFontsScaled = [](QWidget *AForm) { TAppFormHeader::Sync(AForm); };
    static const char key = 0;
    TAppIdle::Add(&key, &TAppFormFit::RefitGrownForms);
}

void TAppFormFit::FormScaled(QWidget *AForm)
{
    TAppFormHeader::Sync(AForm);
    Fit(AForm);
    QueueFit(AForm);
}

void TAppFormFit::Fit(QWidget *AForm)
{
    if (!AForm)
        return;
    const int width = AForm->width();
    FitOnce(AForm);
    // A new width changes how text wraps, and with it the heights: look once more.
    if (AForm->width() != width && !Repeating) {
        Repeating = true;
        try {
            FitOnce(AForm);
        } catch (...) {
            Repeating = false;
            throw;
        }
        Repeating = false;
    }
}

namespace {

void FitOnce(QWidget *AForm)
{
    TAppFormFit::ApplySizingRules(AForm);
    if (TAppWindows::IsMdiChild(AForm)) {
        TAppFormFit::WrapRows(AForm);
        return;
    }
    if (!TAppWindows::IsRealWindow(AForm))
        return;
    TRestoreWatch::Ensure(AForm);
    if (AForm->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        TAppFormFit::KeepMaximizedInWorkArea(AForm);
        return;
    }
    if (AForm->windowState() & Qt::WindowMinimized)
        return;

    if (!TAppFormFit::IsAppDialog(AForm))
        TAppFormFit::MakeSizeable(AForm);
    TAppFormFit::LayoutAllTabs(AForm);
    ActivateLayouts(AForm);

    const QRect area = TAppWindows::ClientWorkAreaOf(AForm);
    const QSize overflow = TAppFormFit::ContentOverflow(AForm);
    const int wantedWidth = AForm->width() + overflow.width();
    const int wantedHeight = AForm->height() + overflow.height();
    int newWidth = std::min(wantedWidth, area.width());
    int newHeight = std::min(wantedHeight, area.height());
    if (wantedWidth > area.width() || wantedHeight > area.height()) {
        // Larger than the screen: the window takes the work area and its content scrolls.
        TAppFormFit::MakeSizeable(AForm);
        AForm->setMinimumSize(AForm->minimumSize().boundedTo(area.size()));
        if (AForm->maximumWidth() < newWidth)
            newWidth = AForm->maximumWidth();
        if (AForm->maximumHeight() < newHeight)
            newHeight = AForm->maximumHeight();
    }

    QRect bounds = AForm->geometry();
    const QPoint centre = TAppWindows::Centre(bounds);
    QRect wanted(newWidth == bounds.width() ? bounds.left() : centre.x() - newWidth / 2,
                 newHeight == bounds.height() ? bounds.top() : centre.y() - newHeight / 2, newWidth,
                 newHeight);
    wanted = MovedInto(wanted, area);
    if (wanted != bounds)
        TAppFormFit::SetBounds(AForm, wanted);

    TAppFormFitMarker *marker = TAppFormFitMarker::Find(AForm);
    if (!marker) {
        marker = TAppFormFitMarker::Attach(AForm);
        marker->MinClientWidth = AForm->width();
        marker->MinClientHeight = AForm->height();
    }

    const QSize minimum = TAppFormFit::ContentMinimum(AForm);
    if (minimum.width() > 0 && minimum.height() > 0) {
        marker->MinClientWidth = minimum.width();
        marker->MinClientHeight = minimum.height();
        if (AForm->width() < minimum.width() || AForm->height() < minimum.height()) {
            const int width = std::min(
                area.width(), AForm->width() + std::max(0, minimum.width() - AForm->width()));
            const int height = std::min(
                area.height(), AForm->height() + std::max(0, minimum.height() - AForm->height()));
            TAppFormFit::SetBounds(
                AForm,
                MovedInto(Centred(TAppWindows::Centre(AForm->geometry()), width, height), area));
        }
    }
    if (minimum.height() > 0 && minimum.height() < AForm->height()
        && !TAppFormFit::HasStretchableContent(AForm)) {
        const QRect current = AForm->geometry();
        const QRect shrunk(current.left(),
                           current.top() + (current.height() - minimum.height()) / 2,
                           current.width(), minimum.height());
        TAppFormFit::SetBounds(AForm, MovedInto(shrunk, area));
    }
    const QSize overflowAfter = TAppFormFit::ContentOverflow(AForm);
    if (overflowAfter.height() > 0 && AForm->height() < area.height()) {
        const QRect current = AForm->geometry();
        const int height = std::min(area.height(), current.height() + overflowAfter.height());
        const QRect grown(current.left(), current.top() - (height - current.height()) / 2,
                          current.width(), height);
        TAppFormFit::SetBounds(AForm, MovedInto(grown, area));
    }

    // The content minimum binds the user's dragging; the window manager enforces it.
    if (TAppFormFit::IsSizeable(AForm) && marker->MinClientWidth > 0) {
        AForm->setMinimumSize(QSize(marker->MinClientWidth, marker->MinClientHeight)
                                  .boundedTo(area.size())
                                  .boundedTo(AForm->size()));
        AForm->setProperty("appOwnMinimum", true);
    }
    ActivateLayouts(AForm);
    marker->Signature = TAppFormFit::Signature(AForm);
    marker->Frame = TAppWindows::FrameMargins(AForm);
    marker->FrameChecked = false;
}

} // namespace

void TAppFormFit::QueueFit(QWidget *AForm)
{
    QPointer<QWidget> form = AForm;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [form] {
            if (form && IsShownForm(form) && !IsFitCurrent(form))
                Fit(form);
        },
        Qt::QueuedConnection);
}

bool TAppFormFit::IsShownForm(const QWidget *AForm)
{
    return AForm && AForm->isVisible();
}

bool TAppFormFit::IsFitCurrent(const QWidget *AForm)
{
    const TAppFormFitMarker *marker = TAppFormFitMarker::Find(AForm);
    if (!marker || marker->Signature.isEmpty() || !IsNormal(AForm))
        return false;
    if (ContentOverflow(const_cast<QWidget *>(AForm)) != QSize(0, 0))
        return false;
    return Signature(AForm) == marker->Signature;
}

QString TAppFormFit::Signature(const QWidget *AForm)
{
    if (!AForm)
        return QString();
    // Taken at every showing and after every fitting: numbers appended one by one, not a text
    // formatted per widget.
    QString signature;
    const auto add = [&signature](int AValue, QChar ASeparator) {
        signature += QString::number(AValue);
        signature += ASeparator;
    };
    add(AForm->width(), QLatin1Char('x'));
    add(AForm->height(), QLatin1Char('@'));
    add(TAppScale::Current(), QLatin1Char('|'));
    const QScrollArea *area = MainLayout(AForm);
    if (area && area->widget()) {
        const QList<QWidget *> widgets = area->widget()->findChildren<QWidget *>();
        signature.reserve(signature.size() + widgets.size() * 24);
        for (const QWidget *widget : widgets) {
            if (widget->isWindow())
                continue;
            const QRect geometry = widget->geometry();
            add(widget->isVisibleTo(AForm) ? 1 : 0, QLatin1Char(';'));
            add(geometry.x(), QLatin1Char(','));
            add(geometry.y(), QLatin1Char(','));
            add(geometry.width(), QLatin1Char(','));
            add(geometry.height(), QLatin1Char(';'));
            if (const auto *label = qobject_cast<const QLabel *>(widget))
                signature += label->text();
            signature += QLatin1Char('|');
        }
    }
    return signature;
}

QScrollArea *TAppFormFit::CreateMainLayout(QWidget *AForm)
{
    auto *area = new TAppMainScrollArea(AForm);
    area->setObjectName(QStringLiteral("lcMain"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // The scroll area only holds the content: Tab goes from the last control of a window to
    // its first one, never to the invisible area around them.
    area->setFocusPolicy(Qt::NoFocus);
    QLayout *layout = AForm->layout();
    if (!layout) {
        layout = new QVBoxLayout(AForm);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(area);
    auto *content = new QWidget(area);
    content->setObjectName(QStringLiteral("lcMainContent"));
    area->setWidget(content);
    return area;
}

QScrollArea *TAppFormFit::MainLayout(const QWidget *AForm)
{
    if (!AForm)
        return nullptr;
    if (auto *named =
            AForm->findChild<QScrollArea *>(QStringLiteral("lcMain"), Qt::FindDirectChildrenOnly))
        return named;
    const QLayout *layout = AForm->layout();
    if (!layout)
        return nullptr;
    const QObjectList children = AForm->children();
    for (QObject *child : children) {
        auto *area = qobject_cast<QScrollArea *>(child);
        if (area && layout->indexOf(area) >= 0)
            return area;
    }
    return nullptr;
}

QSize TAppFormFit::ContentMinimum(QWidget *AForm)
{
    const QScrollArea *area = MainLayout(AForm);
    if (!area || !area->widget())
        return QSize(0, 0);
    ActivateLayouts(AForm);
    const QWidget *content = area->widget();
    const QSize available = Available(area);
    const int width = Preferred(content).width();
    const int height = HeightAt(content, available.width() > width ? width : available.width());
    if (width <= 0 || height <= 0)
        return QSize(0, 0);
    return QSize(AForm->width() + width - available.width(),
                 AForm->height() + height - available.height());
}

void TAppFormFit::ApplySizingRules(QWidget *AForm)
{
    WidenCheckBoxes(AForm);
    WidenButtons(AForm);
    SizeWrappingLabels(AForm);
    SetGridMinHeights(AForm);
}

QSize TAppFormFit::ContentPreferred(QWidget *AForm)
{
    const QScrollArea *area = MainLayout(AForm);
    if (!area || !area->widget())
        return QSize(0, 0);
    ActivateLayouts(AForm);
    return Preferred(area->widget());
}

QSize TAppFormFit::ContentOverflow(QWidget *AForm)
{
    const QScrollArea *area = MainLayout(AForm);
    if (!area || !area->widget())
        return QSize(0, 0);
    ActivateLayouts(AForm);
    const QSize available = Available(area);
    const QSize needed = Needed(area, AForm);
    return QSize(std::max(0, needed.width() - available.width()),
                 std::max(0, needed.height() - available.height()));
}

QSize TAppFormFit::MinWindowSize(const QWidget *AForm)
{
    const TAppFormFitMarker *marker = TAppFormFitMarker::Find(AForm);
    return marker ? marker->MinWindowSize() : QSize(0, 0);
}

void TAppFormFit::LayoutAllTabs(QWidget *AForm)
{
    if (!AForm)
        return;
    WithRedrawLocked(AForm, [AForm] {
        const QList<QStackedWidget *> stacks = AForm->findChildren<QStackedWidget *>();
        for (QStackedWidget *stack : stacks) {
            for (int i = 0; i < stack->count(); ++i) {
                if (QLayout *layout = stack->widget(i)->layout())
                    layout->activate();
            }
        }
    });
}

void TAppFormFit::KeepMaximizedInWorkArea(QWidget *AForm)
{
    if (!TAppWindows::IsRealWindow(AForm))
        return;
    const QRect area = TAppWindows::ClientWorkAreaOf(AForm);
    AForm->setMinimumSize(AForm->minimumSize().boundedTo(area.size()));
}

std::optional<QRect> TAppFormFit::RestoredBounds(const QRect &ABounds, const QRect &AArea)
{
    // A normal rectangle as large as the work area was put there by the fit; only the
    // maximised one is larger, as it has no side frame.
    if (ABounds.width() >= AArea.width() && ABounds.height() >= AArea.height())
        return std::nullopt;
    return TAppWindows::ClampToArea(ABounds, AArea);
}

void TAppFormFit::WithRedrawLocked(QWidget *AWindow, const std::function<void()> &AProc)
{
    if (!AWindow || !AWindow->isVisible() || !AWindow->updatesEnabled()) {
        AProc();
        return;
    }
    struct TUnlock
    {
        QWidget *Window;
        ~TUnlock()
        {
            Window->setUpdatesEnabled(true);
            Window->update();
        }
    } unlock{AWindow};
    AWindow->setUpdatesEnabled(false);
    AProc();
}

void TAppFormFit::SetBounds(QWidget *AForm, const QRect &ABounds)
{
    if (!IsSizeable(AForm)) {
        AForm->setFixedSize(ABounds.size());
    } else {
        const QSize minimum = AForm->minimumSize();
        if (minimum.width() > ABounds.width() || minimum.height() > ABounds.height())
            AForm->setMinimumSize(minimum.boundedTo(ABounds.size()));
    }
    AForm->setGeometry(ABounds);
}

void TAppFormFit::RefitGrownForms()
{
    const QList<QWidget *> windows = TAppWindows::TopLevelWindows();
    for (qsizetype i = windows.size() - 1; i >= 0; --i) {
        QPointer<QWidget> window = windows[i];
        if (!window || !window->isVisible())
            continue;
        try {
            if (!RefitIfFramed(window))
                RefitIfGrown(window);
        } catch (...) {
            // The idle pass must never disturb the event loop; the log keeps the error.
            TAppGuard::LogCaught(std::current_exception());
        }
    }
}

bool TAppFormFit::RefitIfFramed(QWidget *AForm)
{
    TAppFormFitMarker *marker = TAppFormFitMarker::Find(AForm);
    if (!marker || marker->FrameChecked || !TAppWindows::IsRealWindow(AForm)
        || !AForm->windowHandle() || !AForm->windowHandle()->isExposed())
        return false;
    // Only the first look after a fit counts. Later the frame changes with the window's
    // state (a maximised window has none at its sides), and right after the user restores a
    // maximised window its size is still the maximised one: a fit then would keep it that
    // large instead of the size the window manager restores.
    marker->FrameChecked = true;
    if (!IsNormal(AForm) || TAppWindows::FrameMargins(AForm) == marker->Frame)
        return false;
    Fit(AForm);
    return true;
}

bool TAppFormFit::RefitIfGrown(QWidget *AForm)
{
    if (!TAppWindows::IsRealWindow(AForm) || !IsNormal(AForm) || IsAppDialog(AForm))
        return false;
    TAppFormFitMarker *marker = TAppFormFitMarker::Find(AForm);
    const QScrollArea *area = MainLayout(AForm);
    if (!marker || !area || !area->widget())
        return false;
    const QSize available = Available(area);
    const QSize needed = Needed(area, AForm);
    if (needed == marker->GrownContent)
        return false;
    const QRect work = TAppWindows::ClientWorkAreaOf(AForm);
    const bool widen = available.width() < needed.width() && AForm->width() < work.width();
    const bool heighten = available.height() < needed.height() && AForm->height() < work.height();
    if (!widen && !heighten)
        return false;
    Fit(AForm);
    marker->GrownContent = Needed(area, AForm);
    return true;
}
