/*
 * Sends wheel turns to the list or tree under the pointer and delays a list's focused-row event
 * while input keeps moving the row. An event filter on the application passes events to
 * HandleEvent before their receivers get them: wheel turns go through RouteWheel to ScrollRows,
 * keys and mouse input to TrackInput. Both start the hold in TAppWheelFocusDefer, which puts
 * itself in the list's focus relay and delivers when its timer fires or other input comes. The two
 * sides meet in one shared state and in the flags WheelMoving and InputHolding, which tell Changed
 * whether to hold or deliver.
 */
#include "uAppMouseWheel.h"

#include "uAppGrid.h"
#include "uAppGridParts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>

namespace {

struct TWheelState
{
    // Events and Defer are children of the application object. When it goes these pointers turn
    // null, and Initialize and Instance can make new ones.
    QPointer<QObject> Events;
    QPointer<TAppWheelFocusDefer> Defer;
    QPointer<QWidget> Site;
    // Wheel units short of a whole notch, kept for Site alone and with the sign of the turn.
    int Remainder = 0;
    // Compared by address only and not read through, so it may outlive its event.
    const QEvent *HeldEvent = nullptr;
    const QEvent *Tracked = nullptr;
    // The address alone does not identify an event, as a later one can be made in the same place;
    // the timestamp tells them apart.
    quint64 TrackedAt = 0;
};

TWheelState &State()
{
    static TWheelState state;
    return state;
}

class TAppMouseWheelEvents : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        return TAppMouseWheel::HandleEvent(AObject, AEvent);
    }
};

bool IsNavigationKey(int AKey)
{
    switch (AKey) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

// The enabled control under a point of the screen.
QWidget *EnabledWidgetAt(const QPoint &AGlobal)
{
    QWidget *widget = QApplication::widgetAt(AGlobal);
    while (widget && !widget->isEnabled())
        widget = widget->parentWidget();
    return widget;
}

bool RouteWheel(QWheelEvent *AEvent, QObject *AReceiver, QWidget *ATarget)
{
    QWidget *site = TAppMouseWheel::WheelTarget(ATarget);
    if (!site || !site->isEnabled())
        return false;
    const QPoint delta = AEvent->angleDelta();
    if (delta.y() != 0) {
        if (TAppGridView *view = TAppMouseWheel::TableViewAt(site)) {
            if (TAppMouseWheel::ScrollRows(view, delta.y()))
                return true;
        }
    }
    auto *area = qobject_cast<QAbstractScrollArea *>(site);
    QWidget *viewport = area ? area->viewport() : site;
    auto *receiver = qobject_cast<QWidget *>(AReceiver);
    // The event is already on its way to the right control, so normal delivery goes on. This also
    // ends the recursion: the copy sent below passes the application's filter again, now with the
    // viewport as its receiver.
    if (receiver && (receiver == site || receiver == viewport || site->isAncestorOf(receiver)))
        return false;
    // Positions inside an event are relative to its receiver, so the copy needs the point in the
    // viewport's own coordinates.
    const QPointF local = viewport->mapFromGlobal(AEvent->globalPosition());
    QWheelEvent copy(local, AEvent->globalPosition(), AEvent->pixelDelta(), AEvent->angleDelta(),
                     AEvent->buttons(), AEvent->modifiers(), AEvent->phase(), AEvent->inverted(),
                     AEvent->source());
    QApplication::sendEvent(viewport, &copy);
    return true;
}

} // namespace

// Holding the focused-row event ---------------------------------------------------------------

TAppWheelFocusDefer::TAppWheelFocusDefer(QObject *AParent)
    : QObject(AParent)
{
    setObjectName(QStringLiteral("AppWheelFocusDefer"));
    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    FTimer->setInterval(250);
    connect(FTimer, &QTimer::timeout, this, &TAppWheelFocusDefer::Flush);
}

TAppWheelFocusDefer *TAppWheelFocusDefer::Instance()
{
    TWheelState &state = State();
    if (!state.Defer)
        state.Defer = new TAppWheelFocusDefer(QCoreApplication::instance());
    return state.Defer;
}

