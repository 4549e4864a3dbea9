/*
 * Supplies the pieces a list is put together from: the models over its rows and captions, the cell
 * painter, the row area, the header, the group-by panel and the footer. They share one
 * TAppGridView, which holds the columns, the row nodes and the window's handlers; they read its
 * state and ask it for changes. A model index carries the number of a node, through which painting
 * and navigation find out what kind of row they have. A dragged column travels as mime data
 * between header and panel, and the side that takes the drop moves or groups it.
 */
#include "uAppGridParts.h"

#include "uAppMouseWheel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>

namespace {

const QString DragMimeType = QStringLiteral("application/x-kolvarina-grid-column");

QColor FoundTextColor()
{
    // Translucent, so that it marks the text on a selected row and in either appearance.
    return QColor(255, 190, 0, 130);
}

// Only the horizontal part of the alignment is used; the text is always centred vertically and cut
// at its end with an ellipsis when the rectangle is too narrow.
void DrawElided(QPainter *APainter, const QRect &ARect, Qt::Alignment AAlignment,
                const QString &AText)
{
    const QString elided = APainter->fontMetrics().elidedText(AText, Qt::ElideRight, ARect.width());
    APainter->drawText(ARect, int((AAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter),
                       elided);
}

// Counts how many times the hint of an empty group-by panel was laid out, over all panels
// together. HintHeight raises it and HintLayouts reports it.
quint64 GHintLayouts = 0;

} // namespace

QString AppGridGroupByBoxText()
{
    return QStringLiteral("Przeciągnij tutaj nagłówek kolumny, aby pogrupować według niej");
}

// Models -----------------------------------------------------------------------------------

TAppGridModel::TAppGridModel(TAppGridView *AView)
    : QAbstractItemModel(AView)
    , FView(AView)
{}

// Rows are positions among the children of one parent, while the index stores the node number. If
// the top level holds nodes 0 and 3, row 1 yields an index with the internal id 3.
QModelIndex TAppGridModel::index(int ARow, int AColumn, const QModelIndex &AParent) const
{
    if (ARow < 0 || AColumn < 0 || AColumn >= FView->FColumns.size())
        return QModelIndex();
    const std::vector<int> *children = &FView->FRows.Top();
    if (AParent.isValid()) {
        // An index kept from before a rebuild may carry a node number that no longer exists, hence
        // the check against the number of nodes here and in the methods below.
        const auto node = AParent.internalId();
        if (node >= FView->FRows.Nodes().size())
            return QModelIndex();
        const TAppGridView::TNode &item = FView->FRows.Nodes()[node];
        if (item.Kind != TAppGridRowKind::Group)
            return QModelIndex();
        // The meaning of a node's Data depends on its kind: for a group it is a place among the
        // groups, for a data row the number of a record.
        children = &FView->FRows.Groups()[std::size_t(item.Data)].Children;
    }
    if (std::size_t(ARow) >= children->size())
        return QModelIndex();
    return createIndex(ARow, AColumn, quintptr((*children)[std::size_t(ARow)]));
}

QModelIndex TAppGridModel::parent(const QModelIndex &AChild) const
{
    if (!AChild.isValid() || AChild.internalId() >= FView->FRows.Nodes().size())
        return QModelIndex();
    const int parent = FView->FRows.Nodes()[AChild.internalId()].Parent;
    // A negative parent marks a row of the top level, whose parent in Qt's terms is the invalid
    // index.
    if (parent < 0)
        return QModelIndex();
    // Parents are always given in column 0, the one column under which rowCount reports children.
    return createIndex(FView->FRows.Nodes()[std::size_t(parent)].Row, 0, quintptr(parent));
}

int TAppGridModel::rowCount(const QModelIndex &AParent) const
{
    if (!AParent.isValid())
        return int(FView->FRows.Top().size());
    if (AParent.column() > 0 || AParent.internalId() >= FView->FRows.Nodes().size())
        return 0;
    const TAppGridView::TNode &item = FView->FRows.Nodes()[AParent.internalId()];
    if (item.Kind != TAppGridRowKind::Group)
        return 0;
    return int(FView->FRows.Groups()[std::size_t(item.Data)].Children.size());
}

int TAppGridModel::columnCount(const QModelIndex &) const
{
    return int(FView->FColumns.size());
}

bool TAppGridModel::hasChildren(const QModelIndex &AParent) const
{
    return rowCount(AParent) > 0;
}

QVariant TAppGridModel::data(const QModelIndex &AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.internalId() >= FView->FRows.Nodes().size())
        return QVariant();
    const auto node = AIndex.internalId();
    const TAppGridView::TNode &item = FView->FRows.Nodes()[node];
    // The two roles about the row itself are answered before the column is looked up, so they do
    // not depend on the column being found.
    if (ARole == KindRole)
        return int(item.Kind);
    if (ARole == NodeRole)
        return int(node);
    const TAppGridColumn *column = FView->ColumnAtLogical(AIndex.column());
    if (!column)
        return QVariant();
    switch (item.Kind) {
    case TAppGridRowKind::Data:
        // A record beyond the count is a row of a list that is being refilled: shown empty
        // until the list is rebuilt.
        if (item.Data >= FView->FRecordCount)
            return QVariant();
        // A check box column gives no text, since the delegate draws the box itself from the
        // column's values.
        if (ARole == Qt::DisplayRole)
            return column->EditKind() == TAppGridEditKind::CheckBox
                       ? QVariant()
                       : QVariant(column->CachedText(item.Data));
        if (ARole == Qt::TextAlignmentRole)
            return int(column->Alignment());
        // The window's handler is asked for two roles only: the hint it returns becomes the
        // tooltip, and a dimmed cell takes the colour of disabled text. A cell that is not dimmed
        // gets no colour, which leaves the choice to the view.
        if ((ARole == Qt::ForegroundRole || ARole == Qt::ToolTipRole) && FView->OnCellStyle) {
            QString hint;
            const bool dimmed = FView->IsCellDimmed(item.Data, column, &hint);
            if (ARole == Qt::ToolTipRole)
                return hint.isEmpty() ? QVariant() : QVariant(hint);
            if (dimmed)
                return FView->palette().color(QPalette::Disabled, QPalette::Text);
        }
        return QVariant();
    case TAppGridRowKind::Group:
        // The text of a group belongs to the whole row, so it is given once, in the column that
        // carries the tree.
        if (ARole == Qt::DisplayRole && AIndex.column() == FView->FSite->treePosition())
            return FView->GroupRowText(item.Data);
        return QVariant();
    case TAppGridRowKind::GroupFooter:
        if (ARole == Qt::DisplayRole)
            return FView->GroupFooterText(item.Data, column);
        if (ARole == Qt::TextAlignmentRole)
            return int(column->FooterAlignment());
        return QVariant();
    }
    return QVariant();
}

