/*
 * Builds form layouts from nested rows, columns and tab sets whose leaves are controls with an
 * optional caption. A group keeps an ordered list, FElements, and its Qt layout or tabs follow
 * from it: Insert, Remove and the alignment setters change the list or an element, then Arrange
 * refills the box and UpdateStretch hands out the spare room. Event filters work the other way:
 * hiding a control hides its item, and the item's change makes the group recompute stretches and
 * caption widths. FArranging keeps the group's own layout changes from being read as requests from
 * outside.
 */
#include "uAppLayout.h"

#include "uAppFlowLayout.h"
#include "uAppScale.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGroupBox>
#include <QTabWidget>

#include <algorithm>
#include <utility>

namespace {

// Design sizes at 100 %.
constexpr int FrameMargin = 8;
constexpr int PageMargin = 8;
constexpr int CaptionSpacing = 6;

int ScaleOf(const QWidget *AWidget)
{
    return TAppScale::WidgetScale(AWidget);
}

// No flag is what makes a client element fill its cell: Qt keeps an aligned widget at its size
// hint and stretches an unaligned one across the cell. VerticalFlag works the same way for rows.
Qt::Alignment HorizontalFlag(TAppAlignHorz AAlign)
{
    switch (AAlign) {
    case ahLeft:
        return Qt::AlignLeft;
    case ahCenter:
        return Qt::AlignHCenter;
    case ahRight:
        return Qt::AlignRight;
    case ahClient:
        break;
    }
    return {};
}

Qt::Alignment VerticalFlag(TAppAlignVert AAlign)
{
    switch (AAlign) {
    case avTop:
        return Qt::AlignTop;
    case avCenter:
        return Qt::AlignVCenter;
    case avBottom:
        return Qt::AlignBottom;
    case avClient:
        break;
    }
    return {};
}

bool TakesRoom(const TAppLayoutElement *AElement, TAppLayoutDirection ADirection)
{
    return ADirection == ldHorizontal ? AElement->AlignHorz() == ahClient
                                      : AElement->AlignVert() == avClient;
}

// The row or column of a group. Code that does not know the groups (the grid stretching its
// list, say) may set a stretch factor on an element directly; the group takes that as the
// element asking for the room left over, so that its own spacer does not keep half of it.
class TGroupBoxLayout : public QBoxLayout
{
public:
    TGroupBoxLayout(TAppLayoutGroup *AGroup, Direction ADirection, QWidget *AParent)
        : QBoxLayout(ADirection, AParent)
        , FGroup(AGroup)
    {}

    // QBoxLayout calls this after setStretch as well as after insertions and removals, which is
    // how a factor set from outside reaches the group.
    void invalidate() override
    {
        QBoxLayout::invalidate();
        if (FGroup)
            FGroup->AdoptStretch();
    }
    void Detach() { FGroup = nullptr; }

private:
    TAppLayoutGroup *FGroup = nullptr;
};

} // namespace

TAppLayoutElement::TAppLayoutElement(QWidget *AParent)
    : QWidget(AParent)
{}

void TAppLayoutElement::SetAlignHorz(TAppAlignHorz AAlign)
{
    if (FAlignHorz == AAlign)
        return;
    FAlignHorz = AAlign;
    if (FGroup)
        FGroup->Arrange();
}

void TAppLayoutElement::SetAlignVert(TAppAlignVert AAlign)
{
    if (FAlignVert == AAlign)
        return;
    FAlignVert = AAlign;
    if (FGroup)
        FGroup->Arrange();
}

TAppLayoutGroup *TAppLayoutElement::ParentGroup() const
{
    return FGroup.data();
}

int TAppLayoutElement::Index() const
{
    return FGroup ? FGroup->IndexOf(this) : -1;
}

