/*
 * Shows a status text in the colour of its kind and recolours it when the theme changes. SetStatus
 * stores the kind first, because ApplyColor, which is also the theme's listener, works from the
 * stored kind alone.
 */
#include "uAppStatusLabel.h"

#include "uAppPlainText.h"
#include "uAppTheme.h"

TAppStatusLabel::TAppStatusLabel(QWidget *AParent)
    : QLabel(AParent)
{
    setObjectName(QStringLiteral("lblStatus"));
    // Messages carry names, paths and driver texts that must never be read as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    ApplyColor();
    TAppTheme::AddListener(this, &TAppStatusLabel::ApplyColor);
}

TAppStatusLabel::~TAppStatusLabel()
{
    // The listener list lives as long as the process, so the label takes its own entry out.
    TAppTheme::RemoveListener(this, &TAppStatusLabel::ApplyColor);
}

void TAppStatusLabel::SetStatus(const QString &AText, TAppStatusKind AKind)
{
    FKind = AKind;
    setText(AText);
    setToolTip(TAppPlainText::ToolTip(AText));
    ApplyColor();
}

QColor TAppStatusLabel::KindColor(TAppStatusKind AKind)
{
    switch (AKind) {
    case TAppStatusKind::Success:
        return TAppTheme::SuccessColor();
    case TAppStatusKind::Warning:
        return TAppTheme::WarningColor();
    case TAppStatusKind::Error:
        return TAppTheme::ErrorColor();
    case TAppStatusKind::Info:
        break;
    }
    return TAppTheme::TextColor();
}

void TAppStatusLabel::ApplyColor()
{
    // Starting from the label's current palette leaves the other roles as they are.
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, KindColor(FKind));
    setPalette(colours);
}
