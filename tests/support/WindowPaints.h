#pragma once

#include <QHash>
#include <QObject>

class QWidget;

// Counts the paint events of one window's widgets, application-wide for the lifetime of the
// object, keeps the counts they had when the window's first exposure reached it, and counts
// the window's resizes after its first paint.
class TWindowPaints : public QObject
{
public:
    explicit TWindowPaints(QWidget *AWindow);
    ~TWindowPaints() override;

    int Count() const;

    QHash<const QWidget *, int> Paints;
    QHash<const QWidget *, int> PaintsAtExposure;
    bool Exposed = false;
    // Resizes of the window after its first paint: a window manager that reports a size it
    // no longer has, and then the right one, makes the window paint anew.
    int ResizesAfterPaint = 0;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    QWidget *FWindow;
};
