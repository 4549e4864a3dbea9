#pragma once

#include "uPrintDocument.h"

#include <framework/uAppError.h>

#include <QColor>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QFont;
class QPainter;

// A document that cannot be laid out (a table without width). Documents built by the
// register's printouts never raise it.
class EPrintLayoutError : public EAppError
{
public:
    using EAppError::EAppError;
};

// The page model counts in 1/96 inch, whatever device draws it later.
inline constexpr double PrintUnitsPerMm = 96.0 / 25.4;

struct TPrintFont
{
    double PointSize = 8.0;
    bool Bold = false;

    bool operator==(const TPrintFont &) const = default;
};

// One laid-out line of a text box: the left end of its baseline and what it shows.
struct TPrintTextLine
{
    QPointF Origin;
    QString Text;
};

// One text box of a page. Text is the part of the source text the box shows (a box split
// across pages shows only its own lines); Lines are already broken and positioned, so every
// device draws exactly the same lines.
struct TPrintText
{
    QRectF Rect;
    TPrintFont Font;
    QString Text;
    QList<TPrintTextLine> Lines;
};

struct TPrintFill
{
    QRectF Rect;
    QColor Color;
};

struct TPrintPage
{
    QSizeF Size;
    QList<TPrintFill> Fills;
    QList<TPrintText> Texts; // in reading order: page header, blocks, page footer
    QList<QLineF> Lines;
};

struct TPrintLayoutResult
{
    QList<TPrintPage> Pages;
    // The layout stopped because the next page would have passed the limit; Pages then
    // holds the pages made up to the limit.
    bool TooManyPages = false;
};

// Lays a document out on A4 pages in two passes: the first places the blocks one after
// another by their own heights, breaking the pages (a block taller than a page is split by
// lines, a table's header repeats on each of its pages); the second writes the page footers,
// which need the page count.
class TPrintLayout
{
public:
    static TPrintLayoutResult Build(const TPrintDocument &ADocument, const QString &APrintedAt,
                                    int APageLimit);
    // The texts of a page's boxes, each trimmed and followed by CR LF.
    static QString PageText(const TPrintPage &APage);
    // Draws a page onto a painter whose coordinates are the page model's units.
    static void PaintPage(QPainter &APainter, const TPrintPage &APage);
    // The font a box is laid out and drawn with, at the enlarged size both use.
    static QFont Font(const TPrintFont &AFont);
};
