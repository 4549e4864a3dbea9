#pragma once

#include <QList>
#include <QString>

#include <optional>

class TAppGridView;

// How one column stood: its place among the columns, its width in pixels at the density the
// layout was taken at, whether it was shown, grouped and sorted.
struct TAppGridColumnState
{
    int Position = 0;
    int Width = 0;
    bool Visible = true;
    int GroupIndex = -1;
    int SortOrder = 0; // 0 none, 1 ascending, 2 descending
    int SortIndex = -1;
};

// The arrangement of a list as the user left it, for the settings store or kept in memory as
// the window's own layout. A layout belongs to one exact set of columns (Signature); it is
// checked as a whole before any of it is applied, so a damaged or foreign layout leaves the
// list as the window designed it.
struct TAppGridLayoutState
{
    int Version = 0;
    QString Signature;
    int SourceDpi = 0;
    QList<TAppGridColumnState> Columns; // in creation order
};

class TAppGridStorage
{
public:
    static constexpr int FormatVersion = 1;

    static TAppGridLayoutState Take(const TAppGridView *AView);
    // Empty when the layout fits the list, else what is wrong with it (for the log).
    static QString Problem(const TAppGridView *AView, const TAppGridLayoutState &AState);
    // Applies a layout that fits; false (and the list unchanged) otherwise.
    static bool Apply(TAppGridView *AView, const TAppGridLayoutState &AState);

    // The layout in the settings key AKey (a full key path), sub-key AName; the key is made
    // anew, so nothing of an earlier layout stays. False when it cannot be written.
    static bool Write(const TAppGridLayoutState &AState, const QString &AKey, const QString &AName);
    // What is stored there; nothing when the key is missing or a value cannot be read.
    static std::optional<TAppGridLayoutState> Read(const QString &AKey, const QString &AName);
};
