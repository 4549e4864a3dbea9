/*
 * Turns a grid into a list of texts with a tick in front of each, keeping the ticks in the grid's
 * own cells. Configure builds the two columns and puts a handler object in front of the view's
 * click, double click and key callbacks; SetItems then fills the rows. A click, a double click or
 * Space passes through that handler to Toggle, which writes the tick cell and afterwards calls the
 * change callback. Configure has to come before SetOnChange, which throws when it finds no
 * handler.
 */
#include "uAppCheckList.h"

#include "uAppGridColumns.h"
#include "uAppGridGrouping.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>

TAppCheckListHandler::TAppCheckListHandler(TAppGridView *AView)
    : QObject(AView)
    , FView(AView)
{
    setObjectName(QStringLiteral("AppCheckListHandler"));
}

// The handler is a direct child of its view, so finding one also tells that the view was
// configured. A null view gives null.
TAppCheckListHandler *TAppCheckListHandler::Find(const TAppGridView *AView)
{
    return AView ? AView->findChild<TAppCheckListHandler *>(QString(), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

void TAppCheckListHandler::CellClick(const TAppGridHit &AHit, Qt::MouseButton AButton,
                                     Qt::KeyboardModifiers AModifiers, bool &AHandled)
{
    if (AButton == Qt::LeftButton && AHit.IsDataRow()
        && AHit.Column == TAppGridGrouping::ColumnByCreation(FView, 0)) {
        // Only a toggle that took place is remembered for the double click; a refused one, on a
        // disabled list, still counts as handled.
        if (TAppCheckList::Toggle(FView, AHit.Record)) {
            FClickedRow = AHit.Record;
            FClickedAt = QDateTime::currentMSecsSinceEpoch();
        }
        AHandled = true;
        return;
    }
    if (FPreviousCellClick)
        FPreviousCellClick(FView, AHit, AButton, AModifiers, AHandled);
}

void TAppCheckListHandler::CellDblClick(const TAppGridHit &AHit, Qt::MouseButton AButton,
                                        Qt::KeyboardModifiers AModifiers, bool &AHandled)
{
    // A double click toggles from whichever column it lands on, not only from the tick.
    if (AButton == Qt::LeftButton && AHit.IsDataRow()) {
        // The first click of a double click on the tick has toggled the row already; a
        // second toggle would undo what the user meant.
        const bool onTick = AHit.Column == TAppGridGrouping::ColumnByCreation(FView, 0);
        // The click counts as part of this double click for twice the system's interval: with 400
        // ms that is 800 ms. An interval of 0 is taken as 1, giving 2 ms.
        const bool clickedJustNow = FClickedRow == AHit.Record
                                    && QDateTime::currentMSecsSinceEpoch() - FClickedAt
                                           <= std::max(QApplication::doubleClickInterval(), 1) * 2;
        if (!(onTick && clickedJustNow))
            TAppCheckList::Toggle(FView, AHit.Record);
        // Forgetting the row keeps this click from blocking the toggle of a later double click.
        FClickedRow = -1;
        AHandled = true;
        return;
    }
    if (FPreviousCellDblClick)
        FPreviousCellDblClick(FView, AHit, AButton, AModifiers, AHandled);
}

void TAppCheckListHandler::KeyDown(QKeyEvent *AKey, bool &AHandled)
{
    // Just Shift, Ctrl and Alt are looked at, so other modifiers do not stop Space from toggling.
    const Qt::KeyboardModifiers pressed =
        AKey->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int record = FView->FocusedRecordIndex();
    if (AKey->key() == Qt::Key_Space && pressed == Qt::NoModifier && record >= 0) {
        AHandled = true;
        TAppCheckList::Toggle(FView, record);
        return;
    }
    if (FPreviousKeyDown)
        FPreviousKeyDown(FView, AKey, AHandled);
}

void TAppCheckList::Configure(TAppGridView *AView, const QString &ACaption)
{
    // A second call leaves the list alone; it would otherwise rebuild the columns and chain
    // another handler in front of the first.
    if (!AView || TAppCheckListHandler::Find(AView))
        return;
    AView->BeginUpdate();
    AView->ClearColumns();
    GridSetup(AView);
    // A list to tick items in has nothing to group by.
    AView->SetShowGroupByBox(false);
    AView->SetAllowGrouping(false);
    AView->SetShowHeader(true);
    AView->SetEmptyText(QStringLiteral("<Brak pozycji>"));
    // The order of creation matters: the tick must be column 0 and the text column 1, the indices
    // used by the cell reads and writes below.
    TAppGridColumn *tick = GridAddColumn(AView, QString(), TAppGridValueType::Boolean, 28, false);
    tick->SetEditKind(TAppGridEditKind::CheckBox);
    tick->SetMinWidth(28);
    tick->SetResizable(false);
    tick->SetAutoWidthSizable(false);
    tick->SetHeaderHint(QStringLiteral("Zaznaczenie (kliknięcie, dwuklik wiersza albo Spacja)"));
    GridAddColumn(AView, ACaption, TAppGridValueType::String, 0, false);
    AView->EndUpdate();

    auto *handler = new TAppCheckListHandler(AView);
    // The earlier callbacks are saved before they are replaced. A callback assigned to the view
    // after Configure takes the place of the handler's, and ticking by that route stops.
    handler->FPreviousCellClick = AView->OnCellClick;
    handler->FPreviousCellDblClick = AView->OnCellDblClick;
    handler->FPreviousKeyDown = AView->OnKeyDown;
    // The bare pointer is enough because the view owns the handler.
    AView->OnCellClick = [handler](TAppGridView *, const TAppGridHit &AHit, Qt::MouseButton AButton,
                                   Qt::KeyboardModifiers AModifiers, bool &AHandled) {
        handler->CellClick(AHit, AButton, AModifiers, AHandled);
    };
    AView->OnCellDblClick = [handler](TAppGridView *, const TAppGridHit &AHit,
                                      Qt::MouseButton AButton, Qt::KeyboardModifiers AModifiers,
                                      bool &AHandled) {
        handler->CellDblClick(AHit, AButton, AModifiers, AHandled);
    };
    AView->OnKeyDown = [handler](TAppGridView *, QKeyEvent *AKey, bool &AHandled) {
        handler->KeyDown(AKey, AHandled);
    };
}

void TAppCheckList::SetItems(TAppGridView *AView, const QStringList &AItems)
{
    if (!AView)
        return;
    AView->BeginUpdate();
    // Going through zero rows makes every row anew instead of reusing the old ones.
    GridSetRowCount(AView, 0);
    GridSetRowCount(AView, int(AItems.size()));
    for (qsizetype row = 0; row < AItems.size(); ++row) {
        GridSetValue(AView, int(row), 1, AItems.at(row));
        // Each row starts unticked, and the change callback is not told.
        GridSetValue(AView, int(row), 0, false);
    }
    AView->EndUpdate();
}

// A row outside the list and a cell without a value both read as unticked.
bool TAppCheckList::IsChecked(const TAppGridView *AView, int ARow)
{
    if (!AView || ARow < 0 || ARow >= AView->RecordCount())
        return false;
    const QVariant value = GridGetValue(AView, ARow, 0);
    return value.isValid() && !value.isNull() && value.toBool();
}

void TAppCheckList::SetChecked(TAppGridView *AView, int ARow, bool AChecked)
{
    if (AView && ARow >= 0 && ARow < AView->RecordCount())
        GridSetValue(AView, ARow, 0, AChecked);
}

bool TAppCheckList::Toggle(TAppGridView *AView, int ARow)
{
    if (!AView || ARow < 0 || ARow >= AView->RecordCount() || !AView->isEnabled())
        return false;
    const bool checked = !IsChecked(AView, ARow);
    SetChecked(AView, ARow, checked);
    const TAppCheckListHandler *handler = TAppCheckListHandler::Find(AView);
    // The cell is written by now, so a callback that asks IsChecked gets the new state.
    if (handler && handler->FOnChange)
        handler->FOnChange(ARow, checked);
    return true;
}

// Replaces the callback set before; an empty one ends the reports. A null view throws as well,
// since Find returns null for it.
void TAppCheckList::SetOnChange(TAppGridView *AView, TAppCheckListChange AHandler)
{
    TAppCheckListHandler *handler = TAppCheckListHandler::Find(AView);
    if (!handler)
        throw EInvalidOperation(
            QStringLiteral("Lista do zaznaczania bez TAppCheckList.Configure."));
    handler->FOnChange = std::move(AHandler);
}

// Toggle refuses a disabled view, while SetChecked still writes to it.
void TAppCheckList::SetEnabled(TAppGridView *AView, bool AEnabled)
{
    if (AView)
        AView->setEnabled(AEnabled);
}