void TAppWheelFocusDefer::Start(TAppGridView *AView)
{
    if (!AView)
        return;
    // One list is held at a time; the former one gets its change before the new hold begins.
    if (FView && FView != AView)
        Flush();
    if (!FView) {
        if (!AView->HasFocusListeners())
            return;
        FView = AView;
        FChanged = false;
        AView->SetFocusRelay(this,
                             [this](int APrevious, int AFocused) { Changed(APrevious, AFocused); });
        // A list that goes while held takes its held change with it.
        connect(AView, &QObject::destroyed, this, [this] {
            FTimer->stop();
            FView = nullptr;
            FChanged = false;
        });
    }
    // Restarted for a list already held too, so the 250 ms run from the latest input.
    FTimer->start();
}

void TAppWheelFocusDefer::Changed(int APreviousRecord, int AFocusedRecord)
{
    // Changes made by the wheel or by held input only leave a mark; the row is read when the hold
    // ends, so passing rows 3, 4 and 5 gives one event, for row 5.
    if (TAppMouseWheel::WheelMoving || TAppMouseWheel::InputHolding) {
        FChanged = true;
        FTimer->start();
        return;
    }
    // Any other change ends the hold and is delivered at once with its own indexes. It covers a
    // change marked earlier, as it names the row focused now. The view is copied first because
    // Release clears FView.
    TAppGridView *view = FView;
    if (Release() && view)
        view->EmitFocusedRecordChanged(APreviousRecord, AFocusedRecord);
}

void TAppWheelFocusDefer::Flush()
{
    TAppGridView *view = FView;
    const bool changed = FChanged;
    // Release comes before the event, so a listener that moves the focus again meets a list with
    // its normal delivery. The row where the hold began is not kept, hence -1 as the previous one.
    if (Release() && changed && view)
        view->EmitFocusedRecordChanged(-1, view->FocusedRecordIndex());
}

bool TAppWheelFocusDefer::Release()
{
    FTimer->stop();
    TAppGridView *view = FView;
    if (!view)
        return false;
    disconnect(view, &QObject::destroyed, this, nullptr);
    // If another owner has taken the relay meanwhile, it is left in place, and the false result
    // keeps the callers from sending the event themselves.
    const bool ours = view->FocusRelayOwner() == this;
    if (ours)
        view->SetFocusRelay(this, nullptr);
    FView = nullptr;
    FChanged = false;
    return ours;
}

// Routing ----------------------------------------------------------------------------------

void TAppMouseWheel::Initialize()
{
    TWheelState &state = State();
    // A second filter would handle each wheel turn twice, so a repeated call does nothing; neither
    // does a call before the application object exists.
    if (state.Events || !QCoreApplication::instance())
        return;
    auto *events = new TAppMouseWheelEvents(QCoreApplication::instance());
    events->setObjectName(QStringLiteral("AppMouseWheelEvents"));
    QCoreApplication::instance()->installEventFilter(events);
    state.Events = events;
}

bool TAppMouseWheel::IsInitialized()
{
    return !State().Events.isNull();
}

bool TAppMouseWheel::HandleEvent(QObject *AReceiver, QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::MouseMove:
        // Moves come in great numbers and matter only while a list is held, so the others are let
        // go here.
        if (State().Defer && State().Defer->Pending() && AReceiver->isWidgetType())
            TrackInput(static_cast<QWidget *>(AReceiver), AEvent);
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
        if (AReceiver->isWidgetType())
            TrackInput(static_cast<QWidget *>(AReceiver), AEvent);
        return false;
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(AEvent);
        QWidget *target = EnabledWidgetAt(wheel->globalPosition().toPoint());
        // With no enabled widget of the program under the pointer, the receiver itself is the
        // place to start from.
        if (!target && AReceiver->isWidgetType())
            target = static_cast<QWidget *>(AReceiver);
        return RouteWheel(wheel, AReceiver, target);
    }
    default:
        return false;
    }
}

QWidget *TAppMouseWheel::WheelTarget(QWidget *AControl)
{
    for (QWidget *widget = AControl; widget; widget = widget->parentWidget()) {
        if (auto *view = qobject_cast<TAppGridView *>(widget))
            return view->Site();
        if (qobject_cast<QTreeView *>(widget))
            return widget;
        // The search ends at the window, so a dialog or popup does not pass the wheel to a list in
        // the window that owns it.
        if (widget->isWindow())
            break;
    }
    return nullptr;
}

TAppGridView *TAppMouseWheel::TableViewAt(QWidget *AControl)
{
    for (QWidget *widget = AControl; widget; widget = widget->parentWidget()) {
        if (auto *view = qobject_cast<TAppGridView *>(widget))
            return view;
        if (widget->isWindow())
            break;
    }
    return nullptr;
}