// The QWidget parent starts as none because Insert sets it, or leaves that to the tab widget.
// FPage comes from the parent's direction and must be known before IsFramed is asked.
TAppLayoutGroup::TAppLayoutGroup(TAppLayoutGroup *AParent, TAppLayoutDirection ADirection,
                                 const QString &ACaption, bool ABorder)
    : TAppLayoutElement(nullptr)
    , FDirection(ADirection)
    , FCaption(ACaption)
    , FBorder(ABorder)
    , FPage(AParent && AParent->Direction() == ldTabbed)
{
    SetAlignHorz(ahClient);
    const int scale = ScaleOf(AParent);
    QWidget *holder = this;
    if (IsFramed() || ADirection == ldTabbed) {
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        if (IsFramed()) {
            FFrame = new QGroupBox(ACaption, this);
            FFrame->setObjectName(QStringLiteral("grpFrame"));
            outer->addWidget(FFrame);
            holder = FFrame;
        }
        if (ADirection == ldTabbed) {
            FTabs = new QTabWidget(holder);
            FTabs->setObjectName(QStringLiteral("tabPages"));
            if (FFrame) {
                auto *inner = new QVBoxLayout(FFrame);
                const int margin = TAppScale::Scaled(FrameMargin, scale);
                inner->setContentsMargins(margin, margin, margin, margin);
                inner->addWidget(FTabs);
            } else {
                outer->addWidget(FTabs);
            }
        }
    }
    if (ADirection != ldTabbed) {
        auto *box = new TGroupBoxLayout(
            this, ADirection == ldHorizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom,
            holder);
        const int margin = FFrame  ? TAppScale::Scaled(FrameMargin, scale)
                           : FPage ? TAppScale::Scaled(PageMargin, scale)
                                   : 0;
        box->setContentsMargins(margin, margin, margin, margin);
        FBox = box;
    }
    // Last, because the parent arranges the group at once and should find its frame, tabs and box
    // in place.
    if (AParent)
        AParent->Insert(this);
}

TAppLayoutGroup::~TAppLayoutGroup()
{
    // The layout and the elements go with the widget, after this part of it; they must not
    // call back into it.
    if (auto *box = dynamic_cast<TGroupBoxLayout *>(FBox))
        box->Detach();
    for (const QPointer<TAppLayoutElement> &element : std::as_const(FElements)) {
        if (element)
            element->FGroup = nullptr;
    }
}

bool TAppLayoutGroup::IsFramed() const
{
    return !FCaption.isEmpty() && FBorder && !FPage;
}

TAppLayoutItem *TAppLayoutGroup::AddItem(QWidget *AControl, const QString &ACaption,
                                         TAppAlignHorz AAlignHorz, TAppAlignVert AAlignVert,
                                         int AIndex)
{
    auto *item = new TAppLayoutItem(AControl, ACaption, Holder());
    item->FAlignHorz = AAlignHorz;
    item->FAlignVert = AAlignVert;
    Insert(item, AIndex);
    return item;
}

TAppLayoutGroup *TAppLayoutGroup::AddGroup(const QString &ACaption, TAppLayoutDirection ADirection,
                                           bool ABorder, int AIndex)
{
    auto *group = new TAppLayoutGroup(this, ADirection, ACaption, ABorder);
    // The constructor has already appended the group, so a given index means moving it: added at 0
    // to a group of two, it goes from position 2 to position 0.
    if (AIndex >= 0)
        Insert(group, AIndex);
    return group;
}

void TAppLayoutGroup::Insert(TAppLayoutElement *AElement, int AIndex)
{
    if (!AElement || AElement == this)
        return;
    // An element stands in one group at a time, so the old group first drops it from its list,
    // layout and event filter.
    if (AElement->FGroup && AElement->FGroup != this)
        AElement->FGroup->Remove(AElement);
    // Dead pointers and the element itself go before the index is worked out, so AIndex counts
    // positions in the list without it. Moving A of A, B, C to index 2 leaves B, C, and inserting
    // at min(2, 2) gives B, C, A.
    FElements.removeAll(QPointer<TAppLayoutElement>(AElement));
    FElements.removeAll(QPointer<TAppLayoutElement>());
    const int index = AIndex < 0 ? int(FElements.size()) : std::min(AIndex, int(FElements.size()));
    FElements.insert(index, AElement);
    AElement->FGroup = this;
    if (!FTabs && AElement->parentWidget() != Holder())
        AElement->setParent(Holder());
    AElement->removeEventFilter(this);
    AElement->installEventFilter(this);
    // Marked as shown (unless hidden on purpose), so that layouts measure the element also
    // before the window first appears. A page is left to its tab widget, which shows only the
    // current one; and it has no parent until the tab widget takes it, so showing it here
    // would open it as a window of its own for a moment.
    if (!FTabs && !AElement->testAttribute(Qt::WA_WState_ExplicitShowHide))
        AElement->setVisible(true);
    Arrange();
    UpdateCaptions();
}

