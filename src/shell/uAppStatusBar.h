#pragma once

#include <QList>

class QLabel;
class QStatusBar;

// The panels of the main window's status bar: 0 the user, 1 the database, 2 the program
// version, 3 the person keeping the register, and the fifth, added by the window registry,
// with the status line of the active tab. That message takes the room it needs first; every
// other panel then gets the width of its whole text while the bar has the room, a fixed panel
// at least its width and a flexible panel at least its minimum, and the person's and the
// tab's panels share the room left over. Only a window too narrow for that makes the panels
// shrink, their texts ending with "…" and whole in their tooltips. Widths are given at 100 %
// and taken to the window's scale.
class TAppStatusBar
{
public:
    static constexpr int PanelCount = 4;

    // Adds text panels until there are four, then lays them out.
    static void EnsurePanels(QStatusBar *AStatusBar);
    static void ApplyLayout(QStatusBar *AStatusBar);
    // The bar's panels in order.
    static QList<QLabel *> Panels(const QStatusBar *AStatusBar);
    static QLabel *Panel(const QStatusBar *AStatusBar, int AIndex);
    static QLabel *AddPanel(QStatusBar *AStatusBar);
    static void SetFixed(QLabel *APanel, int AWidth);
    static void SetFlexible(QLabel *APanel, int AWidth, int AMinWidth);
    static void LayoutExtraPanel(QLabel *APanel);
    static bool IsFlexible(const QLabel *APanel);
};
