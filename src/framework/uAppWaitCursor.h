#pragma once

#include <QGuiApplication>

// The hourglass for as long as the object lives, whatever ends the call: for work that
// blocks a window (a connection test, an SMTP exchange, a registry lookup).
class TAppWaitCursor
{
public:
    TAppWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TAppWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TAppWaitCursor(const TAppWaitCursor &) = delete;
    TAppWaitCursor &operator=(const TAppWaitCursor &) = delete;
};