Qt::ItemFlags TAppGridModel::flags(const QModelIndex &AIndex) const
{
    if (!AIndex.isValid() || AIndex.internalId() >= FView->FRows.Nodes().size())
        return Qt::NoItemFlags;
    switch (FView->FRows.Nodes()[AIndex.internalId()].Kind) {
    case TAppGridRowKind::Data:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    case TAppGridRowKind::Group:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Being neither enabled nor selectable is also what moveCursor recognizes a footer row by.
    case TAppGridRowKind::GroupFooter:
        // Not a row one can focus: the keys and the wheel pass over it.
        return Qt::NoItemFlags;
    }
    return Qt::NoItemFlags;
}

// Builds the index straight from the node number without walking down from the top. The column is
// taken as given and is not checked against the number of columns.
QModelIndex TAppGridModel::IndexOfNode(int ANode, int AColumn) const
{
    if (ANode < 0 || std::size_t(ANode) >= FView->FRows.Nodes().size())
        return QModelIndex();
    return createIndex(FView->FRows.Nodes()[std::size_t(ANode)].Row, AColumn, quintptr(ANode));
}

TAppGridHeaderModel::TAppGridHeaderModel(TAppGridView *AView)
    : QAbstractItemModel(AView)
    , FView(AView)
{}

// This model has columns but no rows or cells; it exists to give the header its sections and
// captions.
QModelIndex TAppGridHeaderModel::index(int, int, const QModelIndex &) const
{
    return QModelIndex();
}

QModelIndex TAppGridHeaderModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int TAppGridHeaderModel::rowCount(const QModelIndex &) const
{
    return 0;
}

int TAppGridHeaderModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : int(FView->FColumns.size());
}

QVariant TAppGridHeaderModel::data(const QModelIndex &, int) const
{
    return QVariant();
}

QVariant TAppGridHeaderModel::headerData(int ASection, Qt::Orientation AOrientation,
                                         int ARole) const
{
    const TAppGridColumn *column = FView->ColumnAtLogical(ASection);
    if (AOrientation != Qt::Horizontal || !column)
        return QVariant();
    switch (ARole) {
    case Qt::DisplayRole:
        return column->Caption();
    case Qt::TextAlignmentRole:
        return int(column->HeaderAlignment());
    case Qt::ToolTipRole:
        return column->HeaderHint().isEmpty() ? QVariant() : QVariant(column->HeaderHint());
    default:
        return QVariant();
    }
}

void TAppGridHeaderModel::CaptionsChanged()
{
    // Without columns the last section would be -1, which is not a valid range to announce.
    if (!FView->FColumns.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, int(FView->FColumns.size()) - 1);
}

// Cells ------------------------------------------------------------------------------------

TAppGridDelegate::TAppGridDelegate(TAppGridView *AView)
    : QStyledItemDelegate(AView)
    , FView(AView)
{}

// Takes one of three ways: rows other than data and cells without a match go to the standard
// painting, check box cells get a box in the middle, and cells holding the searched text are
// painted here piece by piece so that the match can be marked beneath the text.
void TAppGridDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                             const QModelIndex &AIndex) const
{
    const TAppGridColumn *column = FView->ColumnAtLogical(AIndex.column());
    const int node = FView->NodeOfIndex(AIndex);
    if (!column || node < 0
        || FView->FRows.Nodes()[std::size_t(node)].Kind != TAppGridRowKind::Data) {
        QStyledItemDelegate::paint(APainter, AOption, AIndex);
        return;
    }
    QStyleOptionViewItem option = AOption;
    initStyleOption(&option, AIndex);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    if (column->EditKind() == TAppGridEditKind::CheckBox) {
        // With its text cleared the item draws its background, selection and focus, and the box is
        // then painted on top of them.
        option.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &option, APainter, widget);
        const int record = FView->FRows.Nodes()[std::size_t(node)].Data;
        // The count is checked first, so a row left over while the list is being refilled shows an
        // empty box and does not read past the values.
        const bool checked =
            record < FView->FRecordCount && column->FValues[std::size_t(record)].toBool();
        QStyleOptionButton box;
        box.palette = option.palette;
        const bool dimmed = FView->IsCellDimmed(record, column);
        box.state = (dimmed ? QStyle::State_None : (option.state & QStyle::State_Enabled))
                    | (checked ? QStyle::State_On : QStyle::State_Off);
        const int width = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, widget);
        const int height = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, widget);
        // Centres the indicator in the cell. In a cell 100 pixels wide starting at 0 the centre is
        // 49, so a box 16 wide starts at 41.
        box.rect = QRect(option.rect.center().x() - width / 2,
                         option.rect.center().y() - height / 2, width, height);
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, APainter, widget);
        return;
    }
    const QString needle = FView->FindText();
    const QString text = option.text;
    // An empty search text must be caught here, because indexOf finds an empty string at position
    // 0 and the cell would be treated as a match.
    const qsizetype found = needle.isEmpty() || !column->IsSearchable()
                                ? -1
                                : text.indexOf(needle, 0, Qt::CaseInsensitive);
    if (found < 0) {
        QStyledItemDelegate::paint(APainter, AOption, AIndex);
        return;
    }
    QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    // The inset Qt's common style uses for item text, so that the text does not shift sideways
    // when a search begins to match it.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    textRect.adjust(margin, 0, -margin, 0);
    option.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &option, APainter, widget);
    const QFontMetrics metrics(option.font);
    const QString elided = metrics.elidedText(text, Qt::ElideRight, textRect.width());
    const int width = metrics.horizontalAdvance(elided);
    int x = textRect.left();
    // QRect::right() is the last pixel inside, hence the 1. With the left edge at 10 and a width
    // of 100 it is 109, and a text 30 wide starts at 80.
    if (option.displayAlignment & Qt::AlignRight)
        x = textRect.right() + 1 - width;
    else if (option.displayAlignment & Qt::AlignHCenter)
        x = textRect.left() + (textRect.width() - width) / 2;
    // The mark covers what of the match is still shown when the text is cut short.
    const qsizetype shown =
        elided == text ? text.size() : std::max<qsizetype>(0, elided.size() - 1);
    // If "Kowalski" is cut to "Kowa…", 4 of its letters are still shown. Searching for "wal" finds
    // position 2, the length becomes the smaller of 3 and 2, and "wa" is marked. A match lying
    // wholly in the cut part gets no mark.
    if (found < shown) {
        const qsizetype length = std::min(needle.size(), shown - found);
        // Both edges are measured as widths of the text from its beginning, so they agree with the
        // text drawn as a whole below.
        const int left = x + metrics.horizontalAdvance(elided.left(found));
        const int right = x + metrics.horizontalAdvance(elided.left(found + length));
        APainter->fillRect(
            QRect(left, option.rect.top() + 1, right - left, option.rect.height() - 2),
            FoundTextColor());
    }
    APainter->save();
    APainter->setFont(option.font);
    APainter->setPen(option.palette.color(QPalette::Active, option.state & QStyle::State_Selected
                                                                ? QPalette::HighlightedText
                                                                : QPalette::Text));
    // Drawn after the mark, so the letters lie over the translucent colour.
    APainter->drawText(textRect,
                       int((option.displayAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter),
                       elided);
    APainter->restore();
}

