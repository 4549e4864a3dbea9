/*
 * Keeps the arrangement a user gave to each list of a window and brings it back at a later
 * showing. AttachForm finds the lists, gives each a header menu and, once a list has columns, an
 * entry with its default layout, then restores the stored layout over it. The saver, a child of
 * the window, owns the entries and watches close, show and hide events to decide when to store.
 * The storage name carries a hash of the columns, so a layout is looked up for the column set it
 * was made for.
 */
#include "uAppGridLayout.h"

#include "uAppDataDirectory.h"
#include "uAppFormState.h"
#include "uAppGrid.h"
#include "uAppGridGrouping.h"
#include "uAppGridParts.h"
#include "uAppGuard.h"
#include "uAppWindows.h"
#include "uFormat.h"

#include <QEvent>
#include <QMenu>
#include <QWidget>

namespace {

// QMenu reads a single ampersand as the mark of a shortcut letter, so a caption "A&B" is passed as
// "A&&B" to be shown unchanged.
QString MenuCaption(QString AText)
{
    return AText.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// ABits must be from 1 to 31, since a count of 0 would shift a 32-bit value right by 32, which is
// undefined. Rotate(0x80000001, 4) gives 0x00000018: the top bit comes back at the bottom.
quint32 Rotate(quint32 AValue, int ABits)
{
    return (AValue << ABits) | (AValue >> (32 - ABits));
}

// The three words are changed in place and each step reads the results of the ones before it, so
// neither the order nor the counts may change. Unsigned arithmetic wraps at 32 bits, which the
// hash relies on.
void Mix(quint32 &A, quint32 &B, quint32 &C)
{
    A -= C;
    A ^= Rotate(C, 4);
    C += B;
    B -= A;
    B ^= Rotate(A, 6);
    A += C;
    C -= B;
    C ^= Rotate(B, 8);
    B += A;
    A -= C;
    A ^= Rotate(C, 16);
    C += B;
    B -= A;
    B ^= Rotate(A, 19);
    A += C;
    C -= B;
    C ^= Rotate(B, 4);
    B += A;
}

void Final(quint32 &A, quint32 &B, quint32 &C)
{
    C ^= B;
    C -= Rotate(B, 14);
    A ^= C;
    A -= Rotate(C, 11);
    B ^= A;
    B -= Rotate(A, 25);
    C ^= B;
    C -= Rotate(B, 16);
    A ^= C;
    A -= Rotate(C, 4);
    B ^= A;
    B -= Rotate(A, 14);
    C ^= B;
    C -= Rotate(B, 24);
}

} // namespace

// Entries ----------------------------------------------------------------------------------

void TAppGridLayoutEntry::Capture()
{
    Columns = TAppGridLayout::ColumnsText(View);
    Offered.clear();
    QString ids;
    const QList<TAppGridColumn *> columns = View->Columns();
    for (const TAppGridColumn *column : columns) {
        if (!column->Visible())
            continue;
        Offered.append(column->Id());
        ids += QLatin1Char('|') + QString::number(column->Id());
    }
    // Appends to the name already set, so the caller must assign Name afresh before each capture.
    // With the columns text "2|Nr|Data" and visible identifiers 0 and 1 the hashed text is
    // "2|Nr|Data#|0|1"; a hash of 0x1A2B is written as "_00001A2B".
    Name += QLatin1Char('_')
            + QStringLiteral("%1")
                  .arg(TAppGridLayout::HashText(Columns + QLatin1Char('#') + ids), 8, 16,
                       QLatin1Char('0'))
                  .toUpper();
    Default = TAppGridStorage::Take(View);
}

// Columns rebuilt since the capture make the texts differ, and then nothing is stored: the name
// still carries the hash of the old set.
bool TAppGridLayoutEntry::SaveAllowed() const
{
    return TAppGridLayout::StorageOn() && View && TAppGridLayout::ColumnsText(View) == Columns;
}

// The saver -------------------------------------------------------------------------------

TAppGridLayoutSaver::TAppGridLayoutSaver(QWidget *AForm)
    : QObject(AForm)
{
    setObjectName(QStringLiteral("AppGridLayoutSaver"));
    AForm->installEventFilter(this);
}

TAppGridLayoutSaver *TAppGridLayoutSaver::Find(const QWidget *AForm)
{
    // The empty name matches an object of any name, and the search stops at direct children so
    // that the saver of a form nested inside this one is not taken for its own.
    return AForm ? AForm->findChild<TAppGridLayoutSaver *>(QString(), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

TAppGridLayoutSaver *TAppGridLayoutSaver::Ensure(QWidget *AForm)
{
    if (TAppGridLayoutSaver *saver = Find(AForm))
        return saver;
    return new TAppGridLayoutSaver(AForm);
}

TAppGridLayoutEntry *TAppGridLayoutSaver::EntryOf(const TAppGridView *AView) const
{
    for (const TItem &item : FEntries) {
        if (item.View == AView)
            return item.Entry.get();
    }
    return nullptr;
}

TAppGridLayoutEntry *TAppGridLayoutSaver::Add(TAppGridView *AView)
{
    // Entries live on the heap, so the pointers handed out by Add and EntryOf stay valid when the
    // vector grows or its other items are erased.
    auto entry = std::make_unique<TAppGridLayoutEntry>();
    entry->View = AView;
    FEntries.push_back({AView, std::move(entry)});
    // A list that goes before its window takes its entry with it.
    connect(AView, &QObject::destroyed, this, [this](QObject *AObject) {
        // Compared by address, because the entry's own QPointer is already null when destroyed is
        // emitted.
        std::erase_if(FEntries, [AObject](const TItem &AItem) { return AItem.View == AObject; });
    });
    return FEntries.back().Entry.get();
}

void TAppGridLayoutSaver::SaveAll()
{
    for (const TItem &item : FEntries) {
        TAppGridLayoutEntry *entry = item.Entry.get();
        if (!entry->SaveAllowed())
            continue;
        // The guard is inside the loop, so a failure with one list does not stop the others from
        // being stored.
        try {
            TAppFormState::StoreGrid(entry->View, entry->Key, entry->Name);
        } catch (...) {
            // A layout that cannot be stored is lost; the window closes all the same.
            TAppGuard::LogCaught(std::current_exception());
        }
    }
}

bool TAppGridLayoutSaver::eventFilter(QObject *AObject, QEvent *AEvent)
{
    // Only the window's own events matter. They are observed and passed on: the result is false on
    // each path.
    if (AObject != parent())
        return false;
    // A window that closes is asked first and then hidden, while its lists are still there;
    // by the time it is destroyed they are gone. Other hidings (a window taken into a tab,
    // maximized, docked or undocked) keep the window and store nothing. A close the window
    // refuses leaves the mark to its next showing. A window closed while not shown (a tab
    // behind another) gets no hiding, so it stores at the asking.
    switch (AEvent->type()) {
    // The filter runs before the window handles its own close event, so whether the close will be
    // accepted is not known yet.
    case QEvent::Close:
        if (static_cast<QWidget *>(AObject)->isVisible())
            FClosing = true;
        else
            SaveAll();
        break;
    case QEvent::Show:
        FClosing = false;
        break;
    case QEvent::Hide:
        // A spontaneous one is the window manager's minimizing.
        if (FClosing && !AEvent->spontaneous()) {
            // Cleared before storing, so that a later hide without a new close does not store
            // again.
            FClosing = false;
            SaveAll();
        }
        break;
    default:
        break;
    }
    return false;
}

// The header menu --------------------------------------------------------------------------

TAppGridHeaderMenu::TAppGridHeaderMenu(TAppGridView *AView)
    : QObject(AView)
    , FView(AView)
{
    setObjectName(QStringLiteral("AppGridHeaderMenu"));
    FMenu = new QMenu(AView);
    FMenu->setObjectName(QStringLiteral("mnuGridHeader"));
}

TAppGridHeaderMenu *TAppGridHeaderMenu::Find(const TAppGridView *AView)
{
    return AView ? AView->findChild<TAppGridHeaderMenu *>(QString(), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

// Runs at each showing of the window, so a list that already has its menu is left alone.
void TAppGridHeaderMenu::Attach(TAppGridView *AView)
{
    if (!AView || Find(AView))
        return;
    auto *menu = new TAppGridHeaderMenu(AView);
    auto *header = static_cast<TAppGridHeader *>(AView->Header());
    header->OnSectionMenu = [menu](TAppGridView *, TAppGridColumn *AColumn, const QPoint &APos) {
        QMenu *built = menu->Build(AColumn);
        if (OnPopup)
            OnPopup(built, APos);
        else
            built->popup(APos);
        // True tells the header that the click was used; it then accepts the event and the list's
        // own context menu does not open.
        return true;
    };
}

QMenu *TAppGridHeaderMenu::Build(TAppGridColumn *AColumn)
{
    FMenu->clear();
    TAppGridView *view = FView;
    const TAppGridLayoutEntry *entry = TAppGridLayout::EntryOfView(view);
    const int visibleCount = TAppGridLayout::VisibleColumnCount(view);

    QAction *hide = FMenu->addAction(MenuCaption(
        Format(QStringLiteral("Ukryj kolumnę „%s”"), {AColumn ? AColumn->Caption() : QString()})));
    hide->setObjectName(QStringLiteral("actHideColumn"));
    // The last visible column cannot be hidden, for a list without columns would have no header
    // left to bring them back from.
    hide->setEnabled(AColumn && AColumn->Visible() && AColumn->VisibleForCustomization()
                     && visibleCount > 1);
    // Guarded, since the column may be deleted between the building of the menu and the click.
    QPointer<TAppGridColumn> hidden = AColumn;
    connect(hide, &QAction::triggered, this, [hidden] {
        if (hidden)
            TAppGridLayout::SetColumnVisible(hidden, false);
    });

    QMenu *columns = FMenu->addMenu(QStringLiteral("Kolumny"));
    columns->setObjectName(QStringLiteral("mnuGridColumns"));
    const QList<TAppGridColumn *> all = view->Columns();
    for (TAppGridColumn *column : all) {
        if (!column->VisibleForCustomization())
            continue;
        // A column the window keeps hidden by default is not offered once it has an entry.
        if (!column->Visible() && entry && !entry->Offered.contains(column->Id()))
            continue;
        QAction *item = columns->addAction(MenuCaption(column->Caption()));
        item->setCheckable(true);
        item->setChecked(column->Visible());
        // A hidden column can be ticked at any time, while a shown one can be unticked only if
        // another shown one remains.
        item->setEnabled(!column->Visible() || visibleCount > 1);
        QPointer<TAppGridColumn> target = column;
        connect(item, &QAction::triggered, this, [target] {
            if (target)
                TAppGridLayout::SetColumnVisible(target, !target->Visible());
        });
    }
    columns->setEnabled(!columns->actions().isEmpty());
    FMenu->addSeparator();
    QAction *fit = FMenu->addAction(QStringLiteral("Dopasuj szerokość kolumn"));
    fit->setObjectName(QStringLiteral("actBestFit"));
    connect(fit, &QAction::triggered, view, [view] { view->ApplyBestFit(); });
    QAction *reset = FMenu->addAction(QStringLiteral("Przywróć układ domyślny"));
    reset->setObjectName(QStringLiteral("actResetLayout"));
    reset->setEnabled(entry != nullptr);
    connect(reset, &QAction::triggered, view, [view] { TAppGridLayout::Reset(view); });
    return FMenu;
}

// Layouts of a window -----------------------------------------------------------------------

void TAppGridLayout::AttachForm(QWidget *AForm)
{
    if (!AForm)
        return;
    QList<TAppGridView *> views;
    const QList<TAppGridView *> found = AForm->findChildren<TAppGridView *>();
    for (TAppGridView *view : found) {
        // A list of another window inside this one belongs to that window.
        if (view->window() == AForm->window())
            views.append(view);
    }
    if (views.isEmpty())
        return;
    TAppGridLayoutSaver *saver = TAppGridLayoutSaver::Ensure(AForm);
    const QString key = QStringLiteral("Listy\\") + TAppDataDirectory::ExeBaseName()
                        + QLatin1Char('\\') + QString::fromLatin1(AForm->metaObject()->className());
    for (qsizetype i = 0; i < views.size(); ++i) {
        TAppGridView *view = views.at(i);
        // The menu comes before the check for columns, so a list still without columns has it too,
        // and gets its entry at a later showing.
        TAppGridHeaderMenu::Attach(view);
        if (view->ColumnCount() == 0)
            continue;
        TAppGridLayoutEntry *entry = saver->EntryOf(view);
        // An entry for the same columns is kept. Capturing again would take the user's present
        // arrangement for the default one.
        if (entry && entry->Columns == ColumnsText(view))
            continue;
        if (!entry)
            entry = saver->Add(view);
        entry->Key = key;
        // The number is the place among all lists found, named ones included: an unnamed list
        // after a named one becomes "Lista2".
        entry->Name = view->objectName().isEmpty() ? QStringLiteral("Lista%1").arg(i + 1)
                                                   : view->objectName();
        // Must stand between setting the name, to which it appends the hash, and the restoring
        // below, which would otherwise end up in the default layout.
        entry->Capture();
        if (StorageOn()) {
            TAppFormState::RestoreGrid(view, entry->Key, entry->Name);
            TAppGridGrouping::ApplySummaries(view);
        }
    }
}

bool TAppGridLayout::Reset(TAppGridView *AView)
{
    TAppGridLayoutEntry *entry = EntryOfView(AView);
    // The default layout describes the captured columns, so it is not applied to a list whose
    // columns have changed since.
    if (!entry || ColumnsText(AView) != entry->Columns)
        return false;
    AView->BeginUpdate();
    TAppFormState::RunAtViewDpi(AView, [&] { TAppGridStorage::Apply(AView, entry->Default); });
    TAppGridGrouping::ApplySummaries(AView);
    AView->EndUpdate();
    // The stored copy goes as well, or the next opening would bring the old arrangement back.
    // Closing the window stores whatever layout the list has by then.
    if (StorageOn())
        TAppFormState::DeleteKey(entry->Key + QLatin1Char('\\')
                                 + TAppFormState::GridSubKey(entry->Name));
    return true;
}

TAppGridLayoutEntry *TAppGridLayout::EntryOfView(const TAppGridView *AView)
{
    if (!AView)
        return nullptr;
    // The saver sits on whichever widget AttachForm was given, so the list's form is tried first
    // and its top window next. A saver found on the form settles the matter, even if it has no
    // entry for the list.
    const TAppGridLayoutSaver *saver = TAppGridLayoutSaver::Find(TAppWindows::FormOf(AView));
    if (!saver)
        saver = TAppGridLayoutSaver::Find(AView->window());
    return saver ? saver->EntryOf(AView) : nullptr;
}

int TAppGridLayout::VisibleColumnCount(const TAppGridView *AView)
{
    if (!AView)
        return 0;
    int count = 0;
    const QList<TAppGridColumn *> columns = AView->Columns();
    for (const TAppGridColumn *column : columns)
        count += column->Visible() && column->VisibleForCustomization() ? 1 : 0;
    return count;
}

// True means that the visibility changed. The rule about the last visible column is checked here
// again, so it also holds for callers other than the menu.
bool TAppGridLayout::SetColumnVisible(TAppGridColumn *AColumn, bool AVisible)
{
    if (!AColumn || !AColumn->VisibleForCustomization() || AColumn->Visible() == AVisible)
        return false;
    if (!AVisible && VisibleColumnCount(AColumn->View()) <= 1)
        return false;
    AColumn->SetVisible(AVisible);
    return true;
}

QString TAppGridLayout::ColumnsText(const TAppGridView *AView)
{
    return AView ? AView->ColumnSignature() : QString();
}

// The value becomes part of the names of stored layouts, so any change to the result would leave
// existing layouts unfound.
quint32 TAppGridLayout::Hash(const QByteArray &AData, quint32 AInitial)
{
    const auto *key = reinterpret_cast<const quint8 *>(AData.constData());
    qsizetype length = AData.size();
    // The length goes into the seed, so inputs that differ just by trailing zero bytes start from
    // different states.
    quint32 a = 0xdeadbeef + quint32(length) + AInitial;
    quint32 b = a;
    quint32 c = a;
    // Strictly more than 12, so that non-empty data leaves 1 to 12 bytes for the switch: 24 bytes
    // take one round here and leave 12.
    while (length > 12) {
        // Words are put together byte by byte, low byte first, which gives the same result on any
        // processor and needs no alignment. The casts keep a byte of 0x80 or more from overflowing
        // a signed int when shifted by 24.
        a += key[0] + (quint32(key[1]) << 8) + (quint32(key[2]) << 16) + (quint32(key[3]) << 24);
        b += key[4] + (quint32(key[5]) << 8) + (quint32(key[6]) << 16) + (quint32(key[7]) << 24);
        c += key[8] + (quint32(key[9]) << 8) + (quint32(key[10]) << 16) + (quint32(key[11]) << 24);
        Mix(a, b, c);
        length -= 12;
        key += 12;
    }
    // Falls through from the last byte down to the first. With 6 bytes left, bytes 5 and 4 go into
    // b and bytes 3 to 0 into a.
    switch (length) {
    case 12:
        c += quint32(key[11]) << 24;
        [[fallthrough]];
    case 11:
        c += quint32(key[10]) << 16;
        [[fallthrough]];
    case 10:
        c += quint32(key[9]) << 8;
        [[fallthrough]];
    case 9:
        c += key[8];
        [[fallthrough]];
    case 8:
        b += quint32(key[7]) << 24;
        [[fallthrough]];
    case 7:
        b += quint32(key[6]) << 16;
        [[fallthrough]];
    case 6:
        b += quint32(key[5]) << 8;
        [[fallthrough]];
    case 5:
        b += key[4];
        [[fallthrough]];
    case 4:
        a += quint32(key[3]) << 24;
        [[fallthrough]];
    case 3:
        a += quint32(key[2]) << 16;
        [[fallthrough]];
    case 2:
        a += quint32(key[1]) << 8;
        [[fallthrough]];
    case 1:
        a += key[0];
        break;
    case 0:
        // Reached for empty data alone, which gives the seed without any mixing.
        return c;
    }
    Final(a, b, c);
    return c;
}

quint32 TAppGridLayout::HashText(const QString &AText)
{
    QByteArray bytes;
    bytes.reserve(AText.size() * 2);
    for (const QChar c : AText) {
        // Low byte first whatever the processor: U+0105 becomes the bytes 05 01.
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return Hash(bytes);
}

bool TAppGridLayout::StorageOn()
{
    return TAppWindows::IsGuiProcess();
}
