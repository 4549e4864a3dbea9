#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QEvent;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class QToolButton;
class QWidget;
class TAppCodeForm;

// The function windows of the program by key, shown as tabs of the main window. A key has at
// most one window: opening it again brings that window to the front. A tab can be undocked
// into a window of its own (another screen, say) and docked back. Each window frees itself
// when it is closed and leaves the registry then.
class TAppMdi
{
public:
    using TFactory = std::function<QWidget *()>;

    // Remembers the main window; when it holds a tab area, prepares it: closable and movable
    // tabs, a middle click closes a tab, tab hints, and the button that undocks the active tab.
    static void Initialize(QWidget *AMainWindow);
    static void Finalize();
    // A main window with a tab area that is the program's main window.
    static bool HostActive();
    static QWidget *MainWindow();
    static QMdiArea *Area();

    // The key's window brought to the front, or a new window of the factory as the active tab.
    // Without an active host the new window is shown modally and freed; none is returned then,
    // nor when the factory gave none. A window whose preparation fails is freed and the error
    // passed on.
    static QWidget *Open(const QString &AKey, const TFactory &AFactory);
    static QWidget *Find(const QString &AKey);
    static int Count();
    static QStringList Keys();
    // With an active host the registered windows that are tabs, otherwise all of them.
    static int ChildCount();
    static void Register(const QString &AKey, QWidget *AForm);
    static void Unregister(const QString &AKey, QWidget *AForm);
    // Asks every window to close; false when one refused (the others are closed).
    static bool CloseAll();
    static void FreeAll();

    static bool Undock(QWidget *AForm);
    static bool Dock(QWidget *AForm);
    static bool UndockActive();
    // The window of the active tab; none when no tab is active.
    static QWidget *ActiveForm();
    // The tab that shows the window; none for a window that is no tab.
    static QMdiSubWindow *SubWindowOf(const QWidget *AForm);

    // Called after every registration change, undock and dock (the main window's welcome
    // panel and limit text).
    static inline std::function<void()> OnChanged;
    // Shows a window modally when there is no host (tests answer here instead of a real
    // modal loop).
    static inline std::function<void(QWidget *AForm)> ExecModal;

    // The text the tab shows as its hint: title, " - ", subtitle.
    static QString TabHint(const QWidget *AForm);
    static QToolButton *UndockButton();
    static QLabel *StatusPanel();
    static void ShowActiveStatus();

    static void NotifyChanged();
};

// Attached to each function window (a child of the window, so it goes with it): the window's
// key, the objects freed with it, and the dock button and dock command of an undocked window.
class TAppMdiLink : public QObject
{
    Q_OBJECT

public:
    // The window's link, made when it has none.
    static TAppMdiLink *Find(QWidget *AForm);
    ~TAppMdiLink() override;

    void Attach(const QString &AKey);
    // Freed with the window, last added first.
    void Add(QObject *AObject);
    void Undocked();
    // False only when the window has no footer to hold the button.
    bool ShowDockButton(bool AVisible);
    // Docking changes the window's parent, which may not happen inside its own event
    // handling: the dock runs from the event queue.
    void QueueDock();

    QWidget *Form() const { return FForm; }
    const QString &Key() const { return FKey; }
    bool IsRegistered() const { return FRegistered; }
    QPushButton *DockButton() const;
    QAction *DockAction() const;
    QMdiSubWindow *SubWindow() const;
    void SetSubWindow(QMdiSubWindow *ASubWindow);

private:
    explicit TAppMdiLink(QWidget *AForm);

    QWidget *FForm = nullptr;
    QString FKey;
    QList<QPointer<QObject>> FObjects;
    bool FRegistered = false;
    QPointer<QPushButton> FDockButton;
    QPointer<QAction> FDockAction;
    QPointer<QMdiSubWindow> FSubWindow;
};

// Owned by the main window: the tab events of its tab area and the status panel of the
// active tab.
class TAppMdiHostLink : public QObject
{
    Q_OBJECT

public:
    explicit TAppMdiHostLink(QWidget *AMainWindow, QMdiArea *AArea);

    void UndockClick();
    void PageChanged();
    QString GetTabHint(int AIndex) const;
    void StatusChanged(TAppCodeForm *AForm);
    void ShowActiveStatus();
    QLabel *StatusPanel(bool ACreate);
    QToolButton *UndockButton() const { return FUndockButton; }

    bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
    void PlaceUndockButton();

    QWidget *FMainWindow = nullptr;
    QMdiArea *FArea = nullptr;
    QToolButton *FUndockButton = nullptr;
    QPointer<QLabel> FStatusPanel;
};
