/*
 * Prepares the grids of a window as it shows and keeps their automatic sums in step with their
 * columns. Initialize hooks the showing of forms, and ConfigureGrids then takes each grid of that
 * window through stretching, configuring and summing. What must be remembered between runs sits on
 * the grid itself: marker objects found by Owns, and SummaryTag on summary items, which tells
 * automatic sums from a window's own. That lets the steps be repeated without doubling anything.
 * Columns are also resolved here by creation order, for code that numbers them that way.
 */
#include "uAppGridGrouping.h"

#include "uAppGridLayout.h"
#include "uAppLayout.h"
#include "uAppScale.h"
#include "uAppSearchCombo.h"
#include "uStringUtils.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QRegularExpression>
#include <QWidget>

namespace {

// The presence of a child of type T serves as a flag on AOwner. Only direct children count, so a
// marker deeper in the object tree says nothing about AOwner; a null owner gives false.
template <typename T> bool Owns(const QObject *AOwner)
{
    return AOwner && AOwner->findChild<T *>(QString(), Qt::FindDirectChildrenOnly);
}

// A word of the list found where a word of the caption starts, so that "szt" is found in
// "Ilość szt." and "sztuk" but not in "Koszt".
bool ContainsAtWordStart(const QString &ACaption, const QString &AWord)
{
    // Each failed hit restarts the search one character on. In "koszt szt." the hit at 2 follows a
    // letter and fails, the one at 6 follows a space and counts.
    for (qsizetype at = ACaption.indexOf(AWord); at >= 0; at = ACaption.indexOf(AWord, at + 1)) {
        if (at == 0 || !ACaption.at(at - 1).isLetterOrNumber())
            return true;
    }
    return false;
}

QStringList CaptionWords(const QString &ACaption)
{
    // Splits on anything but Unicode letters and digits, so Polish letters stay inside their word:
    // "nr dok./rok" gives "nr", "dok" and "rok".
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    return ACaption.split(separators, Qt::SkipEmptyParts);
}

// Finds the item of ALayout (or of a layout inside it) that holds AObject and lets it take
// the spare height; walks out to the widget's own layout.
bool StretchItem(QLayout *ALayout, QObject *AObject)
{
    // One call handles one level: only the direct items of ALayout are compared, and
    // StretchGridItem calls again for each outer layout.
    if (auto *box = qobject_cast<QBoxLayout *>(ALayout)) {
        const bool vertical = box->direction() == QBoxLayout::TopToBottom
                              || box->direction() == QBoxLayout::BottomToTop;
        for (int i = 0; i < box->count(); ++i) {
            QLayoutItem *item = box->itemAt(i);
            if (item->widget() != AObject && item->layout() != AObject)
                continue;
            // A horizontal box shares out width, not height, so it is left alone, as is a stretch
            // that is already set.
            if (vertical && box->stretch(i) == 0) {
                box->setStretch(i, 1);
                return true;
            }
            return false;
        }
    } else if (auto *grid = qobject_cast<QGridLayout *>(ALayout)) {
        for (int i = 0; i < grid->count(); ++i) {
            QLayoutItem *item = grid->itemAt(i);
            if (item->widget() != AObject && item->layout() != AObject)
                continue;
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            // For an item spanning several rows only the first row is considered.
            if (grid->rowStretch(row) == 0) {
                grid->setRowStretch(row, 1);
                return true;
            }
            return false;
        }
    }
    return false;
}

// Returns the innermost layout that holds AObject directly. QWidget::layout() gives just the top
// layout, so nested ones are searched depth first; items without a layout end the recursion
// through the null test.
QLayout *LayoutHolding(QLayout *ALayout, const QObject *AObject)
{
    if (!ALayout)
        return nullptr;
    for (int i = 0; i < ALayout->count(); ++i) {
        QLayoutItem *item = ALayout->itemAt(i);
        if (item->widget() == AObject)
            return ALayout;
        if (QLayout *inner = LayoutHolding(item->layout(), AObject))
            return inner;
    }
    return nullptr;
}

} // namespace

void TAppGridGrouping::Initialize()
{
    TAppScale::OnFormShowing = [](QWidget *AForm) {
        // Runs first, so the two attaching steps meet grids that are already configured.
        ConfigureGrids(AForm);
        TAppGridLayout::AttachForm(AForm);
        TAppSearchCombo::AttachAll(AForm);
    };
}

int TAppGridGrouping::ConfigureGrids(QWidget *AControl)
{
    if (!AControl)
        return 0;
    QList<TAppGridView *> views;
    // findChildren leaves out AControl itself, so a grid passed in directly is added separately.
    if (auto *view = qobject_cast<TAppGridView *>(AControl))
        views.append(view);
    views.append(AControl->findChildren<TAppGridView *>());
    int count = 0;
    for (TAppGridView *view : std::as_const(views)) {
        // A list of another window inside this one is configured when that one shows.
        if (view->window() != AControl->window())
            continue;
        StretchGridItem(view);
        ConfigureView(view);
        ApplySummaries(view);
        ++count;
    }
    return count;
}

