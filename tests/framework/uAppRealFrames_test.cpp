// Checks against a real X server and window manager what the offscreen platform cannot show:
// frames drawn around windows, and the window manager's idea of a window's owner. Skipped
// on the offscreen platform; the CTest case framework_real_display runs them under Xvfb
// with openbox (run_on_display.sh).
#include <framework/uAppDialog.h>
#include <framework/uAppFormFit.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindows.h>

#include <QApplication>
#include <QBackingStore>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <support/RealDisplay.h>
#include <support/TestSupport.h>
#include <support/WindowPaints.h>

namespace {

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

// "Zapisz" and "Anuluj" at the right, below what the column holds.
void AddFooter(QWidget *AContent, QVBoxLayout *AColumn)
{
    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    for (const QString &caption : {QStringLiteral("Zapisz"), QStringLiteral("Anuluj")}) {
        auto *button = new QPushButton(caption, AContent);
        button->setMinimumSize(110, 32);
        footer->addWidget(button);
    }
    AColumn->addLayout(footer);
}

// A window of fields with buttons below them, as the settings windows are.
class TfrmRealFields : public QWidget
{
    Q_OBJECT

public:
    TfrmRealFields()
    {
        setWindowTitle(QStringLiteral("Ustawienia programu"));
        QWidget *content = TAppFormFit::CreateMainLayout(this)->widget();
        auto *column = new QVBoxLayout(content);
        auto *fields = new QFormLayout;
        fields->addRow(QStringLiteral("Nazwa programu w nagłówku:"),
                       new QLineEdit(QStringLiteral("Kolvarina przychodów"), content));
        auto *mode = new QComboBox(content);
        TAppTheme::FillModes(mode);
        fields->addRow(QStringLiteral("Wygląd:"), mode);
        auto *scale = new QComboBox(content);
        TAppScale::FillItems(scale);
        fields->addRow(QStringLiteral("Skala okien:"), scale);
        fields->addRow(QString(),
                       new QCheckBox(QStringLiteral("Zamykaj program po bezczynności"), content));
        column->addLayout(fields);
        AddFooter(content, column);
    }
};

// Labels, a choice and buttons: nothing in it blinks, so what the screen shows of it after
// its first paint is what it draws.
class TfrmRealStill : public QWidget
{
    Q_OBJECT

public:
    TfrmRealStill()
    {
        setWindowTitle(QStringLiteral("Okno bez kursora"));
        QWidget *content = TAppFormFit::CreateMainLayout(this)->widget();
        auto *column = new QVBoxLayout(content);
        column->addWidget(new QLabel(QStringLiteral("Ewidencja sprzedaży za rok 2026"), content));
        auto *mode = new QComboBox(content);
        TAppTheme::FillModes(mode);
        column->addWidget(mode);
        column->addWidget(new QCheckBox(QStringLiteral("Pokaż sumy miesięcy"), content));
        AddFooter(content, column);
    }
};

std::string Text(const QRect &ARect)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(ARect.left())
        .arg(ARect.top())
        .arg(ARect.width())
        .arg(ARect.height())
        .toStdString();
}

class RealFrames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string missing = RealDisplayMissing("framework_real_display");
            !missing.empty())
            GTEST_SKIP() << missing;
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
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

TEST_F(RealFrames, AWindowReopensExactlyWhereItWasInsideItsFrameAtEveryScale)
{
    for (const int scale : TAppScale::Scales) {
        TAppScale::SetScale(scale, false);
        QRect placed;
        {
            TfrmRealList first;
            ShowAndSettle(first);
            EXPECT_FALSE(TAppWindows::FrameMargins(&first).isNull()) << scale;
            EXPECT_THAT(first.screen()->availableGeometry(), Includes(first.frameGeometry()))
                << scale;
            first.setGeometry(300, 200, TAppScale::Scaled(760, scale),
                              TAppScale::Scaled(540, scale));
            RunLoop(400);
            placed = first.geometry();
            first.close();
        }
        for (int opening = 0; opening < 3; ++opening) {
            TfrmRealList again;
            ShowAndSettle(again);
            EXPECT_EQ(again.geometry(), placed) << scale << " " << opening;
            EXPECT_THAT(again.screen()->availableGeometry(), Includes(again.frameGeometry()))
                << scale << " " << opening;
            again.close();
        }
    }
}