bool TAppMouseWheel::ScrollRows(TAppGridView *AView, int ADelta)
{
    if (!AView)
        return false;
    TWheelState &state = State();
    if (state.Site != AView->Site()) {
        state.Site = AView->Site();
        state.Remainder = 0;
    }
    // Fine wheels send parts of a notch: three turns of 40 add up to 80 after the second and to
    // one step at the third. Division cuts toward zero, so -180 gives one step down and leaves
    // -60.
    const int total = state.Remainder + ADelta;
    const int steps = total / 120;
    state.Remainder = total - steps * 120;
    const int count = AView->ViewRowCount();
    // Still true, as the list has taken the turn; false would let RouteWheel pass it on to be
    // scrolled as well.
    if (steps == 0 || count == 0)
        return true;
    // Rows as shown: a notch away from the user moves up, and no row the filter hides is a
    // row to move to.
    const int current = AView->FocusedViewRow();
    const int target = std::max(0, std::min(current - steps, count - 1));
    if (target != current) {
        // The relay has to be in place before the row moves, or the list would report the change
        // directly.
        TAppWheelFocusDefer::Instance()->Start(AView);
        // Cleared by a destructor so that the flag does not stay set if moving the row throws.
        struct TMoving
        {
            TMoving() { TAppMouseWheel::WheelMoving = true; }
            ~TMoving() { TAppMouseWheel::WheelMoving = false; }
        } moving;
        AView->FocusViewRow(target);
    }
    // Painted at once rather than queued, so each move shows even while more wheel turns are
    // waiting.
    AView->Site()->viewport()->repaint();
    return true;
}

void TAppMouseWheel::TrackInput(QWidget *AControl, QEvent *AEvent)
{
    TWheelState &state = State();
    TAppGridView *view = TableViewAt(AControl);
    TAppWheelFocusDefer *defer = state.Defer;
    if (AEvent->type() == QEvent::MouseMove) {
        // The pointer has left the held list, so its change is not kept waiting for the timer.
        if (defer && defer->Pending() && view != defer->View())
            defer->Flush();
        return;
    }
    // A key or click that its control leaves to the controls around it comes by again; it
    // was tracked where it was first delivered.
    const auto *input = static_cast<const QInputEvent *>(AEvent);
    // Without this check the second pass, seen from a control outside the list, would count as
    // foreign input and end the hold just begun.
    if (AEvent == state.Tracked && input->timestamp() == state.TrackedAt)
        return;
    state.Tracked = AEvent;
    state.TrackedAt = input->timestamp();
    state.HeldEvent = nullptr;
    bool eligible = view != nullptr;
    switch (AEvent->type()) {
    case QEvent::MouseButtonRelease:
        // The end of a held click keeps holding; it starts nothing of its own.
        if (static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton && defer
            && defer->Pending() && eligible && view == defer->View())
            state.HeldEvent = AEvent;
        return;
    case QEvent::KeyPress:
        eligible = eligible && IsNavigationKey(static_cast<QKeyEvent *>(AEvent)->key());
        break;
    case QEvent::MouseButtonPress:
        eligible = eligible && static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton;
        break;
    default:
        eligible = false;
        break;
    }
    if (eligible) {
        TAppWheelFocusDefer::Instance()->Start(view);
        state.HeldEvent = AEvent;
    } else if (defer) {
        // Other input, such as Enter, a right click or a double click, delivers the held change
        // first. The filter runs before the receiver, so the control handles that input with the
        // focused row already reported.
        defer->Flush();
    }
}

bool TAppMouseWheel::HoldsEvent(const QEvent *AEvent)
{
    return AEvent && State().HeldEvent == AEvent;
}

int TAppMouseWheel::Remainder()
{
    return State().Remainder;
}

TAppWheelInputScope::TAppWheelInputScope(const QEvent *AEvent)
    : FPrevious(TAppMouseWheel::InputHolding)
{
    // Only set here, not cleared: a scope nested in held input for some other event leaves the
    // holding on, and the destructor puts back what it found.
    if (TAppMouseWheel::HoldsEvent(AEvent))
        TAppMouseWheel::InputHolding = true;
}

TAppWheelInputScope::~TAppWheelInputScope()
{
    TAppMouseWheel::InputHolding = FPrevious;
    State().HeldEvent = nullptr;
}
