/*
 * Decides by Qt's platform name whether tests that need a real X display can run.
 */
#include "RealDisplay.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

std::string RealDisplayMissing(const char *ARunner)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::string();
    // The failure is recorded without stopping, so the reason is still returned.
    if (qEnvironmentVariableIsSet("KOLVARINA_REAL_DISPLAY"))
        ADD_FAILURE() << "started for a real display but running on "
                      << QGuiApplication::platformName().toStdString();
    return std::string("needs an X display with a window manager (run by ") + ARunner + ")";
}
