/*
 * Adjusts a form's widgets before the fit measures it, and answers the fit's questions about
 * whether a form can stretch or be resized. The width and height rules take the form's own widgets
 * from FormWidgets and change their minimum sizes, so layouts can't squeeze captions, buttons,
 * wrapped text or grids below a usable size. WrapRows collects the box layouts, lets
 * IsWrappableRow judge each one and hands the accepted ones to ReplaceByFlow. The stretch queries
 * walk the child tree by class name, and MakeSizeable lifts a fixed size that IsSizeable reports.
 * Nothing is kept between calls; results live in the widgets and layouts themselves.
 */
#include "uAppFlowLayout.h"
#include "uAppFormFit.h"
#include "uAppFormHeader.h"
#include "uAppLayout.h"
#include "uAppScale.h"
#include "uAppWindows.h"

#include <QAbstractItemModel>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>
#include <QWidget>
#include <QWindow>

#include <array>

namespace {

// The kinds of control that take the room a window gives them: lists, trees, text areas,
// scrolled panes, previews and drawing views. A window that holds one keeps the height the
// user gives it; one without them is as high as its content.
constexpr std::array<const char *, 7> StretchableKinds = {
    "QAbstractItemView", "QPlainTextEdit", "QTextEdit",          "QScrollArea",
    "QGraphicsView",     "QMdiArea",       "QPrintPreviewWidget"};

int Percent()
{
    return TAppScale::Current();
}

// findChildren searches the whole object tree, which includes windows parented to this form, so
// each hit is kept only when FormOf names this very form. The form itself is never in the result,
// and a null form gives an empty list.
template <typename T> QList<T *> FormWidgets(QWidget *AForm)
{
    QList<T *> result;
    if (!AForm)
        return result;
    const QList<T *> all = AForm->findChildren<T *>();
    for (T *widget : all) {
        if (TAppWindows::FormOf(widget) == AForm)
            result.append(widget);
    }
    return result;
}

bool InLayout(const QWidget *AWidget)
{
    return TAppFormHeader::LayoutOf(AWidget) != nullptr;
}

// Climbs the meta-object chain, so a QTableView matches "QAbstractItemView" through its base
// class. Comparing names spares this code the headers of kinds it never uses otherwise.
bool InheritsKind(const QMetaObject *AMeta, const char *AKind)
{
    for (const QMetaObject *meta = AMeta; meta; meta = meta->superClass()) {
        if (qstricmp(meta->className(), AKind) == 0)
            return true;
    }
    return false;
}

// The exclusions must come before the kinds: "lcMain" is itself a QScrollArea and would otherwise
// make every form that has one count as stretchable.
bool IsOwnStretchable(const QWidget *AWidget)
{
    // The main layout holds the content; it is the window's own scroll area, not content
    // that stretches.
    if (AWidget->property("appNotStretchable").toBool()
        || AWidget->objectName() == QLatin1String("lcMain"))
        return false;
    for (const char *kind : StretchableKinds) {
        if (InheritsKind(AWidget->metaObject(), kind))
            return true;
    }
    return false;
}

bool IsHorizontal(const QBoxLayout *ALayout)
{
    return ALayout->direction() == QBoxLayout::LeftToRight
           || ALayout->direction() == QBoxLayout::RightToLeft;
}

// Appends a box before the boxes nested in it. Layouts of other kinds are searched but not
// appended, and an item holding a widget yields a null layout, which ends that branch. Layouts
// inside child widgets aren't reached from here; WrapRows starts a new walk for each widget.
void CollectBoxLayouts(QLayout *ALayout, QList<QBoxLayout *> &AOut)
{
    if (!ALayout)
        return;
    if (auto *box = qobject_cast<QBoxLayout *>(ALayout))
        AOut.append(box);
    for (int i = 0; i < ALayout->count(); ++i)
        CollectBoxLayouts(ALayout->itemAt(i)->layout(), AOut);
}

void ReplaceByFlow(QBoxLayout *ARow)
{
    // A group of the window's layout keeps its elements in order itself.
    if (TAppLayoutGroup *group = TAppLayoutGroup::OfLayout(ARow)) {
        group->SetWrapping(true);
        return;
    }
    auto *flow = new TAppFlowLayout;
    flow->setSpacing(ARow->spacing());
    flow->setContentsMargins(ARow->contentsMargins());
    // takeAt hands over ownership of the item, so the old row is empty when it is deleted and
    // takes none of its items with it.
    while (QLayoutItem *item = ARow->takeAt(0))
        flow->addItem(item);
    if (auto *parent = qobject_cast<QBoxLayout *>(ARow->parent())) {
        // Position and stretch have to be read while the row is still in its parent; the flow then
        // takes the same place. removeItem doesn't delete the row, hence the explicit delete.
        const int index = parent->indexOf(ARow);
        const int stretch = parent->stretch(index);
        parent->removeItem(ARow);
        parent->insertLayout(index, flow, stretch);
        delete ARow;
    } else if (auto *owner = qobject_cast<QWidget *>(ARow->parent())) {
        // A widget accepts a new layout only when it has none, so the old one must go first.
        delete ARow;
        owner->setLayout(flow);
    } else {
        delete flow;
    }
}

} // namespace