// The element keeps its parent widget, so it still dies with that parent unless the caller or
// another group's Insert gives it a new one.
void TAppLayoutGroup::Remove(TAppLayoutElement *AElement)
{
    if (!AElement || !FElements.contains(AElement))
        return;
    FElements.removeAll(QPointer<TAppLayoutElement>(AElement));
    AElement->removeEventFilter(this);
    AElement->FGroup = nullptr;
    if (FTabs) {
        const int tab = FTabs->indexOf(AElement);
        if (tab >= 0)
            FTabs->removeTab(tab);
    } else if (FBox) {
        FBox->removeWidget(AElement);
    }
    Arrange();
    UpdateCaptions();
}

int TAppLayoutGroup::Count() const
{
    return int(Elements().size());
}

TAppLayoutElement *TAppLayoutGroup::Element(int AIndex) const
{
    const QList<TAppLayoutElement *> elements = Elements();
    return AIndex >= 0 && AIndex < elements.size() ? elements[AIndex] : nullptr;
}

int TAppLayoutGroup::IndexOf(const TAppLayoutElement *AElement) const
{
    return int(Elements().indexOf(const_cast<TAppLayoutElement *>(AElement)));
}

// A destroyed element leaves a null QPointer in FElements until the next Insert, so positions and
// counts are taken from this filtered list.
QList<TAppLayoutElement *> TAppLayoutGroup::Elements() const
{
    QList<TAppLayoutElement *> result;
    for (const QPointer<TAppLayoutElement> &element : FElements) {
        if (element)
            result.append(element.data());
    }
    return result;
}

QList<TAppLayoutItem *> TAppLayoutGroup::AllItems() const
{
    QList<TAppLayoutItem *> result;
    const QList<TAppLayoutElement *> elements = Elements();
    for (TAppLayoutElement *element : elements) {
        if (auto *item = qobject_cast<TAppLayoutItem *>(element))
            result.append(item);
        else if (auto *group = qobject_cast<TAppLayoutGroup *>(element))
            result.append(group->AllItems());
    }
    return result;
}

// The climb stops at the nearest group, which counts only if the layout is its own element box.
// The row inside an item reaches the surrounding group but yields null.
TAppLayoutGroup *TAppLayoutGroup::OfLayout(const QLayout *ALayout)
{
    if (!ALayout)
        return nullptr;
    for (QWidget *widget = ALayout->parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto *group = qobject_cast<TAppLayoutGroup *>(widget))
            return group->FBox == ALayout ? group : nullptr;
    }
    return nullptr;
}

// Swaps the box for another layout class while keeping margins, spacing and widgets. Tabbed groups
// have no box and columns do not wrap, so both are left as they are.
void TAppLayoutGroup::SetWrapping(bool AWrapping)
{
    if (FWrapping == AWrapping || !FBox || FDirection != ldHorizontal)
        return;
    FWrapping = AWrapping;
    const QMargins margins = FBox->contentsMargins();
    const int spacing = FBox->spacing();
    QWidget *holder = Holder();
    QList<QWidget *> foreign;
    const QList<TAppLayoutElement *> elements = Elements();
    // Deleting a QLayoutItem leaves its widget alive. The old box must be deleted before the new
    // one is made, because a QWidget accepts one layout at a time.
    while (QLayoutItem *item = FBox->takeAt(0)) {
        QWidget *widget = item->widget();
        if (widget && !elements.contains(qobject_cast<TAppLayoutElement *>(widget)))
            foreign.append(widget);
        delete item;
    }
    delete FBox;
    if (AWrapping) {
        FBox = new TAppFlowLayout(holder);
    } else {
        FBox = new TGroupBoxLayout(this, QBoxLayout::LeftToRight, holder);
    }
    FBox->setContentsMargins(margins);
    FBox->setSpacing(spacing);
    for (QWidget *widget : std::as_const(foreign))
        FBox->addWidget(widget);
    Arrange();
}

bool TAppLayoutGroup::HasHorizontalAncestor() const
{
    for (const TAppLayoutGroup *group = ParentGroup(); group; group = group->ParentGroup()) {
        if (group->Direction() == ldHorizontal)
            return true;
    }
    return false;
}

// ShowToParent and HideToParent report a change of the element's own visible state, even while the
// window is hidden; a hidden client gives its room back to the spacer. Returning false lets the
// element handle the event as well.
bool TAppLayoutGroup::eventFilter(QObject *AObject, QEvent *AEvent)
{
    const QEvent::Type type = AEvent->type();
    if ((type == QEvent::ShowToParent || type == QEvent::HideToParent)
        && FElements.contains(qobject_cast<TAppLayoutElement *>(AObject))) {
        UpdateStretch();
        UpdateCaptions();
    }
    return false;
}

