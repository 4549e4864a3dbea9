#include "uAppStatusBar.h"

#include <framework/uAppCodeForm.h>

#include <QLabel>
#include <QStatusBar>

#include <algorithm>

namespace {

const char *const PanelProperty = "appStatusPanel";
const char *const FlexibleProperty = "appStatusFlexible";

struct TPanelLayout
{
    bool Flexible = false;
    int Width = 0;
    int MinWidth = 0;
};

constexpr TPanelLayout Layouts[TAppStatusBar::PanelCount] = {
    {false, 280, 0},
    {true, 200, 120},
    {false, 140, 0},
    {true, 560, 240},
};

// The status bar's layout gives the flexible panels the room left over in proportion to this.
void SetStretch(QLabel *APanel, int AStretch)
{
    auto *bar = qobject_cast<QStatusBar *>(APanel->parentWidget());
    if (!bar)
        return;
    bar->removeWidget(APanel);
    bar->insertPermanentWidget(APanel->property(PanelProperty).toInt(), APanel, AStretch);
    APanel->show();
}

} // namespace

void TAppStatusBar::EnsurePanels(QStatusBar *AStatusBar)
{
    if (!AStatusBar)
        return;
    while (Panels(AStatusBar).size() < PanelCount)
        AddPanel(AStatusBar);
    ApplyLayout(AStatusBar);
}

void TAppStatusBar::ApplyLayout(QStatusBar *AStatusBar)
{
    const QList<QLabel *> panels = Panels(AStatusBar);
    for (int i = 0; i < PanelCount && i < panels.size(); ++i) {
        if (Layouts[i].Flexible)
            SetFlexible(panels.at(i), Layouts[i].Width, Layouts[i].MinWidth);
        else
            SetFixed(panels.at(i), Layouts[i].Width);
    }
}

QList<QLabel *> TAppStatusBar::Panels(const QStatusBar *AStatusBar)
{
    QList<QLabel *> panels;
    if (!AStatusBar)
        return panels;
    const QList<QLabel *> labels =
        AStatusBar->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    for (QLabel *label : labels) {
        if (label->property(PanelProperty).isValid())
            panels.append(label);
    }
    std::sort(panels.begin(), panels.end(), [](const QLabel *A, const QLabel *B) {
        return A->property(PanelProperty).toInt() < B->property(PanelProperty).toInt();
    });
    return panels;
}

QLabel *TAppStatusBar::Panel(const QStatusBar *AStatusBar, int AIndex)
{
    const QList<QLabel *> panels = Panels(AStatusBar);
    return AIndex >= 0 && AIndex < panels.size() ? panels.at(AIndex) : nullptr;
}

QLabel *TAppStatusBar::AddPanel(QStatusBar *AStatusBar)
{
    const int index = int(Panels(AStatusBar).size());
    // A panel shows what fits with "…" at the end and the whole text as its tooltip, so a
    // long user or database name is seen to go on.
    auto *panel = new TAppEllipsisLabel(AStatusBar);
    panel->setObjectName(QStringLiteral("pnlStatus%1").arg(index));
    panel->setProperty(PanelProperty, index);
    panel->setTextFormat(Qt::PlainText);
    panel->setContentsMargins(4, 0, 4, 0);
    // Permanent panels: a hint that the status bar shows for a moment never hides them.
    AStatusBar->addPermanentWidget(panel);
    return panel;
}

void TAppStatusBar::SetFixed(QLabel *APanel, int AWidth)
{
    if (!APanel)
        return;
    APanel->setProperty(FlexibleProperty, false);
    APanel->setMinimumWidth(0);
    APanel->setFixedWidth(AWidth);
    APanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    SetStretch(APanel, 0);
}

void TAppStatusBar::SetFlexible(QLabel *APanel, int AWidth, int AMinWidth)
{
    if (!APanel)
        return;
    APanel->setProperty(FlexibleProperty, true);
    APanel->setMinimumWidth(AMinWidth);
    APanel->setMaximumWidth(QWIDGETSIZE_MAX);
    APanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    SetStretch(APanel, AWidth);
}

void TAppStatusBar::LayoutExtraPanel(QLabel *APanel)
{
    SetFlexible(APanel, 240, 120);
}

bool TAppStatusBar::IsFlexible(const QLabel *APanel)
{
    return APanel && APanel->property(FlexibleProperty).toBool();
}
