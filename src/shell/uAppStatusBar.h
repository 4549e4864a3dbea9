#pragma once

#include <QList>

class QLabel;
class QStatusBar;

// The panels of the main window's status bar: 0 the user, 1 the database, 2 the program
// version, 3 the person keeping the register, and the fifth, added by the window registry,
// with the status line of the active tab. Every panel gets the width of its whole text while
// the bar has the room. A fixed panel is never narrower than its width; a flexible panel never
// narrower than its minimum, and the person's and the tab's panels share the room left over.
// Widths are given at 100 %; the window scale takes them along with everything else.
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