// A window is painted while the window manager maps it; once exposed, the screen must show
// all of the window, at its size.
TEST_F(RealFrames, AWindowShownForTheFirstTimeIsDrawnWholeOnTheScreen)
{
    for (const int scale : {100, 125}) {
        TAppScale::SetScale(scale, false);
        TfrmRealStill window;
        ShowAndSettle(window);
        ASSERT_NE(window.backingStore(), nullptr);
        EXPECT_EQ(window.backingStore()->size(), window.size()) << scale;
        const QImage onScreen = window.screen()
                                    ->grabWindow(window.winId())
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32);
        const QImage drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(onScreen.size(), drawn.size()) << scale;
        EXPECT_TRUE(onScreen == drawn) << scale;
        window.close();
    }
}

// The window is drawn while the window manager maps it: when its exposure comes, every
// widget has been painted, and the exposure paints nothing again (the label never changes)
// unless the window's size changed after that first paint.
TEST_F(RealFrames, AWindowShownForTheFirstTimeIsPaintedBeforeItIsExposed)
{
    for (const int scale : {100, 125}) {
        TAppScale::SetScale(scale, false);
        TfrmRealStill window;
        TWindowPaints counter(&window);
        ShowAndSettle(window);
        ASSERT_TRUE(counter.Exposed) << scale;
        const auto *label = window.findChild<QLabel *>();
        ASSERT_NE(label, nullptr);
        // Widgets under opaque children are never painted; each one that was had been by then.
        for (auto painted = counter.Paints.cbegin(); painted != counter.Paints.cend(); ++painted)
            EXPECT_GE(counter.PaintsAtExposure.value(painted.key()), 1)
                << scale << " " << painted.key()->metaObject()->className();
        EXPECT_EQ(counter.PaintsAtExposure.value(label), 1) << scale;
        // Once, unless the window manager resized the window meanwhile (on a loaded machine it
        // may report the window's size before the program's fit, then the fitted one).
        EXPECT_LE(counter.Paints.value(label), 1 + counter.ResizesAfterPaint) << scale;
        window.close();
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
    // The program goes idle while the window manager gives the window its normal size back:
    // nothing may take the maximised size for the size the window has then.
    again.showNormal();
    RunLoop(500);
    EXPECT_EQ(again.geometry(), QRect(200, 150, 700, 500));
}

// The window manager restores a maximised window to where it was before, also partly off the
// screen; the window then comes back inside the work area at the size it had.
TEST_F(RealFrames, AWindowRestoredFromMaximisedComesBackInsideTheWorkArea)
{
    TfrmRealList form;
    ShowAndSettle(form);
    const QRect area = TAppWindows::ClientWorkAreaOf(&form);
    const QRect outside(area.right() - 300, area.bottom() - 200, 700, 500);
    form.setGeometry(outside);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.geometry() == outside; }, TestPatienceMs))
        << Text(form.geometry());
    form.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.width() > outside.width(); }, TestPatienceMs));
    form.showNormal();
    const QRect inside(area.left() + area.width() - 700, area.top() + area.height() - 500, 700,
                       500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.geometry() == inside; }, TestPatienceMs))
        << Text(form.geometry());
    RunLoop(300);
    EXPECT_EQ(form.geometry(), inside);
    EXPECT_THAT(form.screen()->availableGeometry(), Includes(form.frameGeometry()));
}

TEST_F(RealFrames, AWindowLargerThanTheScreenKeepsItsFrameOnTheScreen)
{
    TfrmRealList huge(QSize(4000, 3000));
    ShowAndSettle(huge);
    EXPECT_THAT(huge.screen()->availableGeometry(), Includes(huge.frameGeometry()));
}

