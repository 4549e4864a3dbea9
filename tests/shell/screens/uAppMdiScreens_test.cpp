/*
 * Opens an oversized label as an MDI window, undocks it on a two-screen desktop and checks that it
 * lands centred and wholly inside the client work area of the second screen.
 */
#include <framework/uAppScale.h>
#include <framework/uAppWindows.h>
#include <shell/uAppMdi.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QScreen>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

TEST(AppMdiScreens, UndockedWindowGoesToTheOtherScreenWithinItsWorkArea)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the two-screen configuration is not in use";
    TTestEnvironment environment;
    TAppScale::SetScale(100, false);
    QMainWindow main;
    main.setCentralWidget(new QMdiArea);
    main.setGeometry(100, 100, 1000, 700);
    TAppWindows::SetMainWindow(&main);
    TAppMdi::Initialize(&main);
    main.show();

    QWidget *form = TAppMdi::Open(QStringLiteral("A"), [] {
        auto *label = new QLabel(QStringLiteral("Okno"));
        label->resize(1600, 1200);
        return label;
    });
    ASSERT_TRUE(form);
    // Set again on the opened window, so that undocking starts from 1600 x 1200 whatever size
    // opening gave it.
    form->resize(1600, 1200);
    ASSERT_TRUE(TAppMdi::Undock(form));

    QScreen *right = QGuiApplication::screens().at(1);
    const QRect work = TAppWindows::ClientWorkArea(right, TAppWindows::FrameMargins(form));
    EXPECT_THAT(work, Includes(form->geometry())) << "limited to the other screen's work area";
    EXPECT_EQ(TAppWindows::Centre(form->geometry()), TAppWindows::Centre(work));

    // The opened windows go first, and the main window is deregistered while it still exists,
    // since it is a local destroyed on return.
    TAppMdi::FreeAll();
    TAppMdi::Finalize();
    TAppWindows::SetMainWindow(nullptr);
}

} // namespace
