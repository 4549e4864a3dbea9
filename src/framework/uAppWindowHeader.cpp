/*
 * Builds the header row of a window: a picture label on the left, and on the right a column with
 * the title and an optional line of text. The labels belong to the parent widget passed in, while
 * the row layout has no owner until the caller adds it to a layout of its own.
 */
#include "uAppWindowHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TAppWindowHeader TAppWindowHeader::Build(QWidget *AParent, const TAppWindowHeaderOptions &AOptions)
{
    TAppWindowHeader header;
    header.Layout = new QHBoxLayout;
    header.Layout->setContentsMargins(0, 0, 0, 0);
    header.Layout->setSpacing(12);

    header.Picture = new QLabel(AParent);
    header.Picture->setObjectName(AOptions.PictureName);
    header.Picture->setFixedSize(AOptions.PictureSize, AOptions.PictureSize);
    header.Picture->setScaledContents(true);
    header.Picture->setFocusPolicy(Qt::NoFocus);
    if (!AOptions.Picture.isNull())
        header.Picture->setPixmap(AOptions.Picture);
    header.Layout->addWidget(header.Picture, 0, AOptions.PictureAlignment);

    header.Texts = new QVBoxLayout;
    if (AOptions.TextSpacing >= 0)
        header.Texts->setSpacing(AOptions.TextSpacing);
    header.Title = new QLabel(AOptions.Title, AParent);
    header.Title->setObjectName(QStringLiteral("lblTitle"));
    header.Title->setTextFormat(Qt::PlainText);
    QFont titleFont = header.Title->font();
    titleFont.setPointSizeF(AOptions.TitlePointSize);
    titleFont.setBold(true);
    header.Title->setFont(titleFont);
    header.Texts->addWidget(header.Title);
    // Text stays null when the line is left out, so callers have to check it before use.
    if (AOptions.WithText) {
        header.Text = new QLabel(AOptions.Text, AParent);
        header.Text->setObjectName(QStringLiteral("lblSubtitle"));
        header.Text->setTextFormat(Qt::PlainText);
        header.Texts->addWidget(header.Text);
    }
    header.Layout->addLayout(header.Texts, 1);
    return header;
}

QPixmap TAppWindowHeader::IconPicture(TAppIcon AIcon, const QWidget *AWindow, int APictureSize)
{
    // The label scales its pixmap to its own fixed size, so the extra pixels cost no room: 48 * 3
    // / 2 gives an icon of 72. Multiplying first keeps the integer division from dropping the
    // half.
    return TAppIcons::CreateImage(AIcon, APictureSize * 3 / 2, AWindow->devicePixelRatioF());
}
