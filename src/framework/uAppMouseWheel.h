#pragma once

#include <QObject>
#include <QPointer>

class QEvent;
class QTimer;
class QWidget;
class TAppGridView;

// Holds back a list's FocusedRecordChanged while the user scrolls with the wheel, presses
// navigation keys or clicks in it, and delivers it once, 250 ms after the input stops, with
// the row then focused: windows that load details for the focused row do so once, not for
// every row passed. One for the program.
class TAppWheelFocusDefer : public QObject
{
    Q_OBJECT

public:
    static TAppWheelFocusDefer *Instance();

    // Holds AView's changes (a list nobody listens to is never held) and restarts the delay.
    void Start(TAppGridView *AView);
    // Delivers a held change at once.
    void Flush();
    bool Pending() const { return !FView.isNull(); }
    TAppGridView *View() const { return FView; }
    QTimer *Timer() const { return FTimer; }

private:
    explicit TAppWheelFocusDefer(QObject *AParent);
    // Gives the list its own delivery back; false when someone else had taken it meanwhile.
    bool Release();
    void Changed(int APreviousRecord, int AFocusedRecord);

    QPointer<TAppGridView> FView;
    bool FChanged = false;
    QTimer *FTimer = nullptr;
};

// The mouse wheel over a list acts on the list under the pointer, not on the control that
// has the focus, and one notch (120 units) moves the focused row by one row as the list
// shows them, never onto a row the filter hides. Over a tree view the wheel scrolls the tree
// under the pointer.
class TAppMouseWheel
{
public:
    // Installs the routing for the program once; called by the UI framework start-up.
    static void Initialize();
    static bool IsInitialized();
    // The routing of one event before it is delivered; true when it was handled.
    static bool HandleEvent(QObject *AReceiver, QEvent *AEvent);

    // The list (or tree view) that a control stands in; none outside one.
    static QWidget *WheelTarget(QWidget *AControl);
    static TAppGridView *TableViewAt(QWidget *AControl);
    // Moves the focused row by whole notches; the rest waits for the next turn over the same
    // list. True when the list takes the wheel as row moves.
    static bool ScrollRows(TAppGridView *AView, int ADelta);
    static void TrackInput(QWidget *AControl, QEvent *AEvent);
    // Whether the event being delivered to a list is input that holds its focus changes.
    static bool HoldsEvent(const QEvent *AEvent);

    // True only while the routing itself moves a focused row, and while a held click or key
    // is being handled by its list.
    static inline bool WheelMoving = false;
    static inline bool InputHolding = false;

    static int Remainder();
};

// Marks the handling of input by a list as held input (see TAppMouseWheel::HoldsEvent).
class TAppWheelInputScope
{
public:
    explicit TAppWheelInputScope(const QEvent *AEvent);
    ~TAppWheelInputScope();
    TAppWheelInputScope(const TAppWheelInputScope &) = delete;
    TAppWheelInputScope &operator=(const TAppWheelInputScope &) = delete;

private:
    bool FPrevious = false;
};
