/*
 * Measures whether the texts of a window or a list fit where they are drawn, and reads back what
 * tooltips and labels show. CutTexts compares a label's place with its parents and its text with
 * its own size; CutGridTexts asks the style for a caption's room and compares cell texts with
 * their column. The variants that run events repeat these checks until nothing is cut or the
 * rounds are used up, because a layout may settle only after the change that caused it.
 */
#include "WindowTexts.h"

#include <framework/uAppCodeForm.h>
#include <framework/uAppGrid.h>
#include <framework/uAppWindows.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

namespace {

QString Rendered(const QString &AText, Qt::TextFormat AFormat)
{
    // AutoText is decided by the same guess that QLabel makes. "<b>Pilne</b>" comes back as
    // "Pilne" when taken for rich text, and with its tags when the format is plain.
    const bool rich =
        AFormat == Qt::RichText || (AFormat == Qt::AutoText && Qt::mightBeRichText(AText));
    return rich ? QTextDocumentFragment::fromHtml(AText).toPlainText() : AText;
}

int WidestLine(const QLabel *ALabel)
{
    int widest = 0;
    // Measured whole, a text with line breaks would count as one long line, so each line is
    // measured by itself and the widest decides.
    const QStringList lines = ALabel->text().split(QLatin1Char('\n'));
    for (const QString &line : lines)
        widest = std::max(widest, ALabel->fontMetrics().horizontalAdvance(line));
    return widest;
}

// A window as large as the work area of its screen cannot grow: there its content scrolls,
// which shows a long text too.
bool MayScroll(const QAbstractScrollArea *AArea, const QWidget *AWindow, Qt::Orientation AWay)
{
    const QRect work = TAppWindows::ClientWorkAreaOf(AWindow);
    // Eight pixels of slack count as full size: on a work area 1920 wide, a window is at its limit
    // from 1912.
    const bool atLimit = AWay == Qt::Horizontal ? AWindow->width() >= work.width() - 8
                                                : AWindow->height() >= work.height() - 8;
    const QScrollBar *bar =
        AWay == Qt::Horizontal ? AArea->horizontalScrollBar() : AArea->verticalScrollBar();
    return atLimit && bar->isVisible() && bar->maximum() > 0;
}

// Whether the widget's parents up to the window let all of it be seen: each parent clips to
// its own rectangle, a scroll area to its viewport unless it may scroll there.
bool IsSeenWhole(const QWidget *AWidget, const QWidget *AWindow)
{
    // All rectangles are brought into the window's coordinates, so a label and a distant parent
    // can be compared directly.
    const QRect whole(AWidget->mapTo(AWindow, QPoint(0, 0)), AWidget->size());
    for (const QWidget *parent = AWidget->parentWidget(); parent; parent = parent->parentWidget()) {
        const QWidget *clip = parent;
        const auto *area = qobject_cast<const QAbstractScrollArea *>(parent);
        if (area)
            clip = area->viewport();
        const QRect room(clip->mapTo(AWindow, QPoint(0, 0)), clip->size());
        const bool widthSeen = room.left() <= whole.left() && whole.right() <= room.right();
        const bool heightSeen = room.top() <= whole.top() && whole.bottom() <= room.bottom();
        if (!widthSeen && !(area && MayScroll(area, AWindow, Qt::Horizontal)))
            return false;
        if (!heightSeen && !(area && MayScroll(area, AWindow, Qt::Vertical)))
            return false;
        // The window's own rectangle is compared before the walk ends. It must not go higher,
        // since mapTo() needs AWindow to be the clip widget itself or one of its ancestors.
        if (parent == AWindow)
            break;
    }
    return true;
}

} // namespace

QStringList CutTexts(const QWidget *AWindow, const QWidget *AMayCut)
{
    QStringList cut;
    const QList<QLabel *> labels = AWindow->findChildren<QLabel *>();
    for (const QLabel *label : labels) {
        // Visibility relative to the window leaves out labels on hidden pages, yet does not need
        // the window itself to be shown.
        if (!label->isVisibleTo(AWindow) || label->text().trimmed().isEmpty())
            continue;
        if (AMayCut && AMayCut->isAncestorOf(label)
            && qobject_cast<const TAppEllipsisLabel *>(label))
            continue;
        // A label without an object name is reported by the first 30 characters of its text.
        const QString name = label->objectName().isEmpty()
                                 ? QStringLiteral("\"%1\"").arg(label->text().left(30))
                                 : label->objectName();
        // A label wider than its window could not be seen whole either, so only the first of these
        // two reasons is given. The size check below is separate and may add a second entry for
        // the same label.
        if (label->width() > AWindow->width())
            cut << QStringLiteral("%1 is wider than its window").arg(name);
        else if (!IsSeenWhole(label, AWindow))
            cut << QStringLiteral("%1 is not seen whole").arg(name);
        const QRect room = label->contentsRect();
        if (!label->wordWrap() && WidestLine(label) > room.width())
            cut << QStringLiteral("%1 needs %2 px and has %3")
                       .arg(name)
                       .arg(WidestLine(label))
                       .arg(room.width());
        else if (label->wordWrap() && label->heightForWidth(label->width()) > label->height())
            cut << QStringLiteral("%1 needs %2 px of height and has %3")
                       .arg(name)
                       .arg(label->heightForWidth(label->width()))
                       .arg(label->height());
    }
    return cut;
}

