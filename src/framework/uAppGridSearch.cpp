/*
 * Feeds the text of one search box to any number of grids. Typing restarts a timer, and the timer,
 * Enter or SetText lead to Apply, which passes the trimmed text to each grid still alive. The box
 * and the grids are held through QPointer because they may be destroyed before this object.
 */
#include "uAppGridSearch.h"

#include "uAppError.h"
#include "uAppGrid.h"
#include "uAppLayout.h"
#include "uAppScale.h"
#include "uStringUtils.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

TAppGridSearch::TAppGridSearch(QObject *AOwner, TAppLayoutGroup *AParent,
                               const QList<TAppGridView *> &AViews, int AWidth)
    : QObject(AOwner)
{
    // Checked before the timer and the box are created, so nothing is left behind by the
    // exception.
    if (!AParent)
        throw EArgumentError(QStringLiteral("Pole wyszukiwania wymaga grupy układu okna."));
    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    FTimer->setInterval(300);
    connect(FTimer, &QTimer::timeout, this, &TAppGridSearch::Apply);
    FEdit = new QLineEdit;
    FEdit->setObjectName(QStringLiteral("edtSearch"));
    FEdit->setToolTip(QStringLiteral(
        "Fragment tekstu z dowolnej widocznej kolumny listy (bez wielkości liter); Enter - od razu, Esc - wyczyszczenie"));
    // A width of zero or less leaves the size to the layout.
    if (AWidth > 0)
        FEdit->setFixedWidth(TAppScale::Scaled(AWidth, TAppScale::WidgetScale(AParent)));
    // Starting a running timer restarts it, so the wait counts from the last change.
    connect(FEdit, &QLineEdit::textChanged, this, [this] { FTimer->start(); });
    // A pending timeout after the box is gone would read an empty text and lift the filter from
    // the grids.
    connect(FEdit, &QObject::destroyed, FTimer, &QTimer::stop);
    FEdit->installEventFilter(this);
    AParent->AddItem(FEdit, QStringLiteral("Szukaj:"), ahLeft, avTop);
    // Comes after the box exists, since AddView reads its text.
    for (TAppGridView *view : AViews)
        AddView(view);
}

// Looks at direct children only, so the search box of a nested owner is not mistaken for this one;
// null when there is none.
TAppGridSearch *TAppGridSearch::Find(const QObject *AOwner)
{
    return AOwner ? AOwner->findChild<TAppGridSearch *>(QString(), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

// Null and repeated views are ignored. A grid added while the box has text is filtered at once.
void TAppGridSearch::AddView(TAppGridView *AView)
{
    if (!AView)
        return;
    for (const QPointer<TAppGridView> &view : std::as_const(FViews)) {
        if (view == AView)
            return;
    }
    FViews.append(AView);
    const QString text = Text();
    if (!text.isEmpty())
        ApplyTo(AView, text);
}

void TAppGridSearch::Apply()
{
    // Enter and SetText arrive while the timer may be running; without the stop the same text
    // would be applied again.
    FTimer->stop();
    const QString text = Text();
    // Drops the grids destroyed meanwhile, as ApplyTo uses its pointer unchecked.
    FViews.removeAll(nullptr);
    for (const QPointer<TAppGridView> &view : std::as_const(FViews))
        ApplyTo(view, text);
}

void TAppGridSearch::ApplyTo(TAppGridView *AView, const QString &AText)
{
    // A tick never matches a text, whatever its cell shows.
    const QList<TAppGridColumn *> columns = AView->ColumnsByCreation();
    // Repeated on each call, so columns added since the last one are covered, and done before the
    // text is set.
    for (TAppGridColumn *column : columns) {
        if (column->EditKind() == TAppGridEditKind::CheckBox
            || column->ValueType() == TAppGridValueType::Boolean)
            column->SetFindExcluded(true);
    }
    if (AView->FindText() != AText)
        AView->SetFindText(AText);
}

QString TAppGridSearch::Text() const
{
    return FEdit ? TStringUtils::Trim(FEdit->text()) : QString();
}

void TAppGridSearch::SetText(const QString &AText)
{
    if (!FEdit)
        return;
    // The change signal starts the timer, which Apply then stops.
    FEdit->setText(AText);
    Apply();
}

bool TAppGridSearch::eventFilter(QObject *AObject, QEvent *AEvent)
{
    // The type first: while the box is being destroyed it is no line edit any more, and
    // the comparison with it would cast it to one.
    if (AEvent->type() != QEvent::KeyPress || AObject != FEdit)
        return false;
    const int key = static_cast<QKeyEvent *>(AEvent)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The key is consumed, so it does not go on to the window's default button.
        Apply();
        return true;
    }
    // Tests the untrimmed text, so a box holding only blanks is cleared as well.
    if (key == Qt::Key_Escape && !FEdit->text().isEmpty()) {
        SetText(QString());
        return true;
    }
    return false;
}