// Dragging columns -------------------------------------------------------------------------

QMimeData *TAppGridDrag::Make(const TAppGridDrag &ADrag)
{
    auto *data = new QMimeData;
    // Three fields joined by colons: the address of the list, the identifier of the column and 1
    // or 0 for a drag begun in the panel. The address has a meaning within this process only.
    data->setData(DragMimeType, QByteArray::number(quintptr(ADrag.View)) + ':'
                                    + QByteArray::number(ADrag.ColumnId) + ':'
                                    + (ADrag.FromPanel ? "1" : "0"));
    return data;
}

// A false result may leave ADrag partly filled, so its fields count only when the result is true.
bool TAppGridDrag::Read(const QMimeData *AData, TAppGridDrag &ADrag)
{
    if (!AData || !AData->hasFormat(DragMimeType))
        return false;
    const QList<QByteArray> parts = AData->data(DragMimeType).split(':');
    // The exact number of fields is required before any of them is read by position.
    if (parts.size() != 3)
        return false;
    bool ok = false;
    ADrag.View = reinterpret_cast<TAppGridView *>(parts.at(0).toULongLong(&ok));
    if (!ok)
        return false;
    ADrag.ColumnId = parts.at(1).toInt(&ok);
    ADrag.FromPanel = parts.at(2) == "1";
    return ok;
}

namespace {

// The address from the drag is compared and never followed, so a column of another list is simply
// refused. The column is sought by its identifier, which does not depend on where it stands now.
// AFromPanel has a meaning only with a column returned.
TAppGridColumn *DraggedColumn(TAppGridView *AView, const QMimeData *AData, bool &AFromPanel)
{
    TAppGridDrag drag;
    if (!TAppGridDrag::Read(AData, drag) || drag.View != AView)
        return nullptr;
    AFromPanel = drag.FromPanel;
    const QList<TAppGridColumn *> columns = AView->ColumnsByCreation();
    for (TAppGridColumn *column : columns) {
        if (column->Id() == drag.ColumnId)
            return column;
    }
    return nullptr;
}

} // namespace

// The rows ---------------------------------------------------------------------------------

TAppGridSite::TAppGridSite(TAppGridView *AView)
    : QTreeView(AView)
    , FView(AView)
{
    // Lets the tree measure one row and use that height for all, so group and footer rows must be
    // as high as data rows.
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setFrameShape(QFrame::NoFrame);
    // Group rows draw their own expand marks in DrawGroupRow, with an indent that counts the top
    // level too.
    setRootIsDecorated(false);
    setAnimated(false);
    setSortingEnabled(false);
    setItemDelegate(new TAppGridDelegate(AView));
}

