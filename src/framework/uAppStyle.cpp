#include "uAppStyle.h"

#include "uAppScale.h"

#include <QStyleFactory>

namespace {

bool IsScaledMetric(QStyle::PixelMetric AMetric)
{
    switch (AMetric) {
    case QStyle::PM_IndicatorWidth:
    case QStyle::PM_IndicatorHeight:
    case QStyle::PM_ExclusiveIndicatorWidth:
    case QStyle::PM_ExclusiveIndicatorHeight:
    case QStyle::PM_ScrollBarExtent:
    case QStyle::PM_ScrollBarSliderMin:
    case QStyle::PM_SmallIconSize:
    case QStyle::PM_ButtonIconSize:
    case QStyle::PM_ToolBarIconSize:
    case QStyle::PM_ListViewIconSize:
    case QStyle::PM_TabBarIconSize:
    case QStyle::PM_LargeIconSize:
    case QStyle::PM_IconViewIconSize:
    case QStyle::PM_MessageBoxIconSize:
    case QStyle::PM_LayoutLeftMargin:
    case QStyle::PM_LayoutTopMargin:
    case QStyle::PM_LayoutRightMargin:
    case QStyle::PM_LayoutBottomMargin:
    case QStyle::PM_LayoutHorizontalSpacing:
    case QStyle::PM_LayoutVerticalSpacing:
    case QStyle::PM_MenuButtonIndicator:
    case QStyle::PM_ButtonMargin:
    case QStyle::PM_HeaderMargin:
    case QStyle::PM_TreeViewIndentation:
        return true;
    default:
        return false;
    }
}

} // namespace

TAppStyle::TAppStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    setObjectName(QStringLiteral("AppStyle"));
}

int TAppStyle::pixelMetric(PixelMetric AMetric, const QStyleOption *AOption,
                           const QWidget *AWidget) const
{
    const int value = QProxyStyle::pixelMetric(AMetric, AOption, AWidget);
    if (!IsScaledMetric(AMetric) || value <= 0)
        return value;
    return value * TAppScale::WidgetScale(AWidget) / 100;
}

int TAppStyle::layoutSpacing(QSizePolicy::ControlType AControl1, QSizePolicy::ControlType AControl2,
                             Qt::Orientation AOrientation, const QStyleOption *AOption,
                             const QWidget *AWidget) const
{
    const int value =
        QProxyStyle::layoutSpacing(AControl1, AControl2, AOrientation, AOption, AWidget);
    return value <= 0 ? value : value * TAppScale::WidgetScale(AWidget) / 100;
}