// Measures the caption as it is drawn, without mnemonic markers. Doubled ampersands are parked as
// \x01 while the single ones are removed: "Save && &Close" is measured as "Save & Close".
int TAppFormFit::CaptionWidth(const QString &AText, const QFont &AFont)
{
    QString text = AText;
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return QFontMetrics(AFont).horizontalAdvance(text);
}

void TAppFormFit::WidenCheckBoxes(QWidget *AForm)
{
    const int percent = Percent();
    const QList<QCheckBox *> boxes = FormWidgets<QCheckBox>(AForm);
    for (QCheckBox *box : boxes) {
        if (box->text().isEmpty() || !InLayout(box))
            continue;
        // The allowance beside the caption grows with the scale: at 150 percent it is 45, so a
        // caption 120 wide asks for 165.
        const int wanted = CaptionWidth(box->text(), box->font()) + percent * 30 / 100;
        if (box->minimumWidth() >= wanted)
            continue;
        box->setMinimumWidth(wanted);
        // A maximum below the new minimum is raised with it, so the two limits never contradict
        // each other.
        if (box->maximumWidth() < wanted)
            box->setMaximumWidth(wanted);
    }
}

// Zero means there is no minimum to enforce, and WidenButtons skips such a button.
int TAppFormFit::ButtonMinWidth(const QPushButton *AButton)
{
    if (!AButton || AButton->text().isEmpty() || qobject_cast<const QCommandLinkButton *>(AButton))
        return 0;
    // Qt's own measure of a button already holds its icon, its margins and the arrow of a
    // button with a menu.
    return AButton->sizeHint().width();
}

void TAppFormFit::WidenButtons(QWidget *AForm)
{
    const QList<QPushButton *> buttons = FormWidgets<QPushButton>(AForm);
    for (QPushButton *button : buttons) {
        const int wanted = ButtonMinWidth(button);
        if (wanted == 0 || !InLayout(button) || button->minimumWidth() >= wanted)
            continue;
        button->setMinimumWidth(wanted);
        if (button->maximumWidth() < wanted)
            button->setMaximumWidth(wanted);
    }
}

// A wrapping label can trade width for height, so without a minimum width it may end up narrow and
// very tall. At 100 percent the limits are 300 and 600: a label without a minimum whose hint is 40
// gets 300, a hint of 450 stays 450 and a hint of 900 is cut to 600. This rule can also lower a
// minimum: 700 becomes 600.
void TAppFormFit::SizeWrappingLabels(QWidget *AForm)
{
    const int percent = Percent();
    const int low = percent * 300 / 100;
    const int high = percent * 600 / 100;
    const QList<QLabel *> labels = FormWidgets<QLabel>(AForm);
    for (QLabel *label : labels) {
        if (!label->wordWrap() || !InLayout(label))
            continue;
        int width = label->minimumWidth() > 0 ? label->minimumWidth() : label->sizeHint().width();
        if (width < low / 6)
            width = low;
        width = std::min(width, high);
        if (label->minimumWidth() < width || label->minimumWidth() > high)
            label->setMinimumWidth(width);
    }
}

