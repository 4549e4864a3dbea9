#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QSplitter;
class QWidget;

// Marks a form whose first showing was handled (restored or skipped) and keeps the key its
// state is stored under, which is known only while the whole form object exists.
class TAppWindowStateMarker : public QObject
{
    Q_OBJECT

public:
    static TAppWindowStateMarker *Find(const QWidget *AForm);
    static TAppWindowStateMarker *Ensure(QWidget *AForm);

    bool Restored = false;
    QString Key;

private:
    explicit TAppWindowStateMarker(QWidget *AForm);
};

// Every sizeable top-level window reopens where the user left it: the same place and size
// (converted to the current window scale), maximised when it was, and its splitters where
// the user dragged them. The state is saved whenever the window is hidden and restored once,
// at its first showing, right after the fit. Holding Ctrl and Shift while a window opens
// skips the restore for that opening.
class TAppWindowState
{
public:
    // Wraps the fit handler of TAppScale::OnFormScaled with the restore and hooks the
    // saving into the hiding of forms; only the first call acts.
    static void Initialize();
    static bool Enabled();

    static QString FormKey(const QWidget *AForm);
    static bool CanRestore(const QWidget *AForm);
    static bool IsResetKeyDown();
    // Replaces the keyboard check of IsResetKeyDown (tests hold the keys down this way).
    static inline std::function<bool()> ResetKeyProbe;

    static void Save(QWidget *AForm);
    static void RestoreOnShow(QWidget *AForm);
    static bool RestoreBounds(QWidget *AForm);
    static void SaveSplitters(QWidget *AForm);
    static void RestoreSplitters(QWidget *AForm);

    // The splitters of a form, each handle of a QSplitter counted as one, numbered from 1 in
    // the order they are found.
    struct TSplitterHandle
    {
        QSplitter *Splitter = nullptr;
        int Index = 0;   // the handle between widget Index - 1 and widget Index
        int Target = -1; // the widget whose size is remembered
        int Other = -1;  // the widget on the other side
    };
    static QList<TSplitterHandle> Splitters(QWidget *AForm);
};
