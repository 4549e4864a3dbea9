#pragma once

#include "uAppGrid.h"

#include <QObject>
#include <QStringList>

#include <functional>

// Called after the user ticked or unticked a row, with the row and its new state.
using TAppCheckListChange = std::function<void(int ARow, bool AChecked)>;

// Reacts to the clicks, double clicks and Space of a check list; owned by its list, whose
// earlier handlers it keeps and calls for everything it does not handle itself.
class TAppCheckListHandler : public QObject
{
    Q_OBJECT

public:
    static TAppCheckListHandler *Find(const TAppGridView *AView);

private:
    friend class TAppCheckList;
    explicit TAppCheckListHandler(TAppGridView *AView);
    void CellClick(const TAppGridHit &AHit, Qt::MouseButton AButton,
                   Qt::KeyboardModifiers AModifiers, bool &AHandled);
    void CellDblClick(const TAppGridHit &AHit, Qt::MouseButton AButton,
                      Qt::KeyboardModifiers AModifiers, bool &AHandled);
    void KeyDown(QKeyEvent *AKey, bool &AHandled);

    TAppGridView *FView = nullptr;
    TAppCheckListChange FOnChange;
    TAppGridView::TCellHandler FPreviousCellClick;
    TAppGridView::TCellHandler FPreviousCellDblClick;
    TAppGridView::TKeyHandler FPreviousKeyDown;
    int FClickedRow = -1; // the row the last click on a tick toggled
    qint64 FClickedAt = 0;
};

// A list of texts with a tick in front of each (a user's roles, for instance): row 0 .. n - 1
// in the order the texts were given; the tick column is the first column created and the
// text column the second, wherever the user moves them.
class TAppCheckList
{
public:
    static void Configure(TAppGridView *AView, const QString &ACaption);
    static void SetItems(TAppGridView *AView, const QStringList &AItems);
    static bool IsChecked(const TAppGridView *AView, int ARow);
    // Sets the tick without telling the window.
    static void SetChecked(TAppGridView *AView, int ARow, bool AChecked);
    // Flips a row's tick and tells the window; false for a row outside the list or a
    // disabled list.
    static bool Toggle(TAppGridView *AView, int ARow);
    // Raises EInvalidOperation for a list that was never configured.
    static void SetOnChange(TAppGridView *AView, TAppCheckListChange AHandler);
    static void SetEnabled(TAppGridView *AView, bool AEnabled);
};
