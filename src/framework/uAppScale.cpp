/*
 * Scales the program's windows to a percentage taken from the saved setting or, without one, from
 * the primary screen. An application event filter notices a form being shown, and HandleShow
 * places it, runs the hooks and has ApplyTo scale it; SetScale runs ApplyTo again over the forms
 * that carry a marker. ApplyTo first computes the new numbers while the widgets still hold the old
 * ones, then switches the marker and sets them. Shared state sits in one TScaleState, while an
 * object's 100 % values travel with it in a dynamic property. Initialize installs the filter only
 * once the application object exists.
 */
#include "uAppScale.h"

#include "uAppError.h"
#include "uAppGuard.h"
#include "uAppSettings.h"
#include "uAppTaskbar.h"
#include "uAppWindows.h"
#include "uFormat.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QSpacerItem>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVariantHash>
#include <QWidget>

#include <cmath>
#include <exception>

namespace {

// The dynamic property, set on widgets and layouts alike, in which TScaleRecords keeps its hash.
// Names inside it need to be unique within one object only.
const char *const ScaleRecordsProperty = "appScaleRecords";
const QString ScaleValueName = QStringLiteral("SkalaOkien");

class TShowFilter;

struct TScaleState
{
    // Stays at 100 until Initialize or SetScale picks a scale, and for good in a process without a
    // GUI that sets none.
    int Current = 100;
    // Set by Initialize and by SetScale, so an Initialize that comes after SetScale does not
    // replace the scale set there.
    bool Chosen = false;
    // True while HandleShow runs. Show and Hide events raised by its own steps and hooks are
    // ignored meanwhile, which prevents recursion.
    bool Busy = false;
    // Owned by the application object; the pointer goes null with it, so Initialize can tell that
    // a filter has to be installed again.
    QPointer<QObject> Filter;
    // Not owned: a marker adds itself when constructed and removes itself when destroyed, so the
    // list holds live markers only.
    QList<TAppScaleMarker *> Markers;
    TAppListenerList Listeners;
};

// Built at the first call, so it does not depend on the order in which static objects of other
// units are initialised.
TScaleState &State()
{
    static TScaleState state;
    return state;
}

// One application event filter is the whole show chain: it sees Show and Hide of every
// object and acts on those of forms, never on popups, menus, tooltips or combo lists.
// Spontaneous events come from the window system (a window minimised or restored) and are
// not a showing by the program.
class TShowFilter : public QObject
{
public:
    using QObject::QObject;

    // Sees every event of the application's GUI thread, so the cheap test of the type comes first.
    // The cast below relies on isWidgetType having been tested. It returns false on each path,
    // because the form still has to receive its own Show or Hide.
    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        const QEvent::Type type = AEvent->type();
        if ((type != QEvent::Show && type != QEvent::Hide) || !AObject->isWidgetType()
            || AEvent->spontaneous() || State().Busy)
            return false;
        auto *widget = static_cast<QWidget *>(AObject);
        if (!TAppScale::IsTopLevelForm(widget))
            return false;
        if (type == QEvent::Show)
            TAppScale::HandleShow(widget);
        else
            TAppScale::HandleHide(widget);
        return false;
    }
};

// What a scaled value was at 100 % and what the engine last set it to. A value that still
// holds what the engine set is scaled from its 100 % base, so switching 100 -> 125 -> 150 ->
// 100 gives back the designed numbers exactly; a value the program changed meanwhile is taken
// as laid out at the old scale.
class TScaleRecords
{
public:
    // Reads the hash once, and the destructor writes it back. Two instances alive for the same
    // object would each work on a copy, and the one destroyed last would discard the other's
    // records, so keep their lifetimes apart.
    explicit TScaleRecords(QObject *AObject)
        : FObject(AObject)
        , FHash(AObject->property(ScaleRecordsProperty).toHash())
    {}
    ~TScaleRecords()
    {
        if (FDirty)
            FObject->setProperty(ScaleRecordsProperty, FHash);
    }
    TScaleRecords(const TScaleRecords &) = delete;
    TScaleRecords &operator=(const TScaleRecords &) = delete;

    // The variant for point sizes, which are not rounded. 9 pt going from 100 to 125 gives 11.25
    // and the record (9, 11.25); going on to 150, the current 11.25 matches the record, so the
    // base is 9 again and the result 13.5. The tolerance absorbs floating point noise. AOld must
    // not be zero.
    qreal ScaleReal(const QString &AName, qreal ACurrent, int AOld, int ANew)
    {
        const auto it = FHash.constFind(AName);
        qreal base = ACurrent * 100.0 / AOld;
        if (it != FHash.constEnd()) {
            const QPointF record = it->toPointF();
            if (std::abs(record.y() - ACurrent) < 0.001)
                base = record.x();
        }
        const qreal value = base * ANew / 100.0;
        FHash.insert(AName, QPointF(base, value));
        FDirty = true;
        return value;
    }