// Adds header, rows and both frame edges: a header of 24, three rows of 20 and a frame width of 1
// give 86. Views other than tables and trees, and null, give 0, which SetGridMinHeights takes as
// no rule.
int TAppFormFit::GridHeightForRows(QAbstractItemView *AGrid, int ARows)
{
    const int frame = AGrid ? 2 * AGrid->frameWidth() : 0;
    if (auto *table = qobject_cast<QTableView *>(AGrid)) {
        const int header = table->horizontalHeader()->isHidden()
                               ? 0
                               : table->horizontalHeader()->sizeHint().height();
        return header + ARows * table->verticalHeader()->defaultSectionSize() + frame;
    }
    if (auto *tree = qobject_cast<QTreeView *>(AGrid)) {
        const int header = tree->isHeaderHidden() ? 0 : tree->header()->sizeHint().height();
        const bool hasRows = tree->model() && tree->model()->rowCount() > 0;
        // An empty tree has no row to measure, so the font height stands in. The lower bound of 1
        // below guards against a hint that isn't positive.
        const int row = hasRows ? tree->sizeHintForRow(0) : tree->fontMetrics().height() + 6;
        return header + ARows * std::max(1, row) + frame;
    }
    return 0;
}

void TAppFormFit::SetGridMinHeights(QWidget *AForm)
{
    const QList<QAbstractItemView *> grids = FormWidgets<QAbstractItemView>(AForm);
    for (QAbstractItemView *grid : grids) {
        const int height = GridHeightForRows(grid, 3);
        if (height > 0 && grid->minimumHeight() < height)
            grid->setMinimumHeight(height);
    }
}

namespace {

// A control that keeps a row from wrapping: lists, text areas, scrolled panes, groups of the
// window's layout and labels that wrap their own text.
bool KeepsRowWhole(const QWidget *AWidget)
{
    // Spacers and nested layouts arrive here as null; a spacer doesn't stop a row from wrapping,
    // and IsWrappableRow tests for layouts itself.
    if (!AWidget)
        return false;
    const auto *label = qobject_cast<const QLabel *>(AWidget);
    return qobject_cast<const QAbstractItemView *>(AWidget)
           || qobject_cast<const QPlainTextEdit *>(AWidget)
           || qobject_cast<const QTextEdit *>(AWidget) || qobject_cast<const QScrollArea *>(AWidget)
           || qobject_cast<const TAppLayoutGroup *>(AWidget) || (label && label->wordWrap());
}

bool InHorizontalGroup(const QWidget *AWidget)
{
    for (const QWidget *widget = AWidget; widget; widget = widget->parentWidget()) {
        const auto *group = qobject_cast<const TAppLayoutGroup *>(widget);
        if (group && group->Direction() == ldHorizontal)
            return true;
    }
    return false;
}

} // namespace

// Only an outermost horizontal row of at least two simple elements may wrap. Groups of the
// window's layout are judged by their elements, so a nested group rules its parent out; plain box
// layouts are judged by their items.
bool TAppFormFit::IsWrappableRow(const QBoxLayout *ARow)
{
    if (!ARow || !IsHorizontal(ARow))
        return false;
    if (const TAppLayoutGroup *group = TAppLayoutGroup::OfLayout(ARow)) {
        if (group->Count() < 2 || group->HasHorizontalAncestor())
            return false;
        const QList<TAppLayoutElement *> elements = group->Elements();
        for (const TAppLayoutElement *element : elements) {
            const auto *item = qobject_cast<const TAppLayoutItem *>(element);
            if (!item || KeepsRowWhole(item->Control()))
                return false;
        }
        return true;
    }
    // A caption stays beside its control.
    if (ARow->count() < 2 || qobject_cast<const TAppLayoutItem *>(ARow->parentWidget()))
        return false;
    // Climbs through the enclosing layouts up to the widget that owns them, so a row inside a
    // column inside another row is refused too. From that widget on, InHorizontalGroup continues
    // the search.
    for (QObject *parent = ARow->parent(); qobject_cast<QLayout *>(parent);
         parent = parent->parent()) {
        const auto *box = qobject_cast<QBoxLayout *>(parent);
        if (box && IsHorizontal(box))
            return false;
    }
    if (InHorizontalGroup(ARow->parentWidget()))
        return false;
    for (int i = 0; i < ARow->count(); ++i) {
        QLayoutItem *item = ARow->itemAt(i);
        // Refusing nested layouts also protects WrapRows: a plain row that gets deleted can't
        // contain another row still waiting in its list.
        if (item->layout() || KeepsRowWhole(item->widget()))
            return false;
    }
    return true;
}