void TAppGridSite::keyboardSearch(const QString &ASearch)
{
    if (!FView->IncrementalSearch() || !model() || model()->rowCount() == 0)
        return;
    // Typing searches the column that holds the focus. A row focused by the program holds it
    // in the first column, often a hidden key no one can read: the search then runs in the
    // first column the user sees.
    const QModelIndex current = currentIndex();
    int column = current.isValid() ? current.column() : 0;
    // The focused cell is in a column the user can see, so the standard search fits as it is.
    if (!header()->isSectionHidden(column) && column < header()->count()) {
        QTreeView::keyboardSearch(ASearch);
        return;
    }
    column = -1;
    // Goes by the order on the screen, not by the logical numbers, so after columns were moved the
    // leftmost visible one is taken.
    for (int visual = 0; visual < header()->count() && column < 0; ++visual) {
        if (!header()->isSectionHidden(header()->logicalIndex(visual)))
            column = header()->logicalIndex(visual);
    }
    if (column < 0)
        return;
    if (current.isValid()) {
        // NoUpdate moves the focus to the other column without touching the selected row.
        selectionModel()->setCurrentIndex(current.siblingAtColumn(column),
                                          QItemSelectionModel::NoUpdate);
        QTreeView::keyboardSearch(ASearch);
        return;
    }
    // Without a focused row the search starts after the current one, so it starts on the
    // last row and goes round to the first; a search that finds nothing leaves no row focused.
    const QModelIndex last = model()->index(model()->rowCount() - 1, column);
    selectionModel()->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
    QTreeView::keyboardSearch(ASearch);
    // A match gets selected, so a last row that is still current but not selected means that
    // nothing was found. A match on the last row itself stays focused.
    if (currentIndex() == last && !selectionModel()->isSelected(last))
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

// A tree position of -1 means none was set, and then the first section on the screen counts. The
// result is in viewport coordinates, so it goes below zero when the list is scrolled to the right.
int TAppGridSite::FirstSectionX() const
{
    const int logical = treePosition() >= 0 ? treePosition() : header()->logicalIndex(0);
    return header()->sectionViewportPosition(logical);
}

// Chooses the painting by the kind of row; an index without a node is left to the standard
// painting.
void TAppGridSite::drawRow(QPainter *APainter, const QStyleOptionViewItem &AOption,
                           const QModelIndex &AIndex) const
{
    // The selection keeps its colours when the list loses the focus or the window is not
    // the active one, so the user still sees which row the window works on.
    QStyleOptionViewItem option = AOption;
    option.state |= QStyle::State_Active;
    const int node = FView->NodeOfIndex(AIndex);
    const TAppGridRowKind kind =
        node < 0 ? TAppGridRowKind::Data : FView->FRows.Nodes()[std::size_t(node)].Kind;
    if (kind == TAppGridRowKind::Group)
        DrawGroupRow(APainter, option, AIndex, node);
    else if (kind == TAppGridRowKind::GroupFooter)
        DrawFooterRow(APainter, option, AIndex, node);
    else
        QTreeView::drawRow(APainter, option, AIndex);
}

void TAppGridSite::DrawGroupRow(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                const QModelIndex &AIndex, int ANode) const
{
    const int group = FView->FRows.Nodes()[std::size_t(ANode)].Data;
    const int level = FView->FRows.Groups()[std::size_t(group)].Level;
    // The background spans the viewport and stays put, while the indent and the text start at the
    // first section and so follow horizontal scrolling.
    const QRect row(0, AOption.rect.y(), viewport()->width(), AOption.rect.height());
    const bool selected = selectionModel()->isSelected(AIndex);
    APainter->save();
    APainter->fillRect(row,
                       AOption.palette.brush(QPalette::Active, selected ? QPalette::Highlight
                                                                        : QPalette::AlternateBase));
    APainter->setPen(AOption.palette.color(QPalette::Active, QPalette::Mid));
    APainter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    const int x = FirstSectionX();
    // One step of indentation more than the level, which leaves room for the expand mark: with
    // steps of 20 pixels, level 0 starts its text after 20 and level 2 after 60.
    const int indent = indentation() * (level + 1);
    drawBranches(APainter, QRect(x, row.y(), indent, row.height()), AIndex);
    APainter->setPen(AOption.palette.color(QPalette::Active,
                                           selected ? QPalette::HighlightedText : QPalette::Text));
    const int left = x + indent + FView->ScaledWidth(4);
    // The width is held at 0 or more, because a deep level in a narrow list can push the left edge
    // past the right one.
    DrawElided(APainter, QRect(left, row.y(), std::max(0, row.right() - left), row.height()),
               Qt::AlignLeft, FView->GroupRowText(group));
    APainter->restore();
}

// Each sum is drawn under its own column, with positions and widths taken from the header, so
// moving, resizing and scrolling columns carry the sums along.
void TAppGridSite::DrawFooterRow(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                 const QModelIndex &, int ANode) const
{
    const int group = FView->FRows.Nodes()[std::size_t(ANode)].Data;
    const int level = FView->FRows.Groups()[std::size_t(group)].Level;
    const QRect row(0, AOption.rect.y(), viewport()->width(), AOption.rect.height());
    APainter->save();
    APainter->fillRect(row, AOption.palette.brush(QPalette::Active, QPalette::Button));
    APainter->setPen(AOption.palette.color(QPalette::Active, QPalette::Mid));
    APainter->drawLine(row.left(), row.top(), row.right(), row.top());
    APainter->setPen(AOption.palette.color(QPalette::Active, QPalette::ButtonText));
    const int margin = FView->ScaledWidth(4);
    for (int visual = 0; visual < header()->count(); ++visual) {
        const int logical = header()->logicalIndex(visual);
        const TAppGridColumn *column = FView->ColumnAtLogical(logical);
        if (!column || header()->isSectionHidden(logical))
            continue;
        QRect cell(header()->sectionViewportPosition(logical), row.y(),
                   header()->sectionSize(logical), row.height());
        // Moves only the left edge and keeps the right one, so text aligned to the right stays in
        // line with the cells above. With steps of 20 pixels, level 1 gives up 40.
        if (logical == treePosition())
            cell.setLeft(cell.left() + indentation() * (level + 1));
        DrawElided(APainter, cell.adjusted(margin, 0, -margin, 0), column->FooterAlignment(),
                   FView->GroupFooterText(group, column));
    }
    APainter->restore();
}

void TAppGridSite::paintEvent(QPaintEvent *AEvent)
{
    QTreeView::paintEvent(AEvent);
    // The hint is drawn over the empty area after the standard painting has finished with the
    // viewport.
    if (model() && model()->rowCount() > 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int margin = FView->ScaledWidth(6);
    painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
                     Qt::AlignHCenter | Qt::AlignTop, FView->EmptyText());
}

void TAppGridSite::mousePressEvent(QMouseEvent *AEvent)
{
    // Taken before the standard handling, which may change the selection or scroll the rows under
    // the pointer.
    FPressed = FView->HitTest(AEvent->position().toPoint());
    FAfterDoubleClick = false;
    const TAppWheelInputScope input(AEvent);
    QTreeView::mousePressEvent(AEvent);
}

void TAppGridSite::mouseReleaseEvent(QMouseEvent *AEvent)
{
    {
        const TAppWheelInputScope input(AEvent);
        QTreeView::mouseReleaseEvent(AEvent);
    }
    const bool afterDoubleClick = FAfterDoubleClick;
    FAfterDoubleClick = false;
    // The release that ends a double click is not a click of its own.
    if (afterDoubleClick || !FView->OnCellClick)
        return;
    const TAppGridHit hit = FView->HitTest(AEvent->position().toPoint());
    // A click counts only if press and release hit the same kind of row, record and column;
    // pressing on one cell and letting go on another reports nothing.
    if (!hit.OnRow || hit.Kind != FPressed.Kind || hit.Record != FPressed.Record
        || hit.Column != FPressed.Column)
        return;
    bool handled = false;
    // The handler's answer is not used here, as the standard handling of the release is already
    // done.
    FView->OnCellClick(FView, hit, AEvent->button(), AEvent->modifiers(), handled);
}

void TAppGridSite::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    // Qt sends press, release, double click and a second release. This mark makes the second
    // release skip the click handler, and the next press clears it.
    FAfterDoubleClick = true;
    if (FView->OnCellDblClick) {
        const TAppGridHit hit = FView->HitTest(AEvent->position().toPoint());
        if (hit.OnRow) {
            bool handled = false;
            FView->OnCellDblClick(FView, hit, AEvent->button(), AEvent->modifiers(), handled);
            // A handled double click does not reach the tree, so what the tree would do itself,
            // such as opening a group, does not happen.
            if (handled) {
                AEvent->accept();
                return;
            }
        }
    }
    QTreeView::mouseDoubleClickEvent(AEvent);
}

