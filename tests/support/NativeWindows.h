#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QPlatformSurfaceEvent>

// Counts the native windows the application creates while it lives: every one is a round trip
// to the display and, when it is shown, a window the user sees.
class TNativeWindowCount : public QObject
{
public:
    TNativeWindowCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~TNativeWindowCount() override { QCoreApplication::instance()->removeEventFilter(this); }

    int Created = 0;

protected:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::PlatformSurface && AObject->isWindowType()
            && static_cast<QPlatformSurfaceEvent *>(AEvent)->surfaceEventType()
                   == QPlatformSurfaceEvent::SurfaceCreated)
            ++Created;
        return QObject::eventFilter(AObject, AEvent);
    }
};