    // The record matters because rounding loses information. A value of 2 becomes 2.5, so 3, at
    // 125 %; at 150 % the record gives 2 * 1.5 = 3, while working back from 3 would give 2.4 * 1.5
    // = 3.6, so 4. A value that no longer equals the recorded one was changed by the program and
    // gets a new base.
    int Scale(const QString &AName, int ACurrent, int AOld, int ANew)
    {
        const auto it = FHash.constFind(AName);
        qreal base = ACurrent * 100.0 / AOld;
        if (it != FHash.constEnd()) {
            const QPointF record = it->toPointF();
            if (qRound(record.y()) == ACurrent)
                base = record.x();
        }
        const int value = qRound(base * ANew / 100.0);
        FHash.insert(AName, QPointF(base, value));
        FDirty = true;
        return value;
    }

    QSize ScaleSize(const QString &AName, const QSize &ACurrent, int AOld, int ANew)
    {
        return QSize(Scale(AName + QStringLiteral(".w"), ACurrent.width(), AOld, ANew),
                     Scale(AName + QStringLiteral(".h"), ACurrent.height(), AOld, ANew));
    }

private:
    QObject *FObject;
    QVariantHash FHash;
    bool FDirty = false;
};

using TJobs = QList<std::function<void()>>;

// Lists a parent before its children, with the form first; ScaleFonts depends on both. Child
// windows and MDI children are skipped together with all they contain, so they are not scaled as
// part of this form.
void CollectWidgets(QWidget *AWidget, QWidget *AForm, QList<QWidget *> &AOut)
{
    AOut.append(AWidget);
    const QObjectList children = AWidget->children();
    for (QObject *child : children) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget->isWindow() || (widget != AForm && TAppWindows::IsMdiChild(widget)))
            continue;
        CollectWidgets(widget, AForm, AOut);
    }
}

// Follows layouts nested in layouts. The layouts of child widgets are not reached from here;
// ApplyTo calls this for each collected widget instead.
void CollectLayouts(QLayout *ALayout, QList<QLayout *> &AOut)
{
    if (!ALayout)
        return;
    AOut.append(ALayout);
    for (int i = 0; i < ALayout->count(); ++i) {
        if (QLayoutItem *item = ALayout->itemAt(i); item && item->layout())
            CollectLayouts(item->layout(), AOut);
    }
}

// Searches nested layouts too, since a widget's parent is the widget that owns the outermost
// layout, whichever inner layout holds the widget.
bool ContainsWidget(const QLayout *ALayout, const QWidget *AWidget)
{
    for (int i = 0; i < ALayout->count(); ++i) {
        QLayoutItem *item = ALayout->itemAt(i);
        if (!item)
            continue;
        if (item->widget() == AWidget)
            return true;
        if (item->layout() && ContainsWidget(item->layout(), AWidget))
            return true;
    }
    return false;
}

// Only widgets placed by hand are moved: layouts, scroll areas, splitters, stacks and the
// complex widgets that arrange their own parts (named "qt_..." by Qt) place theirs again.
bool IsPlacedByHand(const QWidget *AWidget)
{
    const QWidget *parent = AWidget->parentWidget();
    if (!parent || AWidget->objectName().startsWith(QLatin1String("qt_"))
        || parent->objectName().startsWith(QLatin1String("qt_")))
        return false;
    if (parent->layout() && ContainsWidget(parent->layout(), AWidget))
        return false;
    // Walks from the parent's class towards QWidget, passing over the program's own classes. The
    // first Qt class met decides: a child of a panel derived from QFrame counts as placed by hand,
    // a child of a QSplitter or something derived from it does not. Reaching QWidget itself also
    // counts as placed by hand.
    const QMetaObject *meta = parent->metaObject();
    while (meta && meta != &QWidget::staticMetaObject) {
        const QByteArray name = meta->className();
        if (name == "QFrame" || name == "QGroupBox" || name == "QDialog" || name == "QLabel")
            break;
        if (name.startsWith('Q'))
            return false;
        meta = meta->superClass();
    }
    return true;
}

// Equal limits are what setFixedSize leaves behind.
bool IsFixedSize(const QWidget *AWidget)
{
    return AWidget->minimumSize() == AWidget->maximumSize();
}

