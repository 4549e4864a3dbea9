/*
 * Listens through an event filter on the application object, so the application must exist both
 * when this object is built and when it goes. A paint inside the window raises that widget's own
 * count, and Count() adds them up. Events pass on to their receivers unchanged.
 */
#include "WindowPaints.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

TWindowPaints::TWindowPaints(QWidget *AWindow)
    : FWindow(AWindow)
{
    QCoreApplication::instance()->installEventFilter(this);
}

TWindowPaints::~TWindowPaints()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

int TWindowPaints::Count() const
{
    int count = 0;
    for (const int paints : Paints)
        count += paints;
    return count;
}

bool TWindowPaints::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::Resize && AWatched == FWindow && !Paints.isEmpty())
        ++ResizesAfterPaint;
    if (AEvent->type() == QEvent::Paint && AWatched->isWidgetType()
        && static_cast<QWidget *>(AWatched)->window() == FWindow)
        ++Paints[static_cast<QWidget *>(AWatched)];
    if (AEvent->type() == QEvent::Expose && !Exposed && AWatched == FWindow->windowHandle()) {
        Exposed = true;
        // The filter runs before the window handles the exposure, so paints which that exposure
        // causes are not in this copy.
        PaintsAtExposure = Paints;
    }
    return false;
}