void TAppGridGrouping::ConfigureView(TAppGridView *AView)
{
    if (!AView)
        return;
    // A list is configured when it is set up and again each time its window shows; grouping
    // switched off by its window in between stays off, box and all.
    const bool grouping = !Owns<TAppGridOrderKeeper>(AView) || AView->AllowGrouping();
    // The keeper created at the end of this method marks that a first run has taken place. Without
    // it grouping is switched on whatever the view says; with it the view's current setting is
    // carried over.
    AView->SetShowGroupByBox(grouping);
    AView->SetAllowGrouping(grouping);
    AView->SetAllowColumnMoving(true);
    const QList<TAppGridColumn *> columns = AView->Columns();
    for (TAppGridColumn *column : columns) {
        // Columns not offered to the user keep the flags they have, so a hidden key does not
        // become available for grouping here.
        if (!column->VisibleForCustomization())
            continue;
        column->SetAllowGrouping(grouping);
        column->SetAllowMoving(true);
    }
    // Must stay after the value of grouping is worked out: created earlier, the keeper would make
    // a first run look like a repeated one.
    if (!Owns<TAppGridOrderKeeper>(AView))
        new TAppGridOrderKeeper(AView);
}

// Takes one of two routes: a grid placed by a TAppLayoutItem is handled through its groups, and
// otherwise the Qt layouts are climbed up to the window. The result tells whether any setting was
// changed.
bool TAppGridGrouping::StretchGridItem(QWidget *AControl)
{
    bool changed = false;
    // In a window built in code: the list's item and every group above it take the height.
    if (TAppLayoutItem *item = TAppLayoutItem::Of(AControl)) {
        for (TAppLayoutElement *element = item; element; element = element->ParentGroup()) {
            if (element->AlignVert() != avClient) {
                element->SetAlignVert(avClient);
                changed = true;
            }
        }
        return changed;
    }
    for (QWidget *widget = AControl; widget && !widget->isWindow();
         widget = widget->parentWidget()) {
        QSizePolicy policy = widget->sizePolicy();
        // Only the grid's own size policy is altered; the widgets around it just get stretch in
        // their layouts. A policy that already expands is kept.
        if (widget == AControl && !(policy.verticalPolicy() & QSizePolicy::ExpandFlag)) {
            policy.setVerticalPolicy(QSizePolicy::Expanding);
            widget->setSizePolicy(policy);
            changed = true;
        }
        QWidget *parent = widget->parentWidget();
        if (!parent)
            break;
        QLayout *layout = LayoutHolding(parent->layout(), widget);
        // held is whatever the current layout contains directly: first the widget, then each inner
        // layout in turn. The cast below gives null once a layout's parent is a widget, and the
        // outer loop goes on from there.
        QObject *held = widget;
        while (layout) {
            // StretchItem stands left of the || so that it still runs once changed is true;
            // swapped, the climb would stop stretching after the first change.
            changed = StretchItem(layout, held) || changed;
            held = layout;
            layout = qobject_cast<QLayout *>(layout->parent());
        }
    }
    return changed;
}

// Works in two passes: automatic items that no longer apply are removed, then missing ones are
// added. Call it after any change to a column's caption, type, visibility or format, since the
// sums do not follow by themselves.
void TAppGridGrouping::ApplySummaries(TAppGridView *AView)
{
    if (!AView)
        return;
    // When this is false the first pass removes the automatic sums and the second adds none; the
    // window's own items stay in either case.
    const bool wanted = !Owns<TAppGridSummaryOff>(AView) && !HasPositionColumn(AView);
    AView->BeginSummaryUpdate();
    for (TAppGridSummaryItems *items : {&AView->FooterSummary(), &AView->DefaultGroupSummary()}) {
        // Runs backwards so that deleting item i does not shift the items still to be looked at.
        for (int i = items->Count() - 1; i >= 0; --i) {
            const TAppGridSummaryItem item = items->Item(i);
            if (item.Tag != SummaryTag)
                continue;
            bool keep = wanted && item.Column && IsSummable(item.Column);
            // A window's own total of a column takes the place of the automatic one.
            for (int j = 0; keep && j < items->Count(); ++j) {
                const TAppGridSummaryItem &other = items->Item(j);
                if (other.Tag != SummaryTag && other.Column == item.Column)
                    keep = false;
            }
            if (!keep)
                items->Delete(i);
        }
    }
    if (wanted) {
        const QList<TAppGridColumn *> columns = AView->Columns();
        for (TAppGridColumn *column : columns) {
            if (!IsSummable(column))
                continue;
            EnsureSummaryItem(AView->FooterSummary(), column, false);
            EnsureSummaryItem(AView->DefaultGroupSummary(), column, true);
        }
    }
    AView->EndSummaryUpdate();
    // The window's own items count as well, so the footer stays for them even when no automatic
    // sum is left.
    AView->SetShowFooter(AView->FooterSummary().Count() > 0);
    bool groupFooter = false;
    for (int i = 0; i < AView->DefaultGroupSummary().Count(); ++i)
        groupFooter = groupFooter || AView->DefaultGroupSummary().Item(i).InGroupFooter;
    // Only Invisible is replaced when there is something to show, so another mode chosen for the
    // view survives.
    if (!groupFooter)
        AView->SetGroupFooters(TAppGridGroupFooters::Invisible);
    else if (AView->GroupFooters() == TAppGridGroupFooters::Invisible)
        AView->SetGroupFooters(TAppGridGroupFooters::VisibleWhenExpanded);
}

