#include <framework/uApplication.h>

#include <QApplication>

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

// Window tests get the program's application object on the offscreen platform, the Warsaw
// time zone and a UTF-8 locale, also when started by hand outside CTest.
int main(int argc, char *argv[])
{
    setenv("TZ", "Europe/Warsaw", 1);
    tzset();
    setenv("LC_ALL", "C.UTF-8", 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("QVR Software"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
