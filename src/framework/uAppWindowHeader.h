#pragma once

#include "uAppIcons.h"

#include <QPixmap>
#include <QString>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

struct TAppWindowHeaderOptions
{
    QString PictureName = QStringLiteral("imgHeader");
    QPixmap Picture;
    int PictureSize = 48;
    Qt::Alignment PictureAlignment = Qt::AlignTop;
    QString Title;
    qreal TitlePointSize = 18;
    // Without a text line the column holds the title alone; a window may add its own below.
    bool WithText = true;
    QString Text;
    // -1: the column takes the spacing of the header row.
    int TextSpacing = -1;
};

// The header at the top of a window: a picture beside a bold title with a line of text under
// it. Every window builds it here, so the names, sizes and fonts that the form fitting and the
// tabbed workspace look for when they fold a header into one line are the same everywhere.
class TAppWindowHeader
{
public:
    // The labels get AParent; the window adds Layout to its own layout.
    static TAppWindowHeader Build(QWidget *AParent, const TAppWindowHeaderOptions &AOptions);
    // An icon drawn larger than the picture, so that it stays sharp when the window is scaled.
    static QPixmap IconPicture(TAppIcon AIcon, const QWidget *AWindow, int APictureSize = 48);

    QHBoxLayout *Layout = nullptr;
    QLabel *Picture = nullptr;
    // The title and the text line, one under the other.
    QVBoxLayout *Texts = nullptr;
    QLabel *Title = nullptr;
    QLabel *Text = nullptr;
};