QStringList CutTextsAfterEvents(const QWidget *AWindow, const QWidget *AMayCut)
{
    QStringList cut = CutTexts(AWindow, AMayCut);
    // At most 100 rounds of 20 ms, so a text that stays cut costs about two seconds or more, while
    // one that fits at once costs no round at all.
    for (int round = 0; round < 100 && !cut.isEmpty(); ++round) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        cut = CutTexts(AWindow, AMayCut);
    }
    return cut;
}

QStringList CutGridTexts(const TAppGridView *AGrid)
{
    QStringList cut;
    const QHeaderView *header = AGrid->Header();
    const QTreeView *site = AGrid->Site();
    QStyle *style = header->style();
    const QFontMetrics captions(header->font());
    const QFontMetrics cells(site->font());
    // The style's item views keep the focus margin plus one pixel free on either side of a text: a
    // margin of 2 gives 2 * (2 + 1) = 6.
    const int cellMargins =
        2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, site) + 1);
    const QList<TAppGridColumn *> columns = AGrid->ColumnsByCreation();
    // The position in creation order serves as the header's logical index, which stays the same
    // when columns are moved on screen.
    for (int logical = 0; logical < columns.size(); ++logical) {
        if (header->isSectionHidden(logical))
            continue;
        const TAppGridColumn *column = columns.at(logical);
        // Rebuilds the option with which the header would paint this section, so that the style
        // answers with the room really left for the caption.
        QStyleOptionHeader option;
        option.initFrom(header);
        option.state |= QStyle::State_Horizontal;
        option.orientation = Qt::Horizontal;
        option.section = logical;
        option.text = column->Caption();
        option.rect = QRect(0, 0, header->sectionSize(logical), header->height());
        // Only the sorted column gives up room for an arrow, so the same caption may fit until its
        // column is sorted. Ascending maps to SortDown, as in QHeaderView itself.
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == logical)
            option.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder
                                       ? QStyleOptionHeader::SortDown
                                       : QStyleOptionHeader::SortUp;
        const int room = style->subElementRect(QStyle::SE_HeaderLabel, &option, header).width();
        const int needed = captions.horizontalAdvance(column->Caption());
        if (needed > room)
            cut << QStringLiteral("caption \"%1\" needs %2 px and has %3")
                       .arg(column->Caption())
                       .arg(needed)
                       .arg(room);
        // Of a check box column only the caption is measured, not the cells.
        if (column->EditKind() == TAppGridEditKind::CheckBox)
            continue;
        for (int record = 0; record < AGrid->RecordCount(); ++record) {
            const QString text = AGrid->DisplayText(record, column);
            const int width = cells.horizontalAdvance(text) + cellMargins;
            // With margins of 6, a text of 90 px needs 96: a section of 96 passes, one of 95 is
            // reported.
            if (width > header->sectionSize(logical))
                cut << QStringLiteral("%1: \"%2\" needs %3 px and has %4")
                           .arg(column->Caption(), text)
                           .arg(width)
                           .arg(header->sectionSize(logical));
        }
    }
    return cut;
}

QStringList CutGridTextsAfterEvents(const TAppGridView *AGrid)
{
    QStringList cut = CutGridTexts(AGrid);
    for (int round = 0; round < 100 && !cut.isEmpty(); ++round) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        cut = CutGridTexts(AGrid);
    }
    return cut;
}

bool GridScrollsSideways(const TAppGridView *AGrid)
{
    const QTreeView *site = AGrid->Site();
    // Both must hold: columns that are too wide, and a scroll bar that lets the user reach them.
    return AGrid->Header()->length() > site->viewport()->width()
           && site->horizontalScrollBar()->isVisible();
}

QStringList MarkupLikeTexts()
{
    return {QStringLiteral("<img src=\"file:///etc/hostname\"> Błąd serwera"),
            QStringLiteral("<b>Pilne</b>: zaktualizuj program"),
            QStringLiteral("Nazwa &lt;b&gt;firmy&lt;/b&gt;"),
            QStringLiteral("Linia pierwsza\n<i>druga</i> & <a href=\"https://x.pl\">link</a>")};
}

QString ShownToolTip(QWidget *AWidget, QPoint APoint)
{
    QToolTip::hideText();
    // QPoint(0, 0) counts as null, so the widget's top left corner cannot be asked for; it gives
    // the centre.
    const QPoint point = APoint.isNull() ? AWidget->rect().center() : APoint;
    QHelpEvent event(QEvent::ToolTip, point, AWidget->mapToGlobal(point));
    // The event is delivered before sendEvent returns, so a tooltip that the widget shows in
    // answer is already among the top-level windows.
    QApplication::sendEvent(AWidget, &event);
    QString shown;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (const QWidget *window : windows) {
        const auto *tip = qobject_cast<const QLabel *>(window);
        // Qt's tooltip window is a private class, so it can be recognised only by its class name.
        if (tip && window->inherits("QTipLabel") && window->isVisible())
            shown = Rendered(tip->text(), tip->textFormat());
    }
    QToolTip::hideText();
    return shown;
}

QString ShownLabelText(const QLabel *ALabel)
{
    return Rendered(ALabel->text(), ALabel->textFormat());
}