// The grounds for refusal come before the value type. A Currency column "Cena netto" fails on
// "cena", while "Wartość" passes on its type alone; an Integer column must also have a caption
// that names a count.
bool TAppGridGrouping::IsSummable(const TAppGridColumn *AColumn)
{
    if (!AColumn || !AColumn->VisibleForCustomization() || Owns<TAppGridSummaryExcluded>(AColumn))
        return false;
    const QString caption = TStringUtils::PolishLower(AColumn->Caption());
    // A percent sign right after a digit is taken as part of a name: "wartość vat 23%" goes on to
    // the next tests, "rabat %" is refused.
    static const QRegularExpression percent(QStringLiteral("(?<!\\d)%"));
    if (percent.match(caption).hasMatch())
        return false;
    const QStringList never = NeverSummedWords();
    // Matches anywhere in the caption, so the stem "stawk" covers both "stawka" and "stawki".
    for (const QString &word : never) {
        if (caption.contains(word))
            return false;
    }
    switch (AColumn->ValueType()) {
    case TAppGridValueType::Currency:
    case TAppGridValueType::Float:
        return true;
    case TAppGridValueType::Integer: {
        // A number, a code or a year of a record is no count, even when its caption names a
        // counted thing ("Numer dokumentu", "Id kontrahenta").
        const QStringList words = CaptionWords(caption);
        // Compared with whole words, unlike the other lists: as a fragment, "id" would also be
        // found inside "widoczne".
        const QStringList identifiers = IdentifierWords();
        for (const QString &word : words) {
            if (identifiers.contains(word))
                return false;
        }
        // Only the bare caption counts as days to add up; "dni do terminu" goes on to the list
        // below and is refused there.
        if (caption == QStringLiteral("dni"))
            return true;
        const QStringList counts = CountWords();
        for (const QString &word : counts) {
            if (ContainsAtWordStart(caption, word))
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// Looks for a text column captioned exactly "pozycja", in whatever letter case; "Pozycja nr" does
// not count. One such column switches off the automatic sums of the whole view.
bool TAppGridGrouping::HasPositionColumn(const TAppGridView *AView)
{
    if (!AView)
        return false;
    const QList<TAppGridColumn *> columns = AView->ColumnsByCreation();
    for (const TAppGridColumn *column : columns) {
        if (column->ValueType() == TAppGridValueType::String
            && TStringUtils::PolishLower(column->Caption()) == QStringLiteral("pozycja"))
            return true;
    }
    return false;
}

QString TAppGridGrouping::SummaryFormat(const TAppGridColumn *AColumn)
{
    if (!AColumn)
        return QStringLiteral(",0");
    // The column's own format wins, so a sum reads like the cells above it. Without one the value
    // type decides: a Float column gets ",0.####".
    if (AColumn->EditKind() == TAppGridEditKind::Currency && !AColumn->DisplayFormat().isEmpty())
        return AColumn->DisplayFormat();
    switch (AColumn->ValueType()) {
    case TAppGridValueType::Currency:
        return QStringLiteral(",0.00");
    case TAppGridValueType::Float:
        return QStringLiteral(",0.####");
    default:
        return QStringLiteral(",0");
    }
}

void TAppGridGrouping::EnsureSummaryItem(TAppGridSummaryItems &AItems, TAppGridColumn *AColumn,
                                         bool AInGroupFooter)
{
    if (!AColumn)
        return;
    // May find an item the window added itself. That one is neither doubled nor reformatted,
    // because the format below is set only on tagged items.
    int index = AItems.IndexOfColumn(AColumn);
    if (index < 0) {
        TAppGridSummaryItem item;
        item.Tag = SummaryTag;
        item.Column = AColumn;
        item.Kind = TAppGridSummaryKind::Sum;
        item.InGroupFooter = AInGroupFooter;
        index = AItems.Add(item);
    }
    // Done for existing items too, so a format given to the column after its sum was created still
    // reaches the sum.
    if (AItems.Item(index).Tag == SummaryTag)
        AItems.SetFormat(index, SummaryFormat(AColumn));
}

void TAppGridGrouping::ExcludeFromSummaries(TAppGridColumn *AColumn)
{
    if (!AColumn)
        return;
    // The marker has to exist before ApplySummaries runs: IsSummable looks for it, and the first
    // pass then removes the column's automatic sum.
    if (!Owns<TAppGridSummaryExcluded>(AColumn))
        new TAppGridSummaryExcluded(AColumn);
    ApplySummaries(AColumn->View());
}

// Takes ascending Ids as the order of creation. If columns A, B and C have Ids 1, 2 and 3 and C is
// moved to the front, index 0 first yields C, which has two smaller Ids instead of none; the
// sorted copy then gives A.
TAppGridColumn *TAppGridGrouping::ColumnByCreation(const TAppGridView *AView, int AIndex)
{
    if (!AView || AIndex < 0 || AIndex >= AView->ColumnCount())
        return nullptr;
    TAppGridColumn *candidate = AView->Column(AIndex);
    const QList<TAppGridColumn *> columns = AView->Columns();
    int smaller = 0;
    for (const TAppGridColumn *column : columns)
        smaller += column->Id() < candidate->Id() ? 1 : 0;
    // As many smaller Ids as the index asks for means the column is already the right one, and the
    // sort is spared.
    if (smaller == AIndex)
        return candidate;
    QList<TAppGridColumn *> byId = columns;
    std::sort(byId.begin(), byId.end(),
              [](const TAppGridColumn *A, const TAppGridColumn *B) { return A->Id() < B->Id(); });
    return byId.at(AIndex);
}

int TAppGridGrouping::ColumnIndexByCreation(const TAppGridView *AView, int AIndex)
{
    const TAppGridColumn *column = ColumnByCreation(AView, AIndex);
    // A number without a column comes back unchanged instead of raising, so the result alone does
    // not prove that the column exists.
    return column ? column->Index() : AIndex;
}

int TAppGridGrouping::FocusedRecordIndex(const TAppGridView *AView)
{
    // A null view looks like a view without focus, which is why GridFocusedId gives 0 for it.
    return AView ? AView->FocusedRecordIndex() : -1;
}

QStringList TAppGridGrouping::NeverSummedWords()
{
    // Entries must be in lower case, as the caption is lowered before the comparison. They match
    // inside words too, so a short new entry may also stop sums of unrelated columns.
    return {
        QStringLiteral("cena"),        QStringLiteral("ceny"),        QStringLiteral("kurs"),
        QStringLiteral("stawk"),       QStringLiteral("stopa"),       QStringLiteral("procent"),
        QStringLiteral("saldo"),       QStringLiteral("narastająco"), QStringLiteral("licznik"),
        QStringLiteral("przelicznik"), QStringLiteral("limit"),       QStringLiteral("próg"),
        QStringLiteral("poziom"),      QStringLiteral("wymagany"),    QStringLiteral("osiągnięty"),
        QStringLiteral("marża"),       QStringLiteral("narzut"),      QStringLiteral("udział"),
        QStringLiteral("wskaźnik"),    QStringLiteral("nexus"),       QStringLiteral("stan min")};
}

QStringList TAppGridGrouping::CountWords()
{
    // Consulted for Integer columns only and matched at the start of a word, so stems work:
    // "kontrahen" covers "kontrahenci" and "kontrahentów". An entry may contain a space, since it
    // is sought in the whole caption.
    return {QStringLiteral("szt"),          QStringLiteral("liczba"),
            QStringLiteral("ilość"),        QStringLiteral("osób"),
            QStringLiteral("pracowni"),     QStringLiteral("dokument"),
            QStringLiteral("pozycji"),      QStringLiteral("pozycje"),
            QStringLiteral("towarów"),      QStringLiteral("kontrahen"),
            QStringLiteral("zadań"),        QStringLiteral("zadania"),
            QStringLiteral("spisanych"),    QStringLiteral("z różnicą"),
            QStringLiteral("do przyjęcia"), QStringLiteral("do realizacji"),
            QStringLiteral("przypisane"),   QStringLiteral("składniki"),
            QStringLiteral("wydane")};
}

QStringList TAppGridGrouping::IdentifierWords()
{
    // Each entry must be a single word without punctuation, because CaptionWords splits the
    // caption at such characters. Inflected forms need entries of their own: "kod" does not cover
    // "kody".
    return {QStringLiteral("nr"),  QStringLiteral("numer"),
            QStringLiteral("id"),  QStringLiteral("identyfikator"),
            QStringLiteral("kod"), QStringLiteral("rok"),
            QStringLiteral("lp")};
}
