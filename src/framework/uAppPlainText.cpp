#include "uAppPlainText.h"

#include <QTextDocument>

QString TAppPlainText::ToolTip(const QString &AText)
{
    if (!Qt::mightBeRichText(AText))
        return AText;
    // Rich text in which every "<", ">" and "&" is escaped. Its lines break where the text's
    // own do and nowhere else, as in a plain tooltip.
    return QStringLiteral("<p style=\"white-space:pre\">") + AText.toHtmlEscaped()
           + QStringLiteral("</p>");
}
