#include "uAppStyle.h"

#include "uAppScale.h"

#include <QGroupBox>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>
#include <QtWidgets/qdrawutil.h>

#include <uAppGroupBoxPixels.h>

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

// Fusion frames a group box with an image of its own, made here once from its pixels, decoded
// from Qt's picture of it when the program was built.
const QPixmap &GroupBoxFrame()
{
    static const QPixmap frame = QPixmap::fromImage(GroupBoxPixels::Image());
    return frame;
}

// Fusion's distance between a group box's title row and the top of its frame.
constexpr int GroupBoxTopMargin = 3;

// Qt smooths an image drawn over more rows than about a hundred on threads it starts for that;
// a box's sides are drawn in slices of fewer rows, through a clip, so every pixel is sampled
// as in one drawing.
constexpr int SideSlice = 64;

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

// The frame is drawn where and as Fusion draws it, from Fusion's image, without the cost Fusion
// pays for a box the size of a window: Fusion smooths the whole image over the box, on threads
// started for it. The middle of the image is one even tint, so it is stretched unsmoothed, which
// gives the very same pixels; the edges are smoothed as Fusion smooths them.
void TAppStyle::drawPrimitive(PrimitiveElement AElement, const QStyleOption *AOption,
                              QPainter *APainter, const QWidget *AWidget) const
{
    if (AElement != PE_FrameGroupBox || !AOption || !APainter || GroupBoxFrame().isNull()) {
        QProxyStyle::drawPrimitive(AElement, AOption, APainter, AWidget);
        return;
    }
    int top = GroupBoxTopMargin;
    const auto *box = qobject_cast<const QGroupBox *>(AWidget);
    if (!box || box->isCheckable() || !box->title().isEmpty())
        top += qMax(baseStyle()->pixelMetric(PM_ExclusiveIndicatorHeight),
                    AOption->fontMetrics.height());
    const QPixmap &image = GroupBoxFrame();
    const QRect frame = AOption->rect.adjusted(0, top, 0, 0);
    const int edge = 6;
    const QMargins margins(edge, edge, edge, edge);
    const QRect middle = frame.marginsRemoved(margins);
    if (!middle.isValid()) {
        qDrawBorderPixmap(APainter, frame, margins, image);
        return;
    }
    // The border in four strips, each through qDrawBorderPixmap itself, so that every corner and
    // edge is drawn as in one drawing of the whole frame; then the middle.
    const int w = image.width();
    const int h = image.height();
    const QTileRules stretch;
    qDrawBorderPixmap(APainter, QRect(frame.left(), frame.top(), frame.width(), edge),
                      QMargins(edge, edge, edge, 0), image, QRect(0, 0, w, edge),
                      QMargins(edge, edge, edge, 0), stretch);
    qDrawBorderPixmap(APainter, QRect(frame.left(), middle.bottom() + 1, frame.width(), edge),
                      QMargins(edge, 0, edge, edge), image, QRect(0, h - edge, w, edge),
                      QMargins(edge, 0, edge, edge), stretch);
    for (int y = middle.top(); y <= middle.bottom(); y += SideSlice) {
        APainter->save();
        APainter->setClipRect(QRect(frame.left(), y, frame.width(), SideSlice), Qt::IntersectClip);
        qDrawBorderPixmap(APainter, QRect(frame.left(), middle.top(), edge, middle.height()),
                          QMargins(edge, 0, 0, 0), image, QRect(0, edge, edge, h - 2 * edge),
                          QMargins(edge, 0, 0, 0), stretch);
        qDrawBorderPixmap(APainter, QRect(middle.right() + 1, middle.top(), edge, middle.height()),
                          QMargins(0, 0, edge, 0), image, QRect(w - edge, edge, edge, h - 2 * edge),
                          QMargins(0, 0, edge, 0), stretch);
        APainter->restore();
    }
    APainter->save();
    APainter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    APainter->drawPixmap(middle, image, QRect(edge, edge, w - 2 * edge, h - 2 * edge));
    APainter->restore();
}
