#pragma once

// The inner parts of TAppGridView: its models, the tree that shows the rows, the header,
// the group-by panel and the footer. Only the grid's own modules include this header.

#include "uAppGrid.h"
#include "uAppLayout.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWidget>

class QMimeData;

// The rows: group rows hold their data rows (and footers) as children; the node of a row is
// its internal id.
class TAppGridModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum TRole { KindRole = Qt::UserRole + 1, NodeRole };

    explicit TAppGridModel(TAppGridView *AView);

    QModelIndex index(int ARow, int AColumn, const QModelIndex &AParent) const override;
    QModelIndex parent(const QModelIndex &AChild) const override;
    int rowCount(const QModelIndex &AParent) const override;
    int columnCount(const QModelIndex &AParent) const override;
    bool hasChildren(const QModelIndex &AParent) const override;
    QVariant data(const QModelIndex &AIndex, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;

    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    QModelIndex IndexOfNode(int ANode, int AColumn = 0) const;

private:
    TAppGridView *FView = nullptr;
};

// The header's own model: only the columns, so that rebuilding the rows never resets the
// header (its order, widths and hidden sections).
class TAppGridHeaderModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit TAppGridHeaderModel(TAppGridView *AView);

    QModelIndex index(int ARow, int AColumn, const QModelIndex &AParent) const override;
    QModelIndex parent(const QModelIndex &AChild) const override;
    int rowCount(const QModelIndex &AParent) const override;
    int columnCount(const QModelIndex &AParent) const override;
    QVariant data(const QModelIndex &AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;

    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void CaptionsChanged();

private:
    TAppGridView *FView = nullptr;
};

// Cells: money and numbers aligned as the column says, tick boxes, and the searched text
// marked in every cell that contains it.
class TAppGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TAppGridDelegate(TAppGridView *AView);
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
               const QModelIndex &AIndex) const override;

private:
    TAppGridView *FView = nullptr;
};

// A column dragged from the header or the group-by panel.
struct TAppGridDrag
{
    TAppGridView *View = nullptr;
    int ColumnId = -1;
    bool FromPanel = false;

    static QMimeData *Make(const TAppGridDrag &ADrag);
    static bool Read(const QMimeData *AData, TAppGridDrag &ADrag);
};

class TAppGridSite : public QTreeView
{
    Q_OBJECT

public:
    explicit TAppGridSite(TAppGridView *AView);

    void keyboardSearch(const QString &ASearch) override;

protected:
    void drawRow(QPainter *APainter, const QStyleOptionViewItem &AOption,
                 const QModelIndex &AIndex) const override;
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    QModelIndex moveCursor(CursorAction AAction, Qt::KeyboardModifiers AModifiers) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void scrollContentsBy(int ADx, int ADy) override;
    void currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious) override;

private:
    void DrawGroupRow(QPainter *APainter, const QStyleOptionViewItem &AOption,
                      const QModelIndex &AIndex, int ANode) const;
    void DrawFooterRow(QPainter *APainter, const QStyleOptionViewItem &AOption,
                       const QModelIndex &AIndex, int ANode) const;
    int FirstSectionX() const;

    TAppGridView *FView = nullptr;
    TAppGridHit FPressed;
    bool FAfterDoubleClick = false;
};

class TAppGridHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit TAppGridHeader(TAppGridView *AView);

    // A column dropped on the header at AX (viewport coordinates): a column of the header is
    // moved there, a column from the group-by panel is ungrouped and put there.
    void DropColumn(TAppGridColumn *AColumn, bool AFromPanel, int AX);
    // The position a column dropped at AX takes among all columns.
    int DropIndexAt(int AX) const;
    bool IsUserResizing() const { return FUserResizing; }

    // Right click on a section; set by the header menu. True when it showed a menu.
    std::function<bool(TAppGridView *AView, TAppGridColumn *AColumn, const QPoint &AGlobalPos)>
        OnSectionMenu;

protected:
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void contextMenuEvent(QContextMenuEvent *AEvent) override;
    void dragEnterEvent(QDragEnterEvent *AEvent) override;
    void dragMoveEvent(QDragMoveEvent *AEvent) override;
    void dragLeaveEvent(QDragLeaveEvent *AEvent) override;
    void dropEvent(QDropEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;

private:
    bool IsOnHandle(const QPoint &APos) const;

    TAppGridView *FView = nullptr;
    int FPressSection = -1;
    QPoint FPressPos;
    bool FUserResizing = false;
    int FDropMarkX = -1;
};

class TAppGridGroupPanel : public QWidget
{
    Q_OBJECT

public:
    explicit TAppGridGroupPanel(TAppGridView *AView);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int AWidth) const override;
    // A column dropped on the panel at AX: the list is grouped by it at that place.
    void DropColumn(TAppGridColumn *AColumn, int AX);
    int DropIndexAt(int AX) const;
    QList<QRect> ChipRects() const;
    // How many times a panel laid its hint out for a height.
    static quint64 HintLayouts();

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void dragEnterEvent(QDragEnterEvent *AEvent) override;
    void dragMoveEvent(QDragMoveEvent *AEvent) override;
    void dragLeaveEvent(QDragLeaveEvent *AEvent) override;
    void dropEvent(QDropEvent *AEvent) override;

private:
    int ChipAt(const QPoint &APos) const;
    int Padding() const;
    QRect HintRect(const QRect &APanel) const;
    int HintHeight(int ATextWidth) const;

    TAppGridView *FView = nullptr;
    // The heights of the wrapped hint for the widths asked for, in the font they were found
    // with: a layout asks again and again.
    mutable QFont FHintFont;
    mutable int FHintDpi = 0;
    mutable TAppHeightsForWidths FHintHeights;
    int FPressChip = -1;
    QPoint FPressPos;
    int FDropMarkX = -1;
};

class TAppGridFooter : public QWidget
{
    Q_OBJECT

public:
    explicit TAppGridFooter(TAppGridView *AView);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    TAppGridView *FView = nullptr;
};

// The group-by panel's text when the list is not grouped.
QString AppGridGroupByBoxText();
