#pragma once

#include "uAppStatusKind.h"

#include <QLabel>

// The status line of a window: a plain text coloured by what it reports. The label keeps the
// kind and colours itself again when the appearance switches, because a colour chosen for the
// light background is hard to read on the dark one and the window would otherwise have to
// remember every status it showed.
class TAppStatusLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TAppStatusLabel(QWidget *AParent = nullptr);
    ~TAppStatusLabel() override;

    // The text is also the tooltip, shown as it stands: a long message wraps or is cut where
    // the window is small.
    void SetStatus(const QString &AText, TAppStatusKind AKind);
    TAppStatusKind Kind() const { return FKind; }

    static QColor KindColor(TAppStatusKind AKind);

private:
    void ApplyColor();

    TAppStatusKind FKind = TAppStatusKind::Info;
};
