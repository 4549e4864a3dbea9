// Checks against a real X server and window manager what the offscreen platform cannot show:
// frames drawn around windows, and the window manager's idea of a window's owner. Skipped
// unless the tests run on the xcb platform. Run by hand:
//   xvfb-run -a -s "-screen 0 1920x1080x24" sh -c 'openbox & sleep 1;
//     QT_QPA_PLATFORM=xcb build/default/tests/framework/framework_tests
//     --gtest_filter=RealFrames.*'
#include <framework/uAppDialog.h>
#include <framework/uAppFormFit.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindows.h>

#include <QApplication>
#include <QBoxLayout>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

class TNoDesktop : public ISystemAppearance
{
public:
    bool IsDark() const override { return false; }
};

class TfrmRealList : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmRealList(const QSize &AContentMinimum = QSize())
    {
        QWidget *content = TAppFormFit::CreateMainLayout(this)->widget();
        auto *column = new QVBoxLayout(content);
        auto *list = new QTableView(content);
        list->setModel(new QStandardItemModel(20, 4, list));
        column->addWidget(list);
        if (AContentMinimum.isValid())
            content->setMinimumSize(AContentMinimum);
    }
};

class RealFrames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP()
                << "needs an X display with a window manager (QT_QPA_PLATFORM=xcb under xvfb-run with openbox)";
        TAppTheme::SetSystemAppearance(std::make_unique<TNoDesktop>());
        TAppTheme::Initialize();
        TAppScale::SetScale(100, false);
    }
    void TearDown() override { TAppWindows::SetMainWindow(nullptr); }

    // A real event loop, so that the framework's idle work runs as it does in the program.
    static void RunLoop(int AMilliseconds)
    {
        QEventLoop loop;
        QTimer::singleShot(AMilliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    }

    static void ShowAndSettle(QWidget &AWindow)
    {
        AWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&AWindow));
        RunLoop(400);
    }

    static QString Property(const QWidget &AWindow, const char *AName)
    {
        QProcess xprop;
        xprop.start(
            QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(AWindow.winId()), QString::fromLatin1(AName)});
        xprop.waitForFinished(5000);
        return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    }

    TTestEnvironment FEnvironment;
};

TEST_F(RealFrames, AWindowReopensExactlyWhereItWasInsideItsFrame)
{
    QRect placed;
    {
        TfrmRealList first;
        ShowAndSettle(first);
        EXPECT_FALSE(TAppWindows::FrameMargins(&first).isNull());
        EXPECT_TRUE(first.screen()->availableGeometry().contains(first.frameGeometry()));
        first.setGeometry(300, 200, 760, 540);
        RunLoop(400);
        placed = first.geometry();
        first.close();
    }
    for (int opening = 0; opening < 3; ++opening) {
        TfrmRealList again;
        ShowAndSettle(again);
        EXPECT_EQ(again.geometry(), placed) << opening;
        EXPECT_TRUE(again.screen()->availableGeometry().contains(again.frameGeometry())) << opening;
        again.close();
    }
}

TEST_F(RealFrames, AMaximisedWindowReopensMaximisedAndRestoresToItsRectangle)
{
    {
        TfrmRealList first;
        ShowAndSettle(first);
        first.setGeometry(200, 150, 700, 500);
        RunLoop(300);
        first.showMaximized();
        RunLoop(500);
        ASSERT_TRUE(first.isMaximized());
        first.close();
    }
    TfrmRealList again;
    ShowAndSettle(again);
    RunLoop(300);
    EXPECT_TRUE(again.isMaximized());
    again.showNormal();
    RunLoop(500);
    EXPECT_EQ(again.geometry(), QRect(200, 150, 700, 500));
}

TEST_F(RealFrames, AWindowLargerThanTheScreenKeepsItsFrameOnTheScreen)
{
    TfrmRealList huge(QSize(4000, 3000));
    ShowAndSettle(huge);
    EXPECT_TRUE(huge.screen()->availableGeometry().contains(huge.frameGeometry()));
}

TEST_F(RealFrames, ADialogBeforeTheMainWindowStandsOnItsOwn)
{
    TfrmAppDialog login;
    login.Prepare(TAppDialog::MakeOptions(dkInformation, QStringLiteral("Logowanie")));
    ShowAndSettle(login);
    EXPECT_TRUE(Property(login, "WM_TRANSIENT_FOR").contains(QStringLiteral("not found")))
        << Property(login, "WM_TRANSIENT_FOR").toStdString();
    EXPECT_TRUE(Property(login, "_NET_WM_WINDOW_TYPE")
                    .contains(QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL")));

    TfrmRealList main;
    ShowAndSettle(main);
    TAppWindows::SetMainWindow(&main);
    TfrmAppDialog later(&main);
    later.Prepare(TAppDialog::MakeOptions(dkInformation, QStringLiteral("Zapisano.")));
    ShowAndSettle(later);
    EXPECT_TRUE(Property(later, "WM_TRANSIENT_FOR").contains(QString::number(main.winId(), 16)))
        << Property(later, "WM_TRANSIENT_FOR").toStdString();
}

} // namespace

#include "uAppRealFrames_test.moc"