QWidget *TAppLayoutGroup::Holder() const
{
    if (FTabs)
        return FTabs;
    if (FFrame)
        return FFrame;
    return const_cast<TAppLayoutGroup *>(this);
}

void TAppLayoutGroup::Arrange()
{
    const QList<TAppLayoutElement *> elements = Elements();
    if (FTabs) {
        for (int i = 0; i < elements.size(); ++i) {
            TAppLayoutElement *element = elements[i];
            const int tab = FTabs->indexOf(element);
            // Tabs already in place are left alone, which spares the current page a needless
            // removal. With tabs A, C and elements A, B, C, B is inserted at 1 and C then already
            // sits at 2.
            if (tab == i)
                continue;
            if (tab >= 0)
                FTabs->removeTab(tab);
            QString caption;
            if (auto *group = qobject_cast<TAppLayoutGroup *>(element))
                caption = group->Caption();
            else if (auto *item = qobject_cast<TAppLayoutItem *>(element))
                caption = item->Caption();
            FTabs->insertTab(i, element, caption);
        }
        return;
    }
    if (!FBox)
        return;
    // Taking and adding items invalidates the box, which calls AdoptStretch. Without the flag, an
    // element just changed from avClient to avTop would still carry factor 1 in the old box and be
    // turned back into a client.
    const TArranging arranging(FArranging);
    // Widgets that others put into the group's layout directly keep their place at its end.
    QList<std::pair<QWidget *, Qt::Alignment>> foreign;
    while (QLayoutItem *item = FBox->takeAt(0)) {
        QWidget *widget = item->widget();
        if (widget && !elements.contains(qobject_cast<TAppLayoutElement *>(widget)))
            foreign.append({widget, item->alignment()});
        delete item;
    }
    if (FWrapping) {
        for (TAppLayoutElement *element : elements) {
            if (element->AlignHorz() != ahRight)
                FBox->addWidget(element);
        }
        for (TAppLayoutElement *element : elements) {
            if (element->AlignHorz() == ahRight)
                FBox->addWidget(element);
        }
        for (const auto &[widget, alignment] : std::as_const(foreign))
            FBox->addWidget(widget);
        return;
    }
    auto *box = static_cast<QBoxLayout *>(FBox);
    if (FDirection == ldVertical) {
        for (TAppLayoutElement *element : elements)
            box->addWidget(element, 0, HorizontalFlag(element->AlignHorz()));
        box->addStretch(0);
    } else {
        // ahCenter and ahClient elements stand with the left ones, and the spacer divides them
        // from the right ones. Its factor of 0 is provisional; UpdateStretch sets the real one.
        for (TAppLayoutElement *element : elements) {
            if (element->AlignHorz() != ahRight)
                box->addWidget(element, 0, VerticalFlag(element->AlignVert()));
        }
        box->addStretch(0);
        for (TAppLayoutElement *element : elements) {
            if (element->AlignHorz() == ahRight)
                box->addWidget(element, 0, VerticalFlag(element->AlignVert()));
        }
    }
    for (const auto &[widget, alignment] : std::as_const(foreign))
        box->addWidget(widget, 0, alignment);
    UpdateStretch();
}

// Example: other code sets factor 3 on an avTop element of a column without clients. The element
// becomes avClient, and UpdateStretch then sets its factor to 1 and the spacer's to 0, so it gets
// all the room left over.
void TAppLayoutGroup::AdoptStretch()
{
    auto *box = qobject_cast<QBoxLayout *>(FBox);
    if (!box || FArranging)
        return;
    bool adopted = false;
    for (int i = 0; i < box->count(); ++i) {
        auto *element = qobject_cast<TAppLayoutElement *>(box->itemAt(i)->widget());
        if (!element || box->stretch(i) <= 0 || TakesRoom(element, FDirection)
            || !FElements.contains(element))
            continue;
        // The field is written directly because the setters would call Arrange and rebuild the box
        // in the middle of the layout call that led here.
        if (FDirection == ldHorizontal)
            element->FAlignHorz = ahClient;
        else
            element->FAlignVert = avClient;
        adopted = true;
    }
    if (adopted)
        UpdateStretch();
}

