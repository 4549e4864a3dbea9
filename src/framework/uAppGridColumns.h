#pragma once

#include "uAppGrid.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

// The lists of windows built in code, filled the same way everywhere: the window creates the
// columns, sets the number of records and writes each cell from its own records, then reads
// back the identifier of the focused row or focuses the row of an identifier. ARow is a record
// index (the order the window wrote its records in), AColumn the creation order of a column
// (0 for the first one made), whatever the user sorted, grouped, filtered or moved.

// A read-only list: columns fill the width, whole rows are selected and stay visible without
// the focus, typing jumps to a row, "<Brak danych>" when empty, grouping and sums on.
void GridSetup(TAppGridView *AView);
// A new column; a hidden one (a key such as the record's identifier) is not offered to the
// user either. Numbers and money are right-aligned, and the sums are refreshed.
TAppGridColumn *GridAddColumn(TAppGridView *AView, const QString &ACaption,
                              TAppGridValueType AValueType, int AWidth, bool AHidden);
// A date column that shows the day alone.
TAppGridColumn *GridAddDateColumn(TAppGridView *AView, const QString &ACaption, int AWidth);
// Money or numbers shown in AFormat (TAppNumberFormat), right-aligned everywhere.
void GridSetColumnFormat(TAppGridColumn *AColumn, const QString &AFormat);
void GridSetRowCount(TAppGridView *AView, int ACount);
int GridRowCount(const TAppGridView *AView);
void GridSetValue(TAppGridView *AView, int ARow, int AColumn, const QVariant &AValue);
// An empty cell for the zero date, else the date (and time) itself.
void GridSetDate(TAppGridView *AView, int ARow, int AColumn, const QDateTime &ADate);
void GridSetDate(TAppGridView *AView, int ARow, int AColumn, const QDate &ADate);
QVariant GridGetValue(const TAppGridView *AView, int ARow, int AColumn);
// The record of the focused data row; -1 when nothing or a group row is focused.
int GridFocusedRow(const TAppGridView *AView);
// The whole number in column AColumn of the focused data row; 0 without one or for an empty
// cell.
qint64 GridFocusedId(const TAppGridView *AView, int AColumn);
// Focuses and selects the first shown record whose cell in AColumn equals AValue; false, with
// nothing changed, when no shown record has it (a record the filter hides is never focused).
bool GridLocateId(TAppGridView *AView, qint64 AValue, int AColumn);