// All rows are collected before the first is replaced, because replacing changes the layouts being
// walked. The form's own layout is added separately, since FormWidgets leaves the form out.
void TAppFormFit::WrapRows(QWidget *AForm)
{
    if (!AForm)
        return;
    QList<QBoxLayout *> rows;
    CollectBoxLayouts(AForm->layout(), rows);
    const QList<QWidget *> widgets = FormWidgets<QWidget>(AForm);
    for (QWidget *widget : widgets)
        CollectBoxLayouts(widget->layout(), rows);
    for (QBoxLayout *row : std::as_const(rows)) {
        if (IsWrappableRow(row))
            ReplaceByFlow(row);
    }
}

// Searches depth first and stops at the first match. A control excluded by IsOwnStretchable still
// has its children searched, which is how content inside "lcMain" is found. isHidden is true only
// for children hidden in their own right, so the answer also holds before the window is shown.
bool TAppFormFit::IsStretchable(const QWidget *AControl)
{
    if (!AControl)
        return false;
    if (IsOwnStretchable(AControl))
        return true;
    const QObjectList children = AControl->children();
    for (const QObject *child : children) {
        const auto *widget = qobject_cast<const QWidget *>(child);
        if (widget && !widget->isWindow() && !widget->isHidden() && IsStretchable(widget))
            return true;
    }
    return false;
}

// Starts at the children, so the form's own class never counts.
bool TAppFormFit::HasStretchableContent(const QWidget *AForm)
{
    if (!AForm)
        return false;
    const QObjectList children = AForm->children();
    for (const QObject *child : children) {
        const auto *widget = qobject_cast<const QWidget *>(child);
        if (widget && !widget->isWindow() && !widget->isHidden() && IsStretchable(widget))
            return true;
    }
    return false;
}

// Equal limits mean fixed only when both width and height agree; a form fixed in one direction
// still counts as sizeable.
bool TAppFormFit::IsSizeable(const QWidget *AForm)
{
    if (!AForm)
        return false;
    if (AForm->layout() && AForm->layout()->sizeConstraint() == QLayout::SetFixedSize)
        return false;
    return AForm->minimumSize() != AForm->maximumSize();
}

void TAppFormFit::MakeSizeable(QWidget *AForm)
{
    if (!TAppWindows::IsRealWindow(AForm) || (AForm->windowFlags() & Qt::FramelessWindowHint))
        return;
    if (!IsSizeable(AForm)) {
        // The constraint goes before the limits are cleared, because a layout with SetFixedSize
        // would fix the size again at its next activation.
        if (AForm->layout() && AForm->layout()->sizeConstraint() == QLayout::SetFixedSize)
            AForm->layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        AForm->setMinimumSize(0, 0);
        AForm->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    // Windows whose frame buttons the program chose itself get the maximise button too;
    // the others keep the window manager's own frame, which can already be maximised.
    const Qt::WindowFlags flags = AForm->windowFlags();
    if (!(flags & Qt::CustomizeWindowHint) || AForm->windowType() == Qt::Tool)
        return;
    const Qt::WindowFlags wanted = flags | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint;
    if (wanted == flags)
        return;
    // setWindowFlags would hide a visible window; overrideWindowFlags only changes the stored
    // flags. An existing native window must therefore be told separately, while one not yet
    // created has no handle here.
    AForm->overrideWindowFlags(wanted);
    if (QWindow *window = AForm->windowHandle())
        window->setFlags(wanted);
}

// Matches the exact class name, so a subclass with its own meta-object isn't recognised.
bool TAppFormFit::IsAppDialog(const QWidget *AForm)
{
    return AForm && qstrcmp(AForm->metaObject()->className(), "TfrmAppDialog") == 0;
}
