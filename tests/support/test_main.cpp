#ifdef KOLVARINA_TEST_GUI_APPLICATION
#include <QGuiApplication>
using TTestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TTestApplication = QCoreApplication;
#endif

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

// The tests of a core library run without widgets: an event loop for queued calls and timers
// (and, for the tests that lay out text, the fonts of the offscreen platform), the Warsaw time
// zone and a UTF-8 locale, also when started by hand outside CTest.
int main(int argc, char *argv[])
{
    setenv("TZ", "Europe/Warsaw", 1);
    tzset();
    setenv("LC_ALL", "C.UTF-8", 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TTestApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QVR Software"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