void TAppGridSite::keyPressEvent(QKeyEvent *AEvent)
{
    // The window's handler sees the key first, and a key it has handled changes neither the focus
    // nor the selection.
    if (FView->OnKeyDown) {
        bool handled = false;
        FView->OnKeyDown(FView, AEvent, handled);
        if (handled) {
            AEvent->accept();
            return;
        }
    }
    const TAppWheelInputScope input(AEvent);
    QTreeView::keyPressEvent(AEvent);
}

// Lets the tree choose the target and corrects it only when that is a footer row. The search goes
// on in the direction of the key, then turns back, and as a last resort keeps the current row.
QModelIndex TAppGridSite::moveCursor(CursorAction AAction, Qt::KeyboardModifiers AModifiers)
{
    QModelIndex index = QTreeView::moveCursor(AAction, AModifiers);
    const auto isFooter = [this](const QModelIndex &AIndex) {
        return AIndex.isValid() && !(model()->flags(AIndex) & Qt::ItemIsEnabled);
    };
    if (!isFooter(index))
        return index;
    const bool upwards = AAction == MoveUp || AAction == MovePageUp || AAction == MoveHome
                         || AAction == MovePrevious;
    QModelIndex step = index;
    // An invalid index does not count as a footer, so the loop also ends at either end of the
    // list.
    while (isFooter(step))
        step = upwards ? indexAbove(step) : indexBelow(step);
    if (step.isValid())
        return step;
    // For example, Down from the last data row meets the closing footer and finds nothing below
    // it; going back up lands on the data row again.
    step = index;
    while (isFooter(step))
        step = upwards ? indexBelow(step) : indexAbove(step);
    return step.isValid() ? step : currentIndex();
}

void TAppGridSite::resizeEvent(QResizeEvent *AEvent)
{
    // First the tree takes the new viewport size, then the columns are laid out to fit it.
    QTreeView::resizeEvent(AEvent);
    if (FView->ColumnAutoWidth())
        FView->LayoutColumns();
}

void TAppGridSite::scrollContentsBy(int ADx, int ADy)
{
    QTreeView::scrollContentsBy(ADx, ADy);
    // The footer is a separate widget that paints from the section positions, so it has to be told
    // when they shift. Vertical scrolling does not concern it.
    if (ADx != 0)
        FView->FFooter->update();
}

void TAppGridSite::currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious)
{
    QTreeView::currentChanged(ACurrent, APrevious);
    FView->CurrentChanged();
}

// The header -------------------------------------------------------------------------------

TAppGridHeader::TAppGridHeader(TAppGridView *AView)
    : QHeaderView(Qt::Horizontal, AView)
    , FView(AView)
{
    setSectionsClickable(true);
    // Columns are moved by dragging them as columns, so that one drag can end in the header
    // (a move) or in the group-by panel (grouping).
    setSectionsMovable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    setSortIndicatorShown(false);
    setMinimumSectionSize(8);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAcceptDrops(true);
}

// A border between two columns can be gripped from both sides. With a margin of 4 and a column
// from 100 to 149, positions 147 to 149 resize this column and 100 to 103 the nearest visible one
// to its left.
bool TAppGridHeader::IsOnHandle(const QPoint &APos) const
{
    const int logical = logicalIndexAt(APos.x());
    if (logical < 0)
        return false;
    const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    const int left = sectionViewportPosition(logical);
    const int right = left + sectionSize(logical);
    if (APos.x() > right - grip)
        return sectionResizeMode(logical) == QHeaderView::Interactive;
    if (APos.x() < left + grip) {
        // Hidden sections have no width on the screen, so the border belongs to the next visible
        // one. Left of the first visible column there is none, and the result is false.
        for (int visual = visualIndex(logical) - 1; visual >= 0; --visual) {
            const int previous = logicalIndex(visual);
            if (!isSectionHidden(previous))
                return sectionResizeMode(previous) == QHeaderView::Interactive;
        }
    }
    return false;
}

void TAppGridHeader::mousePressEvent(QMouseEvent *AEvent)
{
    // A press starts one of two things: resizing on a border, or a possible drag or click
    // elsewhere. Other buttons leave both marks off.
    FPressSection = -1;
    FUserResizing = false;
    if (AEvent->button() == Qt::LeftButton) {
        const QPoint pos = AEvent->position().toPoint();
        if (IsOnHandle(pos)) {
            FUserResizing = true;
        } else {
            FPressSection = logicalIndexAt(pos);
            FPressPos = pos;
        }
    }
    QHeaderView::mousePressEvent(AEvent);
}

