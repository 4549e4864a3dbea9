#include "uAppStatusBar.h"

#include <framework/uAppCodeForm.h>
#include <framework/uAppScale.h>

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QSizeGrip>
#include <QStatusBar>
#include <QtMath>

#include <algorithm>
#include <vector>

namespace {

const char *const PanelProperty = "appStatusPanel";
const char *const FlexibleProperty = "appStatusFlexible";
const char *const WidthProperty = "appStatusWidth";
const char *const MinWidthProperty = "appStatusMinWidth";
const char *const SharesProperty = "appStatusShares";
// The panel with the status line of the active tab.
constexpr int MessagePanel = TAppStatusBar::PanelCount;
// What a panel keeps at least, at 100 %, when the window is too narrow for the rest: room
// for a few letters and "…".
constexpr int PanelFloor = 40;
// The spacing of the status bar's own layout: before the first panel and between panels.
constexpr int LeadingSpace = 2;
constexpr int PanelSpacing = 6;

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

// Lays the panels out as the bar's layout alone cannot: the message of the active tab takes
// the room it needs first, every other panel then gets its whole text while there is room
// and at least its width (a fixed panel) or its minimum (a flexible one); short of room those
// shrink towards a few letters with "…", and only then the message shrinks too. Room left
// over goes to the sharing panels in proportion to their widths.
class TAppStatusBarFitter : public QObject
{
public:
    explicit TAppStatusBarFitter(QStatusBar *ABar)
        : QObject(ABar)
        , FBar(ABar)
    {
        ABar->installEventFilter(this);
    }

    static TAppStatusBarFitter *Of(QStatusBar *ABar)
    {
        for (QObject *child : ABar->children()) {
            if (auto *fitter = dynamic_cast<TAppStatusBarFitter *>(child))
                return fitter;
        }
        return new TAppStatusBarFitter(ABar);
    }

    void Fit()
    {
        if (FFitting)
            return;
        FFitting = true;
        const QList<QLabel *> panels = TAppStatusBar::Panels(FBar);
        const int scale = TAppScale::WidgetScale(FBar);
        const auto scaled = [scale](int AValue) { return TAppScale::Scaled(AValue, scale); };
        const qsizetype count = panels.size();
        const auto size = std::size_t(count);
        std::vector<int> want(size), soft(size), floor(size), width(size);
        int weights = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const QLabel *panel = panels.at(i);
            const bool flexible = panel->property(FlexibleProperty).toBool();
            const int least =
                scaled(panel->property(flexible ? MinWidthProperty : WidthProperty).toInt());
            const auto at = std::size_t(i);
            want[at] = std::max(panel->sizeHint().width(), least);
            soft[at] = std::min(want[at], least);
            floor[at] = std::min(want[at], scaled(PanelFloor));
            if (panel->property(SharesProperty).toBool())
                weights += panel->property(WidthProperty).toInt();
        }
        int room =
            FBar->width() - LeadingSpace - PanelSpacing * int(std::max<qsizetype>(0, count - 1));
        const auto *grip = FBar->findChild<QSizeGrip *>();
        if (grip && grip->isVisible())
            room -= grip->width() + 1 + std::max(0, FBar->layout()->spacing());
        const auto sum = [&](const std::vector<int> &AValues, bool AWithMessage) {
            int total = 0;
            for (qsizetype i = 0; i < count; ++i)
                if (AWithMessage || i != MessagePanel)
                    total += AValues[std::size_t(i)];
            return total;
        };
        const bool hasMessage = count > MessagePanel;
        int rest = room;
        if (hasMessage) {
            const auto at = std::size_t(MessagePanel);
            width[at] = std::clamp(room - sum(floor, false), floor[at], want[at]);
            rest -= width[at];
        }
        const int wanted = sum(want, false);
        const int softs = sum(soft, false);
        const int floors = sum(floor, false);
        for (qsizetype i = 0; i < count; ++i) {
            if (i == MessagePanel)
                continue;
            const auto at = std::size_t(i);
            if (rest >= wanted)
                width[at] = want[at];
            else if (rest >= softs)
                width[at] = soft[at]
                            + int(qint64(want[at] - soft[at]) * (rest - softs)
                                  / std::max(1, wanted - softs));
            else
                width[at] = floor[at]
                            + int(qint64(soft[at] - floor[at]) * std::max(0, rest - floors)
                                  / std::max(1, softs - floors));
        }
        if (rest > wanted && weights > 0) {
            const int spare = rest - wanted;
            for (qsizetype i = 0; i < count; ++i) {
                if (panels.at(i)->property(SharesProperty).toBool())
                    width[std::size_t(i)] +=
                        spare * panels.at(i)->property(WidthProperty).toInt() / weights;
            }
        }
        for (qsizetype i = 0; i < count; ++i)
            panels.at(i)->setFixedWidth(std::max(0, width[std::size_t(i)]));
        FFitting = false;
    }

protected:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        if (AObject == FBar
            && (AEvent->type() == QEvent::Resize || AEvent->type() == QEvent::LayoutRequest))
            Fit();
        return QObject::eventFilter(AObject, AEvent);
    }

private:
    QStatusBar *FBar = nullptr;
    bool FFitting = false;
};

void Remember(QLabel *APanel, bool AFlexible, int AWidth, int AMinWidth, bool AShares)
{
    APanel->setProperty(FlexibleProperty, AFlexible);
    APanel->setProperty(WidthProperty, AWidth);
    APanel->setProperty(MinWidthProperty, AMinWidth);
    APanel->setProperty(SharesProperty, AShares);
    if (auto *bar = qobject_cast<QStatusBar *>(APanel->parentWidget()))
        TAppStatusBarFitter::Of(bar);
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
            if (!Layouts[i].Shares) {
                panels.at(i)->setProperty(SharesProperty, false);
                SetStretch(panels.at(i), 0);
            }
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
    Remember(APanel, false, AWidth, AWidth, false);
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
    Remember(APanel, true, AWidth, AMinWidth, true);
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
