#pragma once

#include "QtPrinters.h"
#include "support/TestSupport.h"

#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uDateUtils.h>

#include <QColor>
#include <QDateTime>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>
#include <memory>
#include <support/FixedDesktop.h>

// The windows of the register on the offscreen screen: a settings store of the test, the
// light appearance, 100 % and a clock the test sets.
class RegisterWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Kolvarina przychodów"));
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        TAppTheme::SetMode(tmLight, false);
        TAppScale::SetScale(100, false);
        SetNow(QDateTime(QDate(2025, 6, 15), QTime(10, 0)));
    }
    void TearDown() override { TDateUtils::SetClockForTests({}); }

    void SetNow(const QDateTime &ANow)
    {
        FNow = ANow;
        TDateUtils::SetClockForTests([this] { return FNow; });
    }

    static QColor TextColorOf(const QWidget *AWidget)
    {
        return AWidget->palette().color(QPalette::WindowText);
    }

    TTestEnvironment FEnvironment;
    QDateTime FNow;
};
