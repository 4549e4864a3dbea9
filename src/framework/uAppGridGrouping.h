#pragma once

#include "uAppGrid.h"

#include <QObject>
#include <QStringList>

class QWidget;

// Markers owned by a list or a column; only their presence counts.
// The list was configured for grouping and moving columns.
class TAppGridOrderKeeper : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
};

// The list gets no automatic sums at all.
class TAppGridSummaryOff : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
};

// The column is never summed automatically.
class TAppGridSummaryExcluded : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
};

// Every list of every window can be grouped by dragging a column header into the group-by
// panel, its columns can be moved, and columns of amounts and counts are summed in the footer
// and in the group footers without the window asking. The rules of which columns are summed
// sit here. The routines of the code-built windows address columns by creation order through
// ColumnByCreation, so that the user's moving of columns never changes what a program reads.
class TAppGridGrouping
{
public:
    // The tag of the summary items this module makes: "MUS" read as a little-endian integer.
    static constexpr int SummaryTag = 0x53554D;

    // Hooks the configuration into the showing of every window (grids, stored layouts,
    // search combos); called by the UI framework start-up.
    static void Initialize();
    // Configures every list inside AControl and refreshes its sums; the number of lists.
    static int ConfigureGrids(QWidget *AControl);
    static void ConfigureView(TAppGridView *AView);
    // Lets a list take the height its window has to spare: the list and every layout around
    // it stretch vertically. True when anything changed.
    static bool StretchGridItem(QWidget *AControl);
    static void ApplySummaries(TAppGridView *AView);
    static bool IsSummable(const TAppGridColumn *AColumn);
    // A list of numbered item positions (a text column "Pozycja") is never summed.
    static bool HasPositionColumn(const TAppGridView *AView);
    static QString SummaryFormat(const TAppGridColumn *AColumn);
    static void EnsureSummaryItem(TAppGridSummaryItems &AItems, TAppGridColumn *AColumn,
                                  bool AInGroupFooter);
    static void ExcludeFromSummaries(TAppGridColumn *AColumn);
    static TAppGridColumn *ColumnByCreation(const TAppGridView *AView, int AIndex);
    static int ColumnIndexByCreation(const TAppGridView *AView, int AIndex);
    static int FocusedRecordIndex(const TAppGridView *AView);

    // Words of a caption (lower case) that keep a column out of the sums, and the counts
    // that an integer column is summed for.
    static QStringList NeverSummedWords();
    static QStringList CountWords();
    // Whole words that make an integer column an identifier (a number, a code, a year).
    static QStringList IdentifierWords();
};
