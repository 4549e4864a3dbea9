#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

// The heights of a wrapped text for the few widths a layout asks for again and again, the
// latest last; the oldest answer goes first. Whoever keeps one clears it when anything but the
// width that the height depends on changes.
class TAppHeightsForWidths
{
public:
    // The height kept for AWidth, or the one AMeasure finds, kept from then on.
    template <typename Measure> int Height(int AWidth, Measure &&AMeasure)
    {
        for (const auto &[width, height] : std::as_const(FHeights)) {
            if (width == AWidth)
                return height;
        }
        const int height = AMeasure();
        if (FHeights.size() >= Kept)
            FHeights.removeFirst();
        FHeights.append({AWidth, height});
        return height;
    }
    void Clear() { FHeights.clear(); }

private:
    static constexpr qsizetype Kept = 8;
    QList<QPair<int, int>> FHeights;
};

class QBoxLayout;
class QGroupBox;
class QLayout;
class QTabWidget;

enum TAppLayoutDirection { ldHorizontal, ldVertical, ldTabbed };
enum TAppAlignHorz { ahLeft, ahCenter, ahRight, ahClient };
enum TAppAlignVert { avTop, avCenter, avBottom, avClient };

class TAppLayoutGroup;

// One place in a window's layout: a group or an item, with how it sits in its group. Left,
// centre and right keep the element at its own width; client makes it take the group's width
// (in a row, the width left over, shared with the other client elements). The same holds
// for the vertical alignment and the height.
class TAppLayoutElement : public QWidget
{
    Q_OBJECT

public:
    TAppAlignHorz AlignHorz() const { return FAlignHorz; }
    TAppAlignVert AlignVert() const { return FAlignVert; }
    void SetAlignHorz(TAppAlignHorz AAlign);
    void SetAlignVert(TAppAlignVert AAlign);
    // The group the element stands in; none for a root group.
    TAppLayoutGroup *ParentGroup() const;
    // The element's position among the elements of its group; -1 without a group.
    int Index() const;

protected:
    explicit TAppLayoutElement(QWidget *AParent);

private:
    friend class TAppLayoutGroup;

    TAppAlignHorz FAlignHorz = ahLeft;
    TAppAlignVert FAlignVert = avTop;
    QPointer<TAppLayoutGroup> FGroup;
};

// A group of a window's layout: a row, a column or a set of tabs. A group with a caption
// shows a frame titled with it (unless it is a page of tabs, whose tab shows the caption). A
// column keeps its elements at the top and a row keeps its left elements at the left and its
// right elements at the right, unless a client element takes the room left over.
class TAppLayoutGroup : public TAppLayoutElement
{
    Q_OBJECT

public:
    // AParent none makes a root group; the caller places it.
    TAppLayoutGroup(TAppLayoutGroup *AParent, TAppLayoutDirection ADirection,
                    const QString &ACaption = QString(), bool ABorder = true);
    ~TAppLayoutGroup() override;

    TAppLayoutDirection Direction() const { return FDirection; }
    QString Caption() const { return FCaption; }
    // A frame is drawn only for a group with a caption and a border that is not a tab page.
    bool IsFramed() const;
    bool IsWrapping() const { return FWrapping; }

    // Adds an item for the control at AIndex (at the end when negative). The item owns the
    // control; an empty caption shows none.
    class TAppLayoutItem *AddItem(QWidget *AControl, const QString &ACaption = QString(),
                                  TAppAlignHorz AAlignHorz = ahLeft,
                                  TAppAlignVert AAlignVert = avTop, int AIndex = -1);
    // A new group inside this one, as wide as this one and at its top.
    TAppLayoutGroup *AddGroup(const QString &ACaption, TAppLayoutDirection ADirection,
                              bool ABorder = true, int AIndex = -1);
    // Moves an element of any group into this one, at AIndex (at the end when negative).
    void Insert(TAppLayoutElement *AElement, int AIndex = -1);
    // Takes the element out of this group without destroying it.
    void Remove(TAppLayoutElement *AElement);

    int Count() const;
    TAppLayoutElement *Element(int AIndex) const;
    int IndexOf(const TAppLayoutElement *AElement) const;
    QList<TAppLayoutElement *> Elements() const;
    // The items of this group and of all groups below it, in layout order.
    QList<class TAppLayoutItem *> AllItems() const;

    // The tabs of a tabbed group; none for rows and columns.
    QTabWidget *Tabs() const { return FTabs; }
    // The layout that holds the elements of a row or column.
    QLayout *ElementLayout() const { return FBox; }
    static TAppLayoutGroup *OfLayout(const QLayout *ALayout);

    // Lets a row wrap onto further lines when it is too narrow for all its elements; tabbed
    // child windows use it so that a row of fields never widens the main window.
    void SetWrapping(bool AWrapping);
    // True when a group above this one is a row.
    bool HasHorizontalAncestor() const;
    // Takes a stretch factor that other code set on an element as the element asking for
    // the room left over (client alignment in the group's direction).
    void AdoptStretch();

protected:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
    friend class TAppLayoutElement;
    friend class TAppLayoutItem;
    // Set while the group arranges its own layout.
    class TArranging
    {
    public:
        explicit TArranging(bool &AFlag)
            : FFlag(AFlag)
            , FOld(AFlag)
        {
            FFlag = true;
        }
        ~TArranging() { FFlag = FOld; }
        TArranging(const TArranging &) = delete;
        TArranging &operator=(const TArranging &) = delete;

    private:
        bool &FFlag;
        bool FOld;
    };

    void Arrange();
    void UpdateStretch();
    void UpdateCaptions();
    QWidget *Holder() const;

    TAppLayoutDirection FDirection = ldVertical;
    QString FCaption;
    bool FBorder = true;
    bool FPage = false;
    bool FWrapping = false;
    bool FArranging = false;
    QGroupBox *FFrame = nullptr;
    QTabWidget *FTabs = nullptr;
    QLayout *FBox = nullptr;
    QList<QPointer<TAppLayoutElement>> FElements;
};

// The caption of an item. Captions of the items of one column are as wide as the widest of
// them, so that the fields of a column start at one line.
class TAppItemCaption : public QLabel
{
    Q_OBJECT

public:
    TAppItemCaption(const QString &AText, QWidget *AParent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QSize OwnSizeHint() const;

private:
    QList<const TAppItemCaption *> Peers() const;
};

// One control of a window's layout with its caption to the left. The item follows its
// control: hiding the control hides the caption with it.
class TAppLayoutItem : public TAppLayoutElement
{
    Q_OBJECT

public:
    TAppLayoutItem(QWidget *AControl, const QString &ACaption, QWidget *AParent = nullptr);

    QWidget *Control() const { return FControl; }
    QString Caption() const;
    void SetCaption(const QString &ACaption);
    // The caption label; none while the caption is empty.
    TAppItemCaption *CaptionLabel() const { return FCaption; }

    // The item that holds a control; none for a control outside any item.
    static TAppLayoutItem *Of(const QWidget *AControl);

protected:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
    void PlaceCaption();

    QPointer<QWidget> FControl;
    TAppItemCaption *FCaption = nullptr;
};

// Showing, hiding, enabling and disabling controls together with the item that holds them.
class TAppLayout
{
public:
    // Shows or hides the control's item, or the control itself when it has none; a tab page
    // shows or hides its tab.
    static void SetVisible(QWidget *AControl, bool AVisible);
    // Enables or disables the control's item (when it has one) and the control.
    static void SetEnabled(QWidget *AControl, bool AEnabled);
    static bool IsShownInLayout(const QWidget *AControl);
};