// Reads the widget's present numbers and appends jobs holding the scaled ones; it changes no size
// itself. The jobs capture plain values, because the records object is gone by the time they run.
// Reading everything first keeps one widget's change from altering what is read from the next.
void AddSizeJobs(QWidget *AWidget, bool AIsForm, int AOld, int ANew, TJobs &AJobs)
{
    TScaleRecords records(AWidget);
    // A form's limits are scaled only when its size is fixed or the property declares the minimum
    // as its own, since the minimum of a window can also come from its layout, which works it out
    // again.
    const bool scaleLimits =
        !AIsForm || IsFixedSize(AWidget) || AWidget->property("appOwnMinimum").toBool();
    if (scaleLimits) {
        QSize minimum = AWidget->minimumSize();
        QSize maximum = AWidget->maximumSize();
        bool changed = false;
        // A minimum of 0 and a maximum of QWIDGETSIZE_MAX mean no limit and have to stay exactly
        // that, so they are not multiplied.
        if (minimum.width() > 0) {
            minimum.setWidth(records.Scale(QStringLiteral("min.w"), minimum.width(), AOld, ANew));
            changed = true;
        }
        if (minimum.height() > 0) {
            minimum.setHeight(records.Scale(QStringLiteral("min.h"), minimum.height(), AOld, ANew));
            changed = true;
        }
        if (maximum.width() < QWIDGETSIZE_MAX) {
            maximum.setWidth(records.Scale(QStringLiteral("max.w"), maximum.width(), AOld, ANew));
            changed = true;
        }
        if (maximum.height() < QWIDGETSIZE_MAX) {
            maximum.setHeight(records.Scale(QStringLiteral("max.h"), maximum.height(), AOld, ANew));
            changed = true;
        }
        if (changed) {
            AJobs.append([AWidget, minimum, maximum] {
                // Lower first, so that a shrinking minimum never fights a shrinking maximum.
                AWidget->setMinimumSize(0, 0);
                AWidget->setMaximumSize(maximum);
                AWidget->setMinimumSize(minimum);
            });
        }
    }
    // The form itself is left out: ApplyTo works out its size separately, together with its
    // position on the screen.
    if (!AIsForm && IsPlacedByHand(AWidget)) {
        const QRect geometry = AWidget->geometry();
        const QRect scaled(records.Scale(QStringLiteral("x"), geometry.x(), AOld, ANew),
                           records.Scale(QStringLiteral("y"), geometry.y(), AOld, ANew),
                           records.Scale(QStringLiteral("w"), geometry.width(), AOld, ANew),
                           records.Scale(QStringLiteral("h"), geometry.height(), AOld, ANew));
        AJobs.append([AWidget, scaled] { AWidget->setGeometry(scaled); });
    }

    // Generic because these Qt classes each declare iconSize and setIconSize without a common base
    // for them. The lambda uses the records at once; only the inner job outlives this function.
    auto iconJob = [&](auto *AOwner) {
        const QSize icon =
            records.ScaleSize(QStringLiteral("icon"), AOwner->iconSize(), AOld, ANew);
        AJobs.append([AOwner, icon] { AOwner->setIconSize(icon); });
    };
    if (auto *button = qobject_cast<QAbstractButton *>(AWidget))
        iconJob(button);
    else if (auto *view = qobject_cast<QAbstractItemView *>(AWidget))
        iconJob(view);
    else if (auto *combo = qobject_cast<QComboBox *>(AWidget)) {
        // A choice that keeps the style's icon size follows the style, which answers at the
        // scale of its window. Setting the size would also make the choice's list long before
        // anybody opens it.
        const int styleSize = combo->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, combo);
        // Both sides are at the old scale here, as ApplyTo switches the marker's percentage only
        // after the jobs have been collected.
        if (combo->iconSize() != QSize(styleSize, styleSize))
            iconJob(combo);
    } else if (auto *toolBar = qobject_cast<QToolBar *>(AWidget))
        iconJob(toolBar);
    else if (auto *tabBar = qobject_cast<QTabBar *>(AWidget))
        iconJob(tabBar);
    else if (auto *mainWindow = qobject_cast<QMainWindow *>(AWidget))
        iconJob(mainWindow);

    // Not part of the chain above, because a tree is an item view as well and needs both its icon
    // size and its indentation scaled.
    if (auto *tree = qobject_cast<QTreeView *>(AWidget)) {
        const int indentation =
            records.Scale(QStringLiteral("indent"), tree->indentation(), AOld, ANew);
        AJobs.append([tree, indentation] { tree->setIndentation(indentation); });
    }
    if (auto *label = qobject_cast<QLabel *>(AWidget)) {
        const int margin = records.Scale(QStringLiteral("margin"), label->margin(), AOld, ANew);
        // A negative indent tells Qt to derive the indent from the font, which is scaled anyway,
        // so it is kept as -1.
        const int indent = label->indent() < 0 ? -1
                                               : records.Scale(QStringLiteral("indent"),
                                                               label->indent(), AOld, ANew);
        AJobs.append([label, margin, indent] {
            label->setMargin(margin);
            label->setIndent(indent);
        });
    }
    if (auto *header = qobject_cast<QHeaderView *>(AWidget)) {
        const int defaultSize = records.Scale(QStringLiteral("section.default"),
                                              header->defaultSectionSize(), AOld, ANew);
        const int minimumSize =
            records.Scale(QStringLiteral("section.min"), header->minimumSectionSize(), AOld, ANew);
        QList<QPair<int, int>> sections;
        for (int i = 0; i < header->count(); ++i) {
            const QHeaderView::ResizeMode mode = header->sectionResizeMode(i);
            // Stretched sections and those fitted to their contents get their size from Qt, so
            // only the widths that the user or the program sets are scaled.
            if (mode != QHeaderView::Interactive && mode != QHeaderView::Fixed)
                continue;
            sections.append({i, records.Scale(QStringLiteral("section.%1").arg(i),
                                              header->sectionSize(i), AOld, ANew)});
        }
        // The order matters. The minimum goes first because Qt holds the default size within it,
        // and the single sections go last because setting the default size resizes the existing
        // sections too.
        AJobs.append([header, defaultSize, minimumSize, sections] {
            header->setMinimumSectionSize(minimumSize);
            header->setDefaultSectionSize(defaultSize);
            for (const auto &[index, size] : sections)
                header->resizeSection(index, size);
        });
    }
    if (auto *splitter = qobject_cast<QSplitter *>(AWidget)) {
        const int handle =
            records.Scale(QStringLiteral("handle"), splitter->handleWidth(), AOld, ANew);
        // Qt fits the sizes given to setSizes to the room the splitter has, so what survives in
        // any case is their proportion.
        QList<int> sizes = splitter->sizes();
        for (qsizetype i = 0; i < sizes.size(); ++i)
            sizes[i] = records.Scale(QStringLiteral("size.%1").arg(i), sizes[i], AOld, ANew);
        AJobs.append([splitter, handle, sizes] {
            splitter->setHandleWidth(handle);
            splitter->setSizes(sizes);
        });
    }
}

