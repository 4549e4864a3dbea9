/*
 * Places items from left to right at their preferred size and starts a new line when the next one
 * does not fit. Arrange both measures the height for a width and moves the items, so the height
 * reported to Qt matches the later placement. The minimum size covers just the widest and the
 * tallest item, which lets the window shrink far below the one-line preferred size.
 */
#include "uAppFlowLayout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

TAppFlowLayout::TAppFlowLayout(QWidget *AParent)
    : QLayout(AParent)
{}

// The layout owns its items, but deleting a widget's item leaves the widget to its parent.
TAppFlowLayout::~TAppFlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void TAppFlowLayout::addItem(QLayoutItem *AItem)
{
    FItems.append(AItem);
    invalidate();
}

int TAppFlowLayout::count() const
{
    return int(FItems.size());
}

QLayoutItem *TAppFlowLayout::itemAt(int AIndex) const
{
    return AIndex >= 0 && AIndex < FItems.size() ? FItems[AIndex] : nullptr;
}

// The caller takes over the item and must delete it.
QLayoutItem *TAppFlowLayout::takeAt(int AIndex)
{
    if (AIndex < 0 || AIndex >= FItems.size())
        return nullptr;
    QLayoutItem *item = FItems.takeAt(AIndex);
    invalidate();
    return item;
}

Qt::Orientations TAppFlowLayout::expandingDirections() const
{
    return {};
}

bool TAppFlowLayout::hasHeightForWidth() const
{
    return true;
}

int TAppFlowLayout::heightForWidth(int AWidth) const
{
    return Arrange(QRect(0, 0, AWidth, 0), false);
}

QSize TAppFlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : FItems)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

// Preferred: all items on one line.
QSize TAppFlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    int visible = 0;
    for (const QLayoutItem *item : FItems) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
        ++visible;
    }
    // Gaps lie only between visible items; the max keeps an empty layout from getting a negative
    // width.
    width += std::max(0, visible - 1) * HorizontalSpacing();
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(),
                 height + margins.top() + margins.bottom());
}

void TAppFlowLayout::setGeometry(const QRect &ARect)
{
    QLayout::setGeometry(ARect);
    Arrange(ARect, true);
}

int TAppFlowLayout::HorizontalSpacing() const
{
    if (spacing() >= 0)
        return spacing();
    const QWidget *parent = parentWidget();
    return parent
               ? parent->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, parent)
               : 6;
}

int TAppFlowLayout::VerticalSpacing() const
{
    if (spacing() >= 0)
        return spacing();
    const QWidget *parent = parentWidget();
    return parent ? parent->style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, parent)
                  : 6;
}

int TAppFlowLayout::Arrange(const QRect &ARect, bool AApply) const
{
    const QMargins margins = contentsMargins();
    const QRect area = ARect.marginsRemoved(margins);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : FItems) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // QRect::right() is the last pixel inside, hence the + 1. In a width of 250 with spacing
        // 6, items 100 wide start at 0 and 106; a third at 212 would end at 312, so it wraps. The
        // first item of a line never wraps, even when too wide.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + VerticalSpacing();
            lineHeight = 0;
        }
        if (AApply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + HorizontalSpacing();
        lineHeight = std::max(lineHeight, hint.height());
    }
    // The top margin is already in y. Two lines of 25 with spacing 6 and margins of 9 give 40 + 25
    // + 9 = 74.
    return y + lineHeight - ARect.y() + margins.bottom();
}
