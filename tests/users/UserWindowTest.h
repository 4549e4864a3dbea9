#pragma once

#include "UserTestSupport.h"

#include <framework/uAppCodeForm.h>
#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppGridParts.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <memory>
#include <support/FixedDesktop.h>

// The administration windows on the offscreen screen against a real database: the light
// appearance at 100 %, two functions in the catalogue and the administrator "admin" logged in.
class UserWindowTest : public TUserDatabaseTest
{
protected:
    void SetUp() override
    {
        TUserDatabaseTest::SetUp();
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Kolvarina przychodów"));
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        TAppTheme::SetMode(tmLight, false);
        TAppScale::SetScale(100, false);
        ClearAppFunctionsForTests();
        RegisterAppFunction(QStringLiteral("REVENUE_REGISTER"),
                            QStringLiteral("Kolvarina sprzedaży"), QStringLiteral("Ewidencja"),
                            {upView, upAdd, upEdit, upDelete, upPrint});
        RegisterAppFunction(QStringLiteral("RAPORT"), QStringLiteral("Raport roczny"),
                            QStringLiteral("Wydruki"), {upView, upPrint});
        FAdmin = AddUser(QStringLiteral("admin"), true);
    }
    void TearDown() override
    {
        ClearAppFunctionsForTests();
        TUserDatabaseTest::TearDown();
    }

    // The catalogue under the names the program gives it: long texts for the lists to show.
    static void UseTheProgramsCatalogue()
    {
        ClearAppFunctionsForTests();
        RegisterAppFunction(QStringLiteral("REVENUE_REGISTER"),
                            QStringLiteral("Kolvarina sprzedaży (działalność nierejestrowana)"),
                            QStringLiteral("Kolvarina przychodów"),
                            {upView, upAdd, upEdit, upDelete, upPrint});
        RegisterAppFunction(QStringLiteral("RAPORT"), QStringLiteral("Raport roczny"),
                            QStringLiteral("Wydruki"), {upView, upPrint});
    }
    static QColor TextColorOf(const QWidget *AWidget)
    {
        return AWidget->palette().color(QPalette::WindowText);
    }
    // The admin loses his rights from another computer while a window stays open.
    void DemoteAdminElsewhere()
    {
        AddUser(QStringLiteral("szef"), true);
        TUser admin = FAdmin;
        admin.IsAdmin = false;
        FUsers->Save(admin);
    }
    static void Click(QWidget *AWidget) { QTest::mouseClick(AWidget, Qt::LeftButton); }
    // Typing, Polish letters included (QTest::keyClicks knows only ASCII).
    static void Type(QWidget *AWidget, const QString &AText)
    {
        for (const QChar ch : AText) {
            if (ch.unicode() < 0x80)
                QTest::keyClick(AWidget, char(ch.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, AWidget, Qt::Key_unknown, QString(ch),
                                    Qt::NoModifier);
        }
    }
    // Sorts a list by a column as a click on its header does (twice for descending).
    static void SortBy(TAppGridView *AView, int AColumnByCreation, bool ADescending = false)
    {
        TAppGridColumn *column = AView->ColumnsByCreation().at(AColumnByCreation);
        AView->SortByClick(column, Qt::NoModifier);
        if (ADescending)
            AView->SortByClick(column, Qt::NoModifier);
    }
    // The centre of a cell of the row that shows the record.
    static QPoint CellCenter(TAppGridView *AView, int ARecord, int AColumnByCreation)
    {
        QTreeView *site = AView->Site();
        const QModelIndex index =
            site->model()->index(AView->ViewRowOfRecord(ARecord), AColumnByCreation);
        return site->visualRect(index).center();
    }
    // A click on a cell; the list tells the window of the new row once the input stops.
    static void ClickCell(TAppGridView *AView, int ARecord, int AColumnByCreation)
    {
        QTest::mouseClick(AView->Site()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          CellCenter(AView, ARecord, AColumnByCreation));
        WaitForFocusEvents(AView);
    }
    static void WaitForFocusEvents(TAppGridView *AView)
    {
        EXPECT_TRUE(QTest::qWaitFor([AView] { return !AView->FocusRelayOwner(); }, TestPatienceMs));
    }
    // A whole line of the log, level included ("[INFORMACJA] ...").
    bool HasLogLine(const QString &ALine) const
    {
        const QStringList lines = FDb.LogText().split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            if (line.trimmed().endsWith(QLatin1Char(' ') + ALine))
                return true;
        }
        return false;
    }
    static void DoubleClickCell(TAppGridView *AView, int ARecord, int AColumnByCreation)
    {
        const QPoint point = CellCenter(AView, ARecord, AColumnByCreation);
        QTest::mouseClick(AView->Site()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseDClick(AView->Site()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        WaitForFocusEvents(AView);
    }

    TUser FAdmin;
};