// Does for one layout what AddSizeJobs does for a widget: margins, spacing and spacers are read
// now and set by the jobs. Nested layouts are not entered, since CollectLayouts lists them
// separately.
void AddLayoutJobs(QLayout *ALayout, int AOld, int ANew, TJobs &AJobs)
{
    TScaleRecords records(ALayout);
    const QMargins margins = ALayout->contentsMargins();
    const QMargins scaled(records.Scale(QStringLiteral("margin.l"), margins.left(), AOld, ANew),
                          records.Scale(QStringLiteral("margin.t"), margins.top(), AOld, ANew),
                          records.Scale(QStringLiteral("margin.r"), margins.right(), AOld, ANew),
                          records.Scale(QStringLiteral("margin.b"), margins.bottom(), AOld, ANew));
    AJobs.append([ALayout, scaled] { ALayout->setContentsMargins(scaled); });

    if (auto *box = qobject_cast<QBoxLayout *>(ALayout)) {
        const int spacing = box->spacing();
        // A negative spacing means that the style decides, so no job is made and the style goes on
        // deciding.
        if (spacing >= 0) {
            const int value = records.Scale(QStringLiteral("spacing"), spacing, AOld, ANew);
            AJobs.append([box, value] { box->setSpacing(value); });
        }
    } else if (auto *grid = qobject_cast<QGridLayout *>(ALayout)) {
        // The two directions are set together, so a negative one, left to the style, is passed
        // back as -1 instead of being scaled.
        const int horizontal =
            grid->horizontalSpacing() < 0
                ? -1
                : records.Scale(QStringLiteral("spacing.h"), grid->horizontalSpacing(), AOld, ANew);
        const int vertical =
            grid->verticalSpacing() < 0
                ? -1
                : records.Scale(QStringLiteral("spacing.v"), grid->verticalSpacing(), AOld, ANew);
        AJobs.append([grid, horizontal, vertical] {
            grid->setHorizontalSpacing(horizontal);
            grid->setVerticalSpacing(vertical);
        });
    } else if (auto *form = qobject_cast<QFormLayout *>(ALayout)) {
        const int horizontal =
            form->horizontalSpacing() < 0
                ? -1
                : records.Scale(QStringLiteral("spacing.h"), form->horizontalSpacing(), AOld, ANew);
        const int vertical =
            form->verticalSpacing() < 0
                ? -1
                : records.Scale(QStringLiteral("spacing.v"), form->verticalSpacing(), AOld, ANew);
        AJobs.append([form, horizontal, vertical] {
            form->setHorizontalSpacing(horizontal);
            form->setVerticalSpacing(vertical);
        });
    }

    // Spacers are not QObjects and cannot carry a property, so their records are kept on the
    // layout under the item's index. If items are inserted later, a spacer whose size differs from
    // the record at its new index is taken as laid out at the old scale.
    for (int i = 0; i < ALayout->count(); ++i) {
        QSpacerItem *spacer = ALayout->itemAt(i) ? ALayout->itemAt(i)->spacerItem() : nullptr;
        if (!spacer)
            continue;
        const QSize hint = spacer->sizeHint();
        const QSize size = records.ScaleSize(QStringLiteral("spacer.%1").arg(i), hint, AOld, ANew);
        // Read back and passed on, because changeSize would otherwise reset both policies to its
        // defaults.
        const QSizePolicy policy = spacer->sizePolicy();
        AJobs.append([ALayout, spacer, size, policy] {
            spacer->changeSize(size.width(), size.height(), policy.horizontalPolicy(),
                               policy.verticalPolicy());
            // Changing a spacer does not tell the layout, which would go on using its cached
            // sizes.
            ALayout->invalidate();
        });
    }
}