// Captions measure themselves against the other captions of the column.
void TAppLayoutGroup::UpdateCaptions()
{
    const QList<TAppLayoutElement *> elements = Elements();
    for (TAppLayoutElement *element : elements) {
        auto *item = qobject_cast<TAppLayoutItem *>(element);
        if (item && item->CaptionLabel())
            item->CaptionLabel()->updateGeometry();
    }
}

// Stretch factors decide who takes the room left over: the client elements when one is
// shown, else the spacer that keeps the elements at the top (or left and right). A single
// factor above zero keeps every element without one at its own size, whatever its kind.
void TAppLayoutGroup::UpdateStretch()
{
    auto *box = qobject_cast<QBoxLayout *>(FBox);
    if (!box)
        return;
    // setStretch invalidates the box too. When Arrange is the caller, this guard restores the flag
    // to true, so the outer guard stays in force.
    const TArranging arranging(FArranging);
    const QList<TAppLayoutElement *> elements = Elements();
    bool anyClient = false;
    for (const TAppLayoutElement *element : elements) {
        if (!element->isHidden() && TakesRoom(element, FDirection))
            anyClient = true;
    }
    // For a row with left A, client B and right C the box holds A, B, spacer, C with factors 0, 1,
    // 0, 0. When B is hidden, the spacer gets 1 and keeps C at the right edge; B's own 1 has no
    // effect meanwhile. Foreign widgets are not touched here.
    for (int i = 0; i < box->count(); ++i) {
        QLayoutItem *item = box->itemAt(i);
        if (item->spacerItem()) {
            box->setStretch(i, anyClient ? 0 : 1);
        } else if (auto *element = qobject_cast<TAppLayoutElement *>(item->widget())) {
            box->setStretch(i, TakesRoom(element, FDirection) ? 1 : 0);
        }
    }
}

TAppItemCaption::TAppItemCaption(const QString &AText, QWidget *AParent)
    : QLabel(AText, AParent)
{
    setObjectName(QStringLiteral("lblCaption"));
}

QSize TAppItemCaption::OwnSizeHint() const
{
    return QLabel::sizeHint();
}

// Peers are asked for OwnSizeHint, not sizeHint, or two captions would call each other without
// end. Own widths of 40 and 70 make both captions 70 wide.
QSize TAppItemCaption::sizeHint() const
{
    QSize size = OwnSizeHint();
    const QList<const TAppItemCaption *> peers = Peers();
    for (const TAppItemCaption *peer : peers)
        size.setWidth(std::max(size.width(), peer->OwnSizeHint().width()));
    return size;
}

QSize TAppItemCaption::minimumSizeHint() const
{
    return sizeHint();
}

// The captions of the other items of the same column that are shown.
QList<const TAppItemCaption *> TAppItemCaption::Peers() const
{
    QList<const TAppItemCaption *> result;
    const auto *item = qobject_cast<const TAppLayoutItem *>(parentWidget());
    const TAppLayoutGroup *group = item ? item->ParentGroup() : nullptr;
    if (!group || group->Direction() != ldVertical)
        return result;
    const QList<TAppLayoutElement *> elements = group->Elements();
    for (const TAppLayoutElement *element : elements) {
        const auto *other = qobject_cast<const TAppLayoutItem *>(element);
        if (other && other != item && !other->isHidden() && other->CaptionLabel())
            result.append(other->CaptionLabel());
    }
    return result;
}

TAppLayoutItem::TAppLayoutItem(QWidget *AControl, const QString &ACaption, QWidget *AParent)
    : TAppLayoutElement(AParent)
    , FControl(AControl)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(TAppScale::Scaled(CaptionSpacing, ScaleOf(AParent)));
    if (AControl) {
        // Read before setParent, which hides the widget itself. A new widget counts as hidden too,
        // so the explicit flag tells a deliberate hide from a control that has not been shown yet.
        const bool hidden =
            AControl->isHidden() && AControl->testAttribute(Qt::WA_WState_ExplicitShowHide);
        AControl->setParent(this);
        row->addWidget(AControl, 1);
        // Installed before the control is shown, so that showing it below also shows the item
        // through eventFilter.
        AControl->installEventFilter(this);
        // Hiding the item marks its state as explicit, which stops Insert from showing it.
        if (hidden) {
            setVisible(false);
        } else if (AParent && AParent->isVisible()) {
            AControl->setVisible(true);
        } else {
            // Showing a widget lays it out at once, although nothing of it is on screen yet:
            // every text in the control and its caption would be measured now and again when
            // the window shows, at the fonts and sizes it then has. The control is marked as
            // shown all the same, and laid out with its window.
            QLayout *own = AControl->layout();
            const bool ownEnabled = own && own->isEnabled();
            if (own)
                own->setEnabled(false);
            row->setEnabled(false);
            AControl->setVisible(true);
            row->setEnabled(true);
            if (own)
                own->setEnabled(ownEnabled);
        }
    }
    SetCaption(ACaption);
}

