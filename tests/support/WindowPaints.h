#pragma once

#include <QHash>
#include <QObject>

class QWidget;

// Counts the paint events of one window's widgets, application-wide for the lifetime of the
// object, and keeps the counts they had when the window's first exposure reached it.
class TWindowPaints : public QObject
{
public:
    explicit TWindowPaints(QWidget *AWindow);
    ~TWindowPaints() override;

    int Count() const;

    QHash<const QWidget *, int> Paints;
    QHash<const QWidget *, int> PaintsAtExposure;
    bool Exposed = false;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    QWidget *FWindow;
};
