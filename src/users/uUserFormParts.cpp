/*
 * Small helpers shared by the user windows: tests of a pressed key, a test of widget ancestry, and
 * builders of tick-box columns and button rows. AddPermissionColumns builds on AddCheckColumn, and
 * the cell style it installs recognises those columns by their CheckBox edit kind.
 */
#include "uUserFormParts.h"

#include "uUser.h"

#include <framework/uAppCodeForm.h>
#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>

#include <QKeyEvent>

bool IsPlainKey(const QKeyEvent *AEvent, int AKey)
{
    // Qt marks the keys of the numeric keypad with KeypadModifier; it is masked out, as the
    // keypad's Enter would otherwise count as pressed with a modifier.
    const Qt::KeyboardModifiers modifiers = AEvent->modifiers() & ~Qt::KeypadModifier;
    return AEvent->key() == AKey && modifiers == Qt::NoModifier;
}

bool IsPlainEnter(const QKeyEvent *AEvent)
{
    return IsPlainKey(AEvent, Qt::Key_Return) || IsPlainKey(AEvent, Qt::Key_Enter);
}

bool IsInside(const QWidget *AWidget, const QWidget *AContainer)
{
    // A null widget skips the loop and gives false.
    for (const QWidget *widget = AWidget; widget; widget = widget->parentWidget()) {
        if (widget == AContainer)
            return true;
    }
    return false;
}

TAppGridColumn *AddCheckColumn(TAppGridView *AView, const QString &ACaption, int AWidth)
{
    TAppGridColumn *column =
        GridAddColumn(AView, ACaption, TAppGridValueType::Boolean, AWidth, false);
    column->SetEditKind(TAppGridEditKind::CheckBox);
    column->SetAlignment(Qt::AlignCenter);
    column->SetHeaderAlignment(Qt::AlignCenter);
    return column;
}

int AddPermissionColumns(TAppGridView *AView, int AWidth, bool AShowSend, bool AShowReceive)
{
    const int first = AView->ColumnCount();
    for (int ordinal = 0; ordinal < UserPermissionCount; ++ordinal) {
        const auto permission = static_cast<TUserPermission>(ordinal);
        TAppGridColumn *column = AddCheckColumn(AView, PermissionCaption(permission), AWidth);
        // Hidden from the customization list too, so the user cannot bring the column back. The
        // column still exists, which keeps first + ordinal valid for every permission.
        if ((permission == upSend && !AShowSend) || (permission == upReceive && !AShowReceive)) {
            column->SetVisible(false);
            column->SetVisibleForCustomization(false);
        }
    }
    AView->OnCellStyle = [](const TAppGridView *AGrid, int ARecord, const TAppGridColumn *AColumn,
                            bool &ADimmed, QString &) {
        if (AColumn->EditKind() == TAppGridEditKind::CheckBox)
            ADimmed = !AGrid->Value(ARecord, AColumn).isValid();
    };
    return first;
}

TAppLayoutGroup *AddButtonRow(TAppCodeForm *AForm, TAppLayoutGroup *AParent)
{
    TAppLayoutGroup *row = AForm->AddPanel(AParent, ldHorizontal);
    row->SetWrapping(true);
    return row;
}