QString TAppLayoutItem::Caption() const
{
    return FCaption ? FCaption->text() : QString();
}

void TAppLayoutItem::SetCaption(const QString &ACaption)
{
    // An empty text removes the label altogether, so CaptionLabel is null and the item no longer
    // counts among the column's peers.
    if (ACaption.isEmpty()) {
        delete FCaption;
        FCaption = nullptr;
    } else if (FCaption) {
        FCaption->setText(ACaption);
    } else {
        FCaption = new TAppItemCaption(ACaption, this);
        FCaption->setBuddy(FControl);
        static_cast<QBoxLayout *>(layout())->insertWidget(0, FCaption);
    }
    PlaceCaption();
    if (TAppLayoutGroup *group = ParentGroup())
        group->UpdateCaptions();
}

// Looks at the direct parent only and compares the control, so neither a widget deeper inside the
// control nor the caption label is taken for it.
TAppLayoutItem *TAppLayoutItem::Of(const QWidget *AControl)
{
    if (!AControl)
        return nullptr;
    auto *item = qobject_cast<TAppLayoutItem *>(AControl->parentWidget());
    return item && item->Control() == AControl ? item : nullptr;
}

// HideToParent comes from the control's own hide, not from hiding a window above it, so closing
// the window does not mark items as hidden.
bool TAppLayoutItem::eventFilter(QObject *AObject, QEvent *AEvent)
{
    if (AObject == FControl) {
        if (AEvent->type() == QEvent::HideToParent)
            setVisible(false);
        else if (AEvent->type() == QEvent::ShowToParent)
            setVisible(true);
    }
    return false;
}

// A caption stands level with a one-line control and at the top of a control that grows,
// such as a memo or a list.
void TAppLayoutItem::PlaceCaption()
{
    if (!FCaption || !FControl)
        return;
    // A QLineEdit has a Fixed vertical policy and gets a centred caption; a QTextEdit can grow and
    // gets it at the top. A QLabel's default Preferred policy carries GrowFlag as well, so labels
    // are excluded by type.
    const bool tall = FControl->sizePolicy().verticalPolicy() & QSizePolicy::GrowFlag
                      && !qobject_cast<QLabel *>(FControl.data());
    static_cast<QBoxLayout *>(layout())->setAlignment(
        FCaption, tall ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
}

void TAppLayout::SetVisible(QWidget *AControl, bool AVisible)
{
    if (!AControl)
        return;
    if (auto *element = qobject_cast<TAppLayoutElement *>(AControl)) {
        TAppLayoutGroup *group = element->ParentGroup();
        // The tab widget itself shows and hides its pages, so the tab is switched instead of the
        // page widget.
        if (group && group->Tabs()) {
            const int tab = group->Tabs()->indexOf(element);
            if (tab >= 0) {
                group->Tabs()->setTabVisible(tab, AVisible);
                return;
            }
        }
        element->setVisible(AVisible);
        return;
    }
    if (TAppLayoutItem *item = TAppLayoutItem::Of(AControl)) {
        // Showing needs both calls: a control still marked as shown sends no event that would
        // bring back its item. Hiding touches the item alone, and the control keeps its own state.
        if (AVisible)
            AControl->setVisible(true);
        item->setVisible(AVisible);
        return;
    }
    AControl->setVisible(AVisible);
}

void TAppLayout::SetEnabled(QWidget *AControl, bool AEnabled)
{
    if (!AControl)
        return;
    // The caption is greyed along with the item. The control needs its own call, since enabling a
    // parent does not enable a child that was disabled explicitly.
    if (TAppLayoutItem *item = TAppLayoutItem::Of(AControl))
        item->setEnabled(AEnabled);
    AControl->setEnabled(AEnabled);
}

// Works from isHidden, which reads the widget's own flag, so the answer holds before the window
// first appears. Groups and tabs above the item are not looked at.
bool TAppLayout::IsShownInLayout(const QWidget *AControl)
{
    if (!AControl || AControl->isHidden())
        return false;
    const TAppLayoutItem *item = TAppLayoutItem::Of(AControl);
    return !item || !item->isHidden();
}
