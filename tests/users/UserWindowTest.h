#pragma once

#include "UserTestSupport.h"

#include <framework/uAppCodeForm.h>
#include <framework/uAppGrid.h>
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

class TLightDesktop : public ISystemAppearance
{
public:
    bool IsDark() const override { return false; }
};

// The administration windows on the offscreen screen against a real database: the light
// appearance at 100 %, two functions in the catalogue and the administrator "admin" logged in.
class UserWindowTest : public TUserDatabaseTest
{
protected:
    void SetUp() override
    {
        TUserDatabaseTest::SetUp();
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Kolvarina przychodów"));
        TAppTheme::SetSystemAppearance(std::make_unique<TLightDesktop>());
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
    // A click on the header of a column of the list, as the user sorts it. The header's
    // sections and the model's columns are the columns in creation order.
    static void ClickHeader(TAppGridView *AView, int AColumnByCreation)
    {
        QHeaderView *header = AView->Header();
        const int x = header->sectionViewportPosition(AColumnByCreation)
                      + header->sectionSize(AColumnByCreation) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(x, header->height() / 2));
    }
    // The centre of a cell of the row that shows the record.
    static QPoint CellCenter(TAppGridView *AView, int ARecord, int AColumnByCreation)
    {
        QTreeView *site = AView->Site();
        const QModelIndex index =
            site->model()->index(AView->ViewRowOfRecord(ARecord), AColumnByCreation);
        return site->visualRect(index).center();
    }
    static void ClickCell(TAppGridView *AView, int ARecord, int AColumnByCreation)
    {
        QTest::mouseClick(AView->Site()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          CellCenter(AView, ARecord, AColumnByCreation));
    }
    static void DoubleClickCell(TAppGridView *AView, int ARecord, int AColumnByCreation)
    {
        const QPoint point = CellCenter(AView, ARecord, AColumnByCreation);
        QTest::mouseClick(AView->Site()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseDClick(AView->Site()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    }

    TUser FAdmin;
};
