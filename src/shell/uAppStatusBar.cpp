#include "uAppStatusBar.h"

#include <framework/uAppCodeForm.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QStatusBar>
#include <QtMath>

#include <algorithm>

namespace {

const char *const PanelProperty = "appStatusPanel";
const char *const FlexibleProperty = "appStatusFlexible";

struct TPanelLayout
{
    bool Flexible = false;
    int Width = 0;
    int MinWidth = 0;
    // Takes a share of the room left over. Qt gives a sharing panel its share and no more,
    // whatever its text needs, so the database's long name takes the width of its text
    // first instead, and the person's panel gets the rest.
    bool Shares = true;
};

constexpr TPanelLayout Layouts[TAppStatusBar::PanelCount] = {
    {false, 280, 0, false},
    {true, 200, 120, false},
    {false, 140, 0, false},
    {true, 560, 240, true},
};

// A panel asks for the width of its whole text: the bar gives every panel its text while it
// has the room, and only then shares what is left over among the flexible ones. Short of
// room a panel shrinks to its minimum and ends its text with "…".
class TAppStatusPanel : public TAppEllipsisLabel
{
public:
    using TAppEllipsisLabel::TAppEllipsisLabel;

    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        // The eliding measures in fractions of a pixel; a width rounded down would cut.
        const int textWidth = qCeil(QFontMetricsF(font()).horizontalAdvance(text())) + 1;
        return {textWidth + margins.left() + margins.right(),
                TAppEllipsisLabel::sizeHint().height()};
    }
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
        if (Layouts[i].Flexible) {
            SetFlexible(panels.at(i), Layouts[i].Width, Layouts[i].MinWidth);
            if (!Layouts[i].Shares)
                SetStretch(panels.at(i), 0);
        } else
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
    auto *panel = new TAppStatusPanel(AStatusBar);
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
    // Never narrower than its width, and wider only as far as its text needs: a fixed panel
    // takes no share of the room left over.
    APanel->setMinimumWidth(AWidth);
    APanel->setMaximumWidth(QWIDGETSIZE_MAX);
    APanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    SetStretch(APanel, 0);
}

void TAppStatusBar::SetFlexible(QLabel *APanel, int AWidth, int AMinWidth)
{
    if (!APanel)
        return;
    APanel->setProperty(FlexibleProperty, true);
    APanel->setMinimumWidth(AMinWidth);
    APanel->setMaximumWidth(QWIDGETSIZE_MAX);
    APanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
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