// A font sized in points reports a pixel size of -1, so the sign tells which unit is in use. The
// results are comparable only between fonts that use the same unit.
qreal FontSize(const QFont &AFont)
{
    return AFont.pixelSize() > 0 ? AFont.pixelSize() : AFont.pointSizeF();
}

// Takes the family and the other attributes from the widget's present font but the size from AOld,
// the font before scaling began; the present size may already have changed through the parent. The
// unit is kept: 12 px at 100 % becomes 15 px at 125 %. A pixel size is held at 1 or more, as Qt
// rejects 0.
QFont ScaledFont(QWidget *AWidget, const QFont &AOld, int AOldPercent, int ANewPercent)
{
    TScaleRecords records(AWidget);
    QFont font = AWidget->font();
    if (AOld.pixelSize() > 0)
        font.setPixelSize(qMax(1, records.Scale(QStringLiteral("font.px"), AOld.pixelSize(),
                                                AOldPercent, ANewPercent)));
    else
        font.setPointSizeF(records.ScaleReal(QStringLiteral("font.pt"), AOld.pointSizeF(),
                                             AOldPercent, ANewPercent));
    return font;
}

// A widget with a font of its own keeps its own size; one that inherits the size follows
// its parent. Qt cannot say which attributes of a widget's font are its own, so the widget
// is looked at after its parent was scaled: one that did not follow has a size of its own.
void ScaleFonts(const QList<QWidget *> &AWidgets, const QHash<QWidget *, QFont> &AOldFonts,
                int AOld, int ANew)
{
    for (QWidget *widget : AWidgets) {
        const QFont old = AOldFonts.value(widget);
        // The form comes first and is scaled unconditionally; the tests below then see what its
        // children inherited from it.
        if (widget == AWidgets.first()) {
            widget->setFont(ScaledFont(widget, old, AOld, ANew));
            continue;
        }
        // Without this attribute the whole font is inherited and has already followed the parent.
        if (!widget->testAttribute(Qt::WA_SetFont))
            continue;
        // Going from 100 to 125, a label that sets only bold in a 9 pt form now reads 11.25
        // against an old 9, so it followed and is skipped. A label with its own 12 pt still reads
        // 12 and is scaled to 15.
        if (FontSize(widget->font()) != FontSize(old))
            continue;
        widget->setFont(ScaledFont(widget, old, AOld, ANew));
    }
}