TEST_F(RealFrames, ADialogBeforeTheMainWindowStandsOnItsOwn)
{
    TfrmAppDialog login;
    login.Prepare(TAppDialog::MakeOptions(dkInformation, QStringLiteral("Logowanie")));
    ShowAndSettle(login);
    EXPECT_THAT(Property(login, "WM_TRANSIENT_FOR"), Includes(QStringLiteral("not found")))
        << Property(login, "WM_TRANSIENT_FOR").toStdString();
    EXPECT_THAT(Property(login, "_NET_WM_WINDOW_TYPE"),
                Includes(QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL")));

    TfrmRealList main;
    ShowAndSettle(main);
    TAppWindows::SetMainWindow(&main);
    TfrmAppDialog later(&main);
    later.Prepare(TAppDialog::MakeOptions(dkInformation, QStringLiteral("Zapisano.")));
    ShowAndSettle(later);
    EXPECT_THAT(Property(later, "WM_TRANSIENT_FOR"), Includes(QString::number(main.winId(), 16)))
        << Property(later, "WM_TRANSIENT_FOR").toStdString();
}

// What a user sees of each kind of window at each scale: the frame on the screen, the
// content without scroll bars and no control lying over another or outside the window.
TEST_F(RealFrames, EachKindOfWindowShowsAllItsContentAtEveryScale)
{
    const auto checkWindow = [](QWidget &AWindow, const std::string &AWhat) {
        EXPECT_THAT(AWindow.screen()->availableGeometry(), Includes(AWindow.frameGeometry()))
            << AWhat;
        QScrollArea *main = TAppFormFit::MainLayout(&AWindow);
        ASSERT_NE(main, nullptr) << AWhat;
        EXPECT_FALSE(main->verticalScrollBar()->isVisible()) << AWhat;
        EXPECT_FALSE(main->horizontalScrollBar()->isVisible()) << AWhat;
        QList<QRect> placed;
        const QList<QWidget *> controls =
            main->widget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget *control : controls) {
            if (!control->isVisibleTo(&AWindow))
                continue;
            const QRect rect(control->mapTo(&AWindow, QPoint(0, 0)), control->size());
            EXPECT_THAT(AWindow.rect(), Includes(rect))
                << AWhat << " " << control->objectName().toStdString() << " "
                << control->metaObject()->className();
            for (const QRect &other : std::as_const(placed))
                EXPECT_FALSE(rect.intersects(other))
                    << AWhat << " " << control->metaObject()->className();
            placed.append(rect);
        }
    };
    for (const int scale : TAppScale::Scales) {
        TAppScale::SetScale(scale, false);
        const std::string at = std::to_string(scale) + " %";
        {
            TfrmAppDialog dialog;
            TAppDialogOptions options = TAppDialog::MakeOptions(
                dkError,
                QStringLiteral(
                    "Nie można połączyć się z bazą danych. Sprawdź, czy serwer jest uruchomiony i czy podano właściwą nazwę bazy."),
                QStringLiteral("Połączenie z bazą"));
            options.Buttons = {dbYes, dbNo, dbCancel};
            options.Captions[dbYes] = QStringLiteral("Spróbuj ponownie");
            options.Details = QStringLiteral("Połączenie odrzucone.");
            dialog.Prepare(options);
            ShowAndSettle(dialog);
            checkWindow(dialog, "dialog at " + at);
            auto *message = dialog.findChild<QScrollArea *>(QStringLiteral("scrMessage"));
            EXPECT_FALSE(message->verticalScrollBar()->isVisible()) << at;
            EXPECT_GE(dialog.ButtonControl(dbYes)->mapTo(&dialog, QPoint(0, 0)).y(),
                      message->mapTo(&dialog, QPoint(0, message->height())).y())
                << at;
            dialog.SetDetailsVisible(true);
            RunLoop(300);
            checkWindow(dialog, "dialog with details at " + at);
        }
        {
            TfrmRealFields fields;
            ShowAndSettle(fields);
            checkWindow(fields, "window of fields at " + at);
        }
        {
            TfrmRealList list;
            ShowAndSettle(list);
            checkWindow(list, "list window at " + at);
        }
    }
}

} // namespace

#include "uAppRealFrames_test.moc"