void TAppGridHeader::mouseMoveEvent(QMouseEvent *AEvent)
{
    const QPoint pos = AEvent->position().toPoint();
    if (FPressSection >= 0 && (AEvent->buttons() & Qt::LeftButton)
        && (pos - FPressPos).manhattanLength() >= QApplication::startDragDistance()) {
        const int section = FPressSection;
        // Cleared before the column is checked, so one press starts at most one drag, and a column
        // that may not be dragged is not tried again at each move.
        FPressSection = -1;
        TAppGridColumn *column = FView->ColumnAtLogical(section);
        // Either permission is enough to begin, because the target is not known yet; the header
        // and the panel each check their own when the column is over them.
        if (column
            && ((FView->AllowColumnMoving() && column->AllowMoving())
                || (FView->AllowGrouping() && column->AllowGrouping()))) {
            // The header's own press ends here, without a click (which would sort).
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-1, -1),
                                mapToGlobal(QPointF(-1, -1)), Qt::LeftButton, Qt::NoButton,
                                AEvent->modifiers());
            QHeaderView::mouseReleaseEvent(&release);
            const QRect rect(sectionViewportPosition(section), 0, sectionSize(section), height());
            auto *drag = new QDrag(this);
            drag->setMimeData(TAppGridDrag::Make({FView, column->Id(), false}));
            drag->setPixmap(viewport()->grab(rect));
            drag->setHotSpot(FPressPos - rect.topLeft());
            // Runs its own event loop until the drop, which may already have moved or grouped the
            // column. The move event is then not passed on, as the header's press has ended.
            drag->exec(Qt::MoveAction);
            return;
        }
    }
    QHeaderView::mouseMoveEvent(AEvent);
}

void TAppGridHeader::mouseReleaseEvent(QMouseEvent *AEvent)
{
    FPressSection = -1;
    QHeaderView::mouseReleaseEvent(AEvent);
    // Cleared only after the standard handling, so resizing reported during the release still
    // counts as the user's.
    FUserResizing = false;
}

void TAppGridHeader::contextMenuEvent(QContextMenuEvent *AEvent)
{
    if (AEvent->reason() == QContextMenuEvent::Mouse && OnSectionMenu) {
        if (TAppGridColumn *column = FView->ColumnAtLogical(logicalIndexAt(AEvent->pos()))) {
            if (OnSectionMenu(FView, column, AEvent->globalPos())) {
                AEvent->accept();
                return;
            }
        }
    }
    // Not ours: the list's own context menu, if the window gave it one.
    AEvent->ignore();
}

// Gives the position on the screen before which the column would land, changing at the middle of
// each section. With sections 0 to 99 and 100 to 159, a drop at 40 gives 0, at 70 gives 1 and at
// 140 gives 2, the end.
int TAppGridHeader::DropIndexAt(int AX) const
{
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical))
            continue;
        if (AX < sectionViewportPosition(logical) + sectionSize(logical) / 2)
            return visual;
    }
    return count();
}

void TAppGridHeader::DropColumn(TAppGridColumn *AColumn, bool AFromPanel, int AX)
{
    if (!AColumn || AColumn->View() != FView)
        return;
    // Worked out before ungrouping, while the sections still stand as the user saw them when
    // letting go.
    int target = DropIndexAt(AX);
    if (AFromPanel)
        FView->Ungroup(AColumn);
    else if (!FView->AllowColumnMoving() || !AColumn->AllowMoving())
        return;
    // The column leaves its old place first, so positions behind it shift by one: a column at 1
    // dropped before position 3 ends up at 2.
    if (target > AColumn->Index())
        --target;
    FView->MoveColumn(AColumn, target);
}