// Windows that the program shows without placing them open centred on the window they
// belong to (their parent, else the main window), or in the middle of the primary screen,
// the way the program's windows are designed to open.
void PlaceInitially(QWidget *AForm)
{
    // WA_Moved is set once a window has been given a position, by this function too, so a form
    // that is hidden and shown again stays where it was.
    if (!TAppWindows::IsRealWindow(AForm) || AForm->testAttribute(Qt::WA_Moved)
        || (AForm->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    QWidget *anchor = AForm->parentWidget() ? AForm->parentWidget()->window() : nullptr;
    if (!anchor || !anchor->isVisible())
        anchor = TAppWindows::MainWindow();
    // An anchor that is the form itself or is not visible gives no useful centre; the primary
    // screen is used then.
    if (anchor == AForm || (anchor && !anchor->isVisible()))
        anchor = nullptr;
    const QMargins frame = TAppWindows::FrameMargins(AForm);
    QRect area;
    QPoint centre;
    if (anchor) {
        area = TAppWindows::ClientWorkAreaAt(anchor->geometry(), anchor);
        centre = TAppWindows::Centre(anchor->geometry());
    } else {
        area = TAppWindows::ClientWorkArea(QGuiApplication::primaryScreen(), frame);
        centre = TAppWindows::Centre(area);
    }
    const QSize size = AForm->size();
    const QRect wanted(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
                       size.height());
    // Clamped so that a form centred on a window near the edge of the screen still opens inside
    // the work area.
    AForm->setGeometry(area.isValid() ? TAppWindows::ClampToArea(wanted, area) : wanted);
}

} // namespace

// The marker is a child of the form, so it is destroyed with it and needs no other owner. Its
// presence means that ApplyTo has taken charge of the form.
TAppScaleMarker::TAppScaleMarker(QWidget *AForm)
    : QObject(AForm)
{
    setObjectName(QStringLiteral("AppScaleMarker"));
    State().Markers.append(this);
}

TAppScaleMarker::~TAppScaleMarker()
{
    State().Markers.removeOne(this);
}

TAppScaleMarker *TAppScaleMarker::Find(const QWidget *AForm)
{
    if (!AForm)
        return nullptr;
    // Looked up in the list of markers rather than among the form's children: the style asks
    // for the scale of every widget it measures, and forms have many children.
    for (TAppScaleMarker *marker : std::as_const(State().Markers)) {
        if (marker->parent() == AForm)
            return marker;
    }
    return nullptr;
}

QWidget *TAppScaleMarker::Form() const
{
    // The cast holds because the constructor accepts only a widget as parent; the marker must not
    // be given another kind of parent.
    return static_cast<QWidget *>(parent());
}

// Can be called repeatedly: the filter and the scale are each set up once. A call made before the
// application object exists cannot install the filter and leaves that to a later call.
void TAppScale::Initialize()
{
    TScaleState &state = State();
    if (!state.Filter && QCoreApplication::instance()) {
        auto *filter = new TShowFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
        state.Filter = filter;
    }
    if (state.Chosen)
        return;
    state.Chosen = true;
    if (!TAppWindows::IsGuiProcess())
        return;
    state.Current = InitialScale();
}

// A stored value wins over the screen. A stored number that is not supported gives 100, not the
// automatic scale.
int TAppScale::InitialScale()
{
    const QString root = TAppSettings::RootKeyPath();
    if (TAppSettings::ValueExists(root, ScaleValueName))
        return Normalize(TAppSettings::ReadInteger(root, ScaleValueName, 100));
    return AutoScale();
}

bool TAppScale::HookInstalled()
{
    return !State().Filter.isNull();
}

int TAppScale::Current()
{
    return State().Current;
}

// Sets the scale for the whole program: forms first, then storage if AStore, then the listeners.
// An error in storing is held back until the end, so the caller gets an exception although the new
// scale is already in effect.
void TAppScale::SetScale(int AScale, bool AStore)
{
    TScaleState &state = State();
    state.Chosen = true;
    state.Current = Normalize(AScale);
    const QList<QWidget *> forms = ScaledForms();
    // Goes from the newest marker to the oldest.
    for (qsizetype i = forms.size() - 1; i >= 0; --i) {
        // A hook run by ApplyTo may delete the form, so it is checked again before it is used.
        QPointer<QWidget> form = forms[i];
        ApplyTo(form);
        // Hidden forms are left out; HandleShow calls the hook for them when they are next shown.
        if (form && OnFormScaled && form->isVisible())
            OnFormScaled(form);
    }
    std::exception_ptr error;
    if (AStore) {
        try {
            if (!TAppSettings::Write(TAppSettings::RootKeyPath(), ScaleValueName, state.Current))
                throw ERegistryException(
                    Format(QStringLiteral("Nie można zapisać skali okien (HKCU\\%s)."),
                           {TAppSettings::RootKeyPath()}));
        } catch (...) {
            error = std::current_exception();
        }
        // The user's own copy (in the database) does not depend on this computer's settings,
        // so it is kept even when they cannot be written; the first failure is the one told.
        try {
            if (OnScaleStored)
                OnScaleStored(state.Current);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    // Runs even when storing failed, because the windows have the new scale by now.
    Listeners().Notify();
    if (error)
        std::rethrow_exception(error);
}

// Brings one form from its marker's percentage to the current one. Everything is computed before
// the marker changes, as the style answers by the marker and would otherwise mix two scales. The
// marker is created before the early return below, so a form that needs no change is still reached
// by a later SetScale.
void TAppScale::ApplyTo(QWidget *AForm)
{
    if (!AForm)
        return;
    TAppScaleMarker *marker = TAppScaleMarker::Find(AForm);
    if (!marker)
        marker = new TAppScaleMarker(AForm);
    const int oldPercent = marker->Percent();
    const int newPercent = Current();
    if (oldPercent == newPercent)
        return;

    const bool isWindow = TAppWindows::IsRealWindow(AForm);
    const bool normalVisible =
        isWindow && AForm->isVisible()
        && !(AForm->windowState()
             & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    // Taken before anything changes, so that the window grows around its middle: with its centre
    // at x = 500, a width going from 400 to 500 moves the left edge from 300 to 250.
    const QPoint centre = TAppWindows::Centre(AForm->geometry());

    // A form without a font of its own takes its font from where it sits. A tab of the main
    // window sits in a window that is scaled already, so that font is not the design font the
    // form is laid out from, and scaling it again would draw the text at the square of the
    // scale inside boxes scaled once. Such a form is given its design font first.
    if (!AForm->testAttribute(Qt::WA_SetFont)) {
        QFont design = QApplication::font(AForm);
        // Marks every attribute as set, so that nothing is merged in from the parent's font. It
        // also makes Qt set WA_SetFont, so this block runs once for a form.
        design.setResolveMask(QFont::AllPropertiesResolved);
        AForm->setFont(design);
    }

    QList<QWidget *> widgets;
    CollectWidgets(AForm, AForm, widgets);
    QHash<QWidget *, QFont> oldFonts;
    TJobs jobs;
    QList<QLayout *> layouts;
    for (QWidget *widget : std::as_const(widgets)) {
        // Must follow the design font above and precede ScaleFonts, which compares against these
        // fonts.
        oldFonts.insert(widget, widget->font());
        AddSizeJobs(widget, widget == AForm, oldPercent, newPercent, jobs);
        CollectLayouts(widget->layout(), layouts);
    }
    for (QLayout *layout : std::as_const(layouts))
        AddLayoutJobs(layout, oldPercent, newPercent, jobs);
    // Stays invalid for a maximised or full-screen window and for a form that is not a window, and
    // the resizing at the end is skipped then.
    QSize formSize;
    if (isWindow && !(AForm->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        // The block ends the life of these records before ScaleFonts opens the same hash of the
        // form.
        TScaleRecords records(AForm);
        formSize = records.ScaleSize(QStringLiteral("size"), AForm->size(), oldPercent, newPercent);
    }

    // From here on the style reports the new scale for the form's widgets.
    marker->SetPercent(newPercent);
    // Remembered rather than assumed, so that a caller who had switched updates off finds them
    // still off.
    const bool updates = AForm->updatesEnabled();
    AForm->setUpdatesEnabled(false);
    // Fonts go before the jobs, so that sizes which react to a font change are overwritten by the
    // computed ones.
    ScaleFonts(widgets, oldFonts, oldPercent, newPercent);
    for (const auto &job : std::as_const(jobs))
        job();
    for (QLayout *layout : std::as_const(layouts))
        layout->invalidate();
    if (OnFontsScaled)
        OnFontsScaled(AForm);
    // Lays out at once, so that the minimum sizes are up to date before the form gets its new
    // size.
    if (QLayout *layout = AForm->layout())
        layout->activate();
    if (formSize.isValid()) {
        // Keeps the present corner for a minimised window; a normal visible one is centred again
        // below.
        QRect bounds(AForm->geometry().topLeft(), formSize);
        if (normalVisible) {
            const QRect area = TAppWindows::ClientWorkAreaAt(AForm->geometry(), AForm);
            // The outer max decides when the form is larger than the work area: with an area from
            // 0 to 1000 and a width of 1200, the inner min gives at most -200 and the max brings
            // it back to 0, so the title and the left edge stay reachable.
            bounds.moveTo(
                std::max(area.left(), std::min(centre.x() - formSize.width() / 2,
                                               area.left() + area.width() - formSize.width())),
                std::max(area.top(), std::min(centre.y() - formSize.height() / 2,
                                              area.top() + area.height() - formSize.height())));
        }
        // A window not shown yet is only resized: setting its geometry would mark it as placed
        // by the program, and it would then open where it happened to be instead of centred.
        if (AForm->isVisible())
            AForm->setGeometry(bounds);
        else
            AForm->resize(formSize);
    }
    AForm->setUpdatesEnabled(updates);
}

// Gives a form its scaled font ahead of ApplyTo, for code that measures text before the form is
// shown. At 125 %, 9 pt becomes 11.25 with the record (9, 11.25); ApplyTo, scaling from 100, finds
// 11.25 in the record and arrives at 11.25 again instead of 14.06. It does nothing once the form
// has a marker.
void TAppScale::PrepareFont(QWidget *AForm)
{
    if (!AForm || TAppScaleMarker::Find(AForm))
        return;
    const int percent = Current();
    if (percent == 100)
        return;
    QFont design = QApplication::font(AForm);
    design.setResolveMask(QFont::AllPropertiesResolved);
    AForm->setFont(design);
    // Recorded as ApplyTo records a font it scaled, so that ApplyTo takes it as scaled.
    AForm->setFont(ScaledFont(AForm, design, 100, percent));
}

// Looks at AForm alone; a widget inside a form gives 100 here, so use WidgetScale for those.
int TAppScale::FormScale(const QWidget *AForm)
{
    const TAppScaleMarker *marker = TAppScaleMarker::Find(AForm);
    return marker ? marker->Percent() : 100;
}

// The nearest marked ancestor decides, so a form embedded in another window answers with its own
// scale. A widget under no marked form counts as unscaled, while no widget at all means the
// program's scale.
int TAppScale::WidgetScale(const QWidget *AWidget)
{
    if (!AWidget)
        return Current();
    for (const QWidget *widget = AWidget; widget; widget = widget->parentWidget()) {
        if (const TAppScaleMarker *marker = TAppScaleMarker::Find(widget))
            return marker->Percent();
    }
    return 100;
}

int TAppScale::AutoScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 100;
    return AutoScaleFor(screen->geometry().size(), qRound(screen->logicalDotsPerInch()));
}

// Converts the screen to its size at 96 dpi, so that scaling done by the system is not applied
// twice. 3840 x 2160 at 192 dpi counts as 1920 x 1080 and gives 125, at 96 dpi it gives 150; 1366
// x 768 at 96 dpi gives 100. Both dimensions must be large enough: 2560 x 1080 at 96 dpi gives
// only 125. A dpi below 1 is read as 96.
int TAppScale::AutoScaleFor(const QSize &AScreenSize, int ADotsPerInch)
{
    const int dpi = ADotsPerInch < 1 ? 96 : ADotsPerInch;
    const int width = TAppWindows::MulDiv(AScreenSize.width(), 96, dpi);
    const int height = TAppWindows::MulDiv(AScreenSize.height(), 96, dpi);
    if (width > 2399 && height > 1349)
        return 150;
    if (width < 1800 || height < 1050)
        return 100;
    return 125;
}

bool TAppScale::IsSupported(int AValue)
{
    return IndexOf(AValue) >= 0;
}

int TAppScale::Normalize(int AValue)
{
    return IsSupported(AValue) ? AValue : 100;
}

// The index is also the row in a list filled by FillItems, because ScaleTexts goes through Scales
// in the same order; -1 when the value is not among them.
int TAppScale::IndexOf(int AValue)
{
    for (std::size_t i = 0; i < Scales.size(); ++i) {
        if (Scales[i] == AValue)
            return int(i);
    }
    return -1;
}

QString TAppScale::ScaleText(int AValue)
{
    return QString::number(AValue) + QLatin1Char('%');
}

QStringList TAppScale::ScaleTexts()
{
    QStringList texts;
    for (const int scale : Scales)
        texts.append(ScaleText(scale));
    return texts;
}

void TAppScale::FillItems(QComboBox *ACombo)
{
    if (!ACombo)
        return;
    // Keeps clear and addItems from signalling a changed choice, which a connected handler would
    // take for the user's. The current scale is not selected here.
    const QSignalBlocker blocker(ACombo);
    ACombo->clear();
    ACombo->addItems(ScaleTexts());
}

bool TAppScale::IsTopLevelForm(const QWidget *AForm)
{
    return TAppWindows::IsForm(AForm);
}

// Runs once per showing, until HandleHide clears the flag. The form is placed before
// OnFormShowing, so the hook can still override the position.
void TAppScale::HandleShow(QWidget *AForm)
{
    TScaleState &state = State();
    if (!AForm || state.Busy)
        return;
    if (const TAppScaleMarker *marker = TAppScaleMarker::Find(AForm); marker && marker->Shown())
        return;
    state.Busy = true;
    // The hooks may delete the form, so each later step asks this pointer first.
    QPointer<QWidget> form = AForm;
    try {
        TAppTaskbar::EnsureOwnButton(AForm);
        PlaceInitially(AForm);
        if (OnFormShowing)
            OnFormShowing(AForm);
        // A form with a marker needs no scaling here: SetScale reaches marked forms even while
        // they are hidden.
        if (form && !TAppScaleMarker::Find(AForm))
            ApplyTo(AForm);
        if (form && OnFormScaled)
            OnFormScaled(AForm);
        if (form && TAppWindows::IsRealWindow(AForm))
            TAppWindows::PaintWhileMapping(AForm);
    } catch (...) {
        // A failing hook must never keep a window from opening; the log keeps the error.
        TAppGuard::LogCaught(std::current_exception());
    }
    // Reached after an error as well, since the handler above swallows it; a flag left set would
    // stop the filter from handling any later form.
    state.Busy = false;
    if (form) {
        if (TAppScaleMarker *marker = TAppScaleMarker::Find(form))
            marker->SetShown(true);
    }
}

// Clears the flag before calling the hook, so the next showing is handled even if the hook fails.
// A form whose showing was not recorded is not reported to OnFormHidden.
void TAppScale::HandleHide(QWidget *AForm)
{
    TAppScaleMarker *marker = TAppScaleMarker::Find(AForm);
    if (!marker)
        return;
    const bool wasShown = marker->Shown();
    marker->SetShown(false);
    if (wasShown && OnFormHidden) {
        try {
            OnFormHidden(AForm);
        } catch (...) {
            // Saving what a closing window looked like must never stop it from closing.
            TAppGuard::LogCaught(std::current_exception());
        }
    }
}

// In the order in which the forms got their markers; hidden forms are included.
QList<QWidget *> TAppScale::ScaledForms()
{
    QList<QWidget *> forms;
    for (TAppScaleMarker *marker : std::as_const(State().Markers))
        forms.append(marker->Form());
    return forms;
}

TAppListenerList &TAppScale::Listeners()
{
    return State().Listeners;
}