void TAppGridHeader::dragEnterEvent(QDragEnterEvent *AEvent)
{
    bool fromPanel = false;
    // Any column of this list may enter; whether it may be dropped is decided at each move in
    // dragMoveEvent.
    if (DraggedColumn(FView, AEvent->mimeData(), fromPanel))
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

void TAppGridHeader::dragMoveEvent(QDragMoveEvent *AEvent)
{
    bool fromPanel = false;
    TAppGridColumn *column = DraggedColumn(FView, AEvent->mimeData(), fromPanel);
    // A column from the panel is welcome even where moving is off, since dropping it here also
    // removes its grouping.
    if (!column || (!fromPanel && (!FView->AllowColumnMoving() || !column->AllowMoving()))) {
        FDropMarkX = -1;
        viewport()->update();
        AEvent->ignore();
        return;
    }
    const int x = AEvent->position().toPoint().x();
    const int target = DropIndexAt(x);
    // Starts from the right end of the last section, less the scrolled part: a length of 500
    // scrolled by 120 puts the mark at 380. The loop replaces it with the left edge of the first
    // visible section at or after the target.
    FDropMarkX = length() - offset();
    for (int visual = target; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (!isSectionHidden(logical)) {
            FDropMarkX = sectionViewportPosition(logical);
            break;
        }
    }
    viewport()->update();
    AEvent->acceptProposedAction();
}

void TAppGridHeader::dragLeaveEvent(QDragLeaveEvent *)
{
    FDropMarkX = -1;
    viewport()->update();
}

void TAppGridHeader::dropEvent(QDropEvent *AEvent)
{
    FDropMarkX = -1;
    viewport()->update();
    bool fromPanel = false;
    TAppGridColumn *column = DraggedColumn(FView, AEvent->mimeData(), fromPanel);
    if (!column) {
        AEvent->ignore();
        return;
    }
    DropColumn(column, fromPanel, AEvent->position().toPoint().x());
    // Accepting makes the drag end with an action other than IgnoreAction, so the panel it may
    // have come from does not ungroup the column a second time.
    AEvent->acceptProposedAction();
}

void TAppGridHeader::paintEvent(QPaintEvent *AEvent)
{
    QHeaderView::paintEvent(AEvent);
    // A negative position means that no drag is over the header.
    if (FDropMarkX < 0)
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawLine(FDropMarkX, 0, FDropMarkX, height());
}

// The group-by panel -----------------------------------------------------------------------

TAppGridGroupPanel::TAppGridGroupPanel(TAppGridView *AView)
    : QWidget(AView)
    , FView(AView)
{
    setAcceptDrops(true);
    // Preferred rather than fixed in height: the hint of an empty panel wraps in a narrow list
    // and the panel grows to hold it; the list below takes any room left over.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

int TAppGridGroupPanel::Padding() const
{
    return FView->ScaledWidth(6);
}

// The height holds one line of chips: with a font 16 high and unscaled measures it is 16 + 8 + 2 *
// 6 = 36.
QSize TAppGridGroupPanel::sizeHint() const
{
    return QSize(FView->ScaledWidth(120),
                 fontMetrics().height() + FView->ScaledWidth(8) + 2 * Padding());
}

// No least width, so the panel does not keep a list from being made narrow.
QSize TAppGridGroupPanel::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

bool TAppGridGroupPanel::hasHeightForWidth() const
{
    return true;
}

// Chips stay on one line whatever the width; only the hint can ask for more. With a line of 36 and
// a font 16 high, a hint that wraps to 32 needs 36 - 16 + 32 = 52.
int TAppGridGroupPanel::heightForWidth(int AWidth) const
{
    const int line = sizeHint().height();
    if (!FView->GroupedColumns().isEmpty())
        return line;
    // At least 1, since in a very narrow panel the insets leave a width of zero or less.
    const int text = std::max(1, HintRect(QRect(0, 0, AWidth, line)).width());
    return std::max(line, line - fontMetrics().height() + HintHeight(text));
}

// Heights are remembered by width and hold for one font and one resolution, so a change of either
// empties them before they are used.
int TAppGridGroupPanel::HintHeight(int ATextWidth) const
{
    if (font() != FHintFont || logicalDpiY() != FHintDpi) {
        FHintFont = font();
        FHintDpi = logicalDpiY();
        FHintHeights.Clear();
    }
    return FHintHeights.Height(ATextWidth, [this, ATextWidth] {
        ++GHintLayouts;
        // The huge height leaves the wrapping bound by the width alone, so the true height of the
        // text comes back.
        return fontMetrics()
            .boundingRect(QRect(0, 0, ATextWidth, QWIDGETSIZE_MAX),
                          int(Qt::AlignLeft | Qt::TextWordWrap), AppGridGroupByBoxText())
            .height();
    });
}

quint64 TAppGridGroupPanel::HintLayouts()
{
    return GHintLayouts;
}

QRect TAppGridGroupPanel::HintRect(const QRect &APanel) const
{
    return APanel.adjusted(Padding() * 2, 0, -Padding(), 0);
}

// The one source of the chips' places for painting, clicks and drops, in the order of
// GroupedColumns. With unscaled measures a caption 40 wide makes a chip of 40 + 12 + 14 = 66
// starting at 6, and the next one starts at 80.
QList<QRect> TAppGridGroupPanel::ChipRects() const
{
    QList<QRect> rects;
    const QList<TAppGridColumn *> grouped = FView->GroupedColumns();
    int x = Padding();
    const int height = fontMetrics().height() + FView->ScaledWidth(8);
    for (const TAppGridColumn *column : grouped) {
        const int width = fontMetrics().horizontalAdvance(column->Caption())
                          + FView->ScaledWidth(12) + FView->ScaledWidth(14);
        rects.append(QRect(x, Padding(), width, height));
        x += width + FView->ScaledWidth(8);
    }
    return rects;
}

// Gives -1 for the gaps between chips and the space after them.
int TAppGridGroupPanel::ChipAt(const QPoint &APos) const
{
    const QList<QRect> rects = ChipRects();
    for (qsizetype i = 0; i < rects.size(); ++i) {
        if (rects.at(i).contains(APos))
            return int(i);
    }
    return -1;
}

void TAppGridGroupPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().brush(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().bottomLeft(), rect().bottomRight());
    const QList<TAppGridColumn *> grouped = FView->GroupedColumns();
    if (grouped.isEmpty()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        const QRect hint = HintRect(rect());
        const QString text = AppGridGroupByBoxText();
        const int flags = int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
        // Wrapped where the panel was given the height for it, else on one line, shortened.
        if (fontMetrics().boundingRect(hint, flags, text).height() <= hint.height())
            painter.drawText(hint, flags, text);
        else
            DrawElided(&painter, hint, Qt::AlignLeft, text);
    } else {
        const QList<QRect> rects = ChipRects();
        for (qsizetype i = 0; i < grouped.size(); ++i) {
            const QRect chip = rects.at(i);
            painter.setPen(palette().color(QPalette::Mid));
            painter.setBrush(palette().brush(QPalette::Button));
            // One pixel less on the right and at the bottom, because the outline is drawn just
            // outside the width and height given.
            painter.drawRoundedRect(chip.adjusted(0, 0, -1, -1), 3, 3);
            painter.setPen(palette().color(QPalette::ButtonText));
            const int arrow = FView->ScaledWidth(14);
            const int margin = FView->ScaledWidth(6);
            painter.drawText(chip.adjusted(margin, 0, -arrow, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             grouped.at(i)->Caption());
            QStyleOption option;
            option.initFrom(this);
            const int size = FView->ScaledWidth(8);
            // Places the arrow in the strip kept free at the right of the chip. For a chip whose
            // last pixel is 71, with unscaled measures, it starts at 71 - 14 + 3 - 3 = 57.
            option.rect = QRect(chip.right() - arrow + (arrow - size) / 2 - margin / 2,
                                chip.center().y() - size / 2, size, size);
            style()->drawPrimitive(grouped.at(i)->SortOrder() == TAppGridSortOrder::Descending
                                       ? QStyle::PE_IndicatorArrowDown
                                       : QStyle::PE_IndicatorArrowUp,
                                   &option, &painter, this);
        }
    }
    if (FDropMarkX >= 0) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawLine(FDropMarkX, Padding(), FDropMarkX, height() - Padding());
    }
}

void TAppGridGroupPanel::mousePressEvent(QMouseEvent *AEvent)
{
    // Only the left button picks a chip; -1 makes both the move and the release ignore this press.
    FPressChip = AEvent->button() == Qt::LeftButton ? ChipAt(AEvent->position().toPoint()) : -1;
    FPressPos = AEvent->position().toPoint();
}

void TAppGridGroupPanel::mouseMoveEvent(QMouseEvent *AEvent)
{
    // Movement shorter than the drag distance leaves the press as it is, so a slightly shaky click
    // still changes the sorting.
    if (FPressChip < 0 || !(AEvent->buttons() & Qt::LeftButton)
        || (AEvent->position().toPoint() - FPressPos).manhattanLength()
               < QApplication::startDragDistance())
        return;
    const QList<TAppGridColumn *> grouped = FView->GroupedColumns();
    const int chip = FPressChip;
    // From here on the press belongs to the drag, and the release after it is not taken for a
    // click.
    FPressChip = -1;
    // The groupings may have changed between the press and this move.
    if (chip >= grouped.size())
        return;
    // Guarded, because the event loop of the drag may delete the column. Its grouping is checked
    // again afterwards for the same reason: a drop may have removed it.
    QPointer<TAppGridColumn> column = grouped.at(chip);
    auto *drag = new QDrag(this);
    drag->setMimeData(TAppGridDrag::Make({FView, column->Id(), true}));
    const QRect rect = ChipRects().value(chip);
    drag->setPixmap(grab(rect));
    drag->setHotSpot(FPressPos - rect.topLeft());
    // A grouping dragged out of the panel and dropped anywhere else is removed.
    if (drag->exec(Qt::MoveAction) == Qt::IgnoreAction && column && column->GroupIndex() >= 0)
        FView->Ungroup(column);
}

void TAppGridGroupPanel::mouseReleaseEvent(QMouseEvent *AEvent)
{
    const int chip = FPressChip;
    FPressChip = -1;
    if (chip < 0 || ChipAt(AEvent->position().toPoint()) != chip)
        return;
    const QList<TAppGridColumn *> grouped = FView->GroupedColumns();
    if (chip >= grouped.size())
        return;
    TAppGridColumn *column = grouped.at(chip);
    // A click on a chip turns its order round: descending becomes ascending, and anything else
    // becomes descending.
    FView->SetSortOrder(column,
                        column->SortOrder() == TAppGridSortOrder::Descending
                            ? TAppGridSortOrder::Ascending
                            : TAppGridSortOrder::Descending,
                        true);
    update();
}

// A drop left of a chip's centre goes before that chip, and one beyond the last centre goes to the
// end.
int TAppGridGroupPanel::DropIndexAt(int AX) const
{
    const QList<QRect> rects = ChipRects();
    for (qsizetype i = 0; i < rects.size(); ++i) {
        if (AX < rects.at(i).center().x())
            return int(i);
    }
    return int(rects.size());
}

void TAppGridGroupPanel::DropColumn(TAppGridColumn *AColumn, int AX)
{
    if (!AColumn || AColumn->View() != FView)
        return;
    int index = DropIndexAt(AX);
    // A column already grouped only changes its place, so permission to group is not asked for. Of
    // three chips, the first dropped past the last gets 3, less 1 for its own place left empty,
    // which is 2.
    if (AColumn->GroupIndex() >= 0) {
        if (index > AColumn->GroupIndex())
            --index;
    } else if (!FView->AllowGrouping() || !AColumn->AllowGrouping()) {
        return;
    }
    FView->GroupBy(AColumn, index);
    update();
}

void TAppGridGroupPanel::dragEnterEvent(QDragEnterEvent *AEvent)
{
    // The enter event is a kind of move event in Qt, so the same rules and the same mark apply
    // from the first moment.
    dragMoveEvent(AEvent);
}

void TAppGridGroupPanel::dragMoveEvent(QDragMoveEvent *AEvent)
{
    bool fromPanel = false;
    TAppGridColumn *column = DraggedColumn(FView, AEvent->mimeData(), fromPanel);
    if (!column || (!fromPanel && (!FView->AllowGrouping() || !column->AllowGrouping()))) {
        FDropMarkX = -1;
        update();
        AEvent->ignore();
        return;
    }
    const QList<QRect> rects = ChipRects();
    const int index = DropIndexAt(AEvent->position().toPoint().x());
    // The mark stands in the gap before the chip it would push aside, after the last chip, or at
    // the left padding when there are no chips yet.
    FDropMarkX = index < rects.size()
                     ? rects.at(index).left() - FView->ScaledWidth(4)
                     : (rects.isEmpty() ? Padding() : rects.last().right() + FView->ScaledWidth(4));
    update();
    AEvent->acceptProposedAction();
}

void TAppGridGroupPanel::dragLeaveEvent(QDragLeaveEvent *)
{
    FDropMarkX = -1;
    update();
}

void TAppGridGroupPanel::dropEvent(QDropEvent *AEvent)
{
    FDropMarkX = -1;
    bool fromPanel = false;
    TAppGridColumn *column = DraggedColumn(FView, AEvent->mimeData(), fromPanel);
    if (!column) {
        AEvent->ignore();
        return;
    }
    DropColumn(column, AEvent->position().toPoint().x());
    // An accepted drop keeps mouseMoveEvent from treating a chip dragged within the panel as
    // thrown out and ungrouping it.
    AEvent->acceptProposedAction();
}

// The footer -------------------------------------------------------------------------------

TAppGridFooter::TAppGridFooter(TAppGridView *AView)
    : QWidget(AView)
    , FView(AView)
{
    // The height is fixed to the hint, one line of text, so spare room goes to the rows.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize TAppGridFooter::sizeHint() const
{
    return QSize(FView->ScaledWidth(120), fontMetrics().height() + FView->ScaledWidth(8));
}

QSize TAppGridFooter::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void TAppGridFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().brush(QPalette::Button));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().topLeft(), rect().topRight());
    painter.setPen(palette().color(QPalette::ButtonText));
    const QHeaderView *header = FView->Header();
    const QWidget *viewport = FView->Site()->viewport();
    // Section positions are relative to the viewport of the rows, while this widget paints in its
    // own coordinates. Both origins are mapped to the list they share, and the difference is added
    // to each cell: a viewport at 1 and a footer at 0 give 1.
    const int dx = viewport->mapTo(FView, QPoint(0, 0)).x() - mapTo(FView, QPoint(0, 0)).x();
    const int margin = FView->ScaledWidth(4);
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        const TAppGridColumn *column = FView->ColumnAtLogical(logical);
        if (!column || header->isSectionHidden(logical))
            continue;
        const QString text = FView->FooterText(column);
        // A column without a sum takes no further work.
        if (text.isEmpty())
            continue;
        const QRect cell(dx + header->sectionViewportPosition(logical), 0,
                         header->sectionSize(logical), height());
        DrawElided(&painter, cell.adjusted(margin, 0, -margin, 0), column->FooterAlignment(), text);
    }
}
