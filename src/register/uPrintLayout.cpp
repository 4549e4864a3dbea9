/*
 * Lays a print document out on A4 pages and paints them. Build runs a TPaginator, which measures
 * each band of text boxes, places it at the cursor FY and moves to a new page when it would cross
 * FBottom. The resulting pages hold only fills, lines and positioned text, so PaintPage and
 * PageText make no layout decisions. Each section opens a new page, and a table's header is
 * repeated where the table continues. Footers are added last, when the page count is known.
 * Measuring and painting must share TPrintLayout::Font and FontScale, or text would no longer fit
 * its boxes.
 */
#include "uPrintLayout.h"

#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Text is measured and drawn with a font of a fixed pixel size, twelve times its size in page
// units, that the painter scales down. A pixel size does not follow the device's resolution,
// every point size we use becomes a whole number of pixels, and at that size the rounding of
// advances is negligible: preview, printer and PDF break every line at the same place.
constexpr double FontScale = 12.0;
// Tolerance in page units for sums of doubles: a band that fills the page exactly must not be
// pushed to the next one by a rounding error.
constexpr double Eps = 1e-6;

// A4, whatever the printer's default paper is: page counts must not change between
// computers.
constexpr double PaperShortMm = 210.0;
constexpr double PaperLongMm = 297.0;
// Taken off all four sides, which leaves 190 mm of width in portrait and 277 mm in landscape.
constexpr double MarginMm = 10.0;

// The gaps apply on both sides of a box, so text has the cell width less 4 units, and a box needs
// 2 units more than its lines.
constexpr double TextGapX = 2.0;
constexpr double TextGapY = 1.0;
constexpr double LineWidth = 1.0;

// The band is higher than its text box; the 9.45 units left over separate the rule under the
// header from the body.
constexpr double PageHeaderHeight = 28.35;
constexpr double PageHeaderTextHeight = 18.9;
constexpr double PageFooterHeight = 18.9;
constexpr double SectionTitleHeight = 30.24;
// Smaller than the title band by 3.78 units. Measure keeps that space below the title even when
// the title wraps and the box grows.
constexpr double SectionTitleTextHeight = 26.46;
constexpr double NotesHeight = 28.35;
// Space above the notes. With the text height it makes 26.46, so 1.89 units of the band remain
// below.
constexpr double NotesTextTop = 7.56;
constexpr double NotesTextHeight = 18.9;
constexpr double RowHeight = 18.9;
constexpr double TableHeaderHeight = 22.68;

// Only the ratio of the two shares matters, since Columns divides each by their sum.
constexpr double PairCaptionShare = 35.0;
constexpr double PairValueShare = 65.0;
constexpr double DocumentTitleShare = 0.4;
constexpr double FooterTextShare = 0.7;

const QColor TableHeaderFill(0xED, 0xED, 0xED);

// Sizes are in points. Font turns them into pixels, and each of these gives a whole number: 7
// gives 112, 8 gives 128, 10 gives 160 and 12 gives 192.
constexpr TPrintFont DocumentTitleFont{10.0, true};
constexpr TPrintFont SubtitleFont{8.0, false};
constexpr TPrintFont FooterFont{7.0, false};
constexpr TPrintFont SectionTitleFont{12.0, true};
constexpr TPrintFont BodyFont{8.0, false};
constexpr TPrintFont BodyBoldFont{8.0, true};

const QString PagePattern = QStringLiteral("Strona %d z %d");

enum class TVAlign { Top, Center, Bottom };

// A font with its metrics, kept so that each is computed once. Ascent and LineHeight are already
// divided by FontScale and are in page units, while widths read from Metrics are still FontScale
// times larger.
struct TFontInfo
{
    explicit TFontInfo(const TPrintFont &AKey)
        : Key(AKey)
        , Font(TPrintLayout::Font(AKey))
        , Metrics(Font)
        , Ascent(Metrics.ascent() / FontScale)
        , LineHeight(Metrics.lineSpacing() / FontScale)
    {}

    TPrintFont Key;
    // Must stay declared before Metrics, which is constructed from it; members are initialised in
    // declaration order.
    QFont Font;
    QFontMetricsF Metrics;
    double Ascent = 0.0;
    double LineHeight = 0.0;
};

// Creates each font on first use and keeps it as long as the paginator lives. Equal keys share an
// entry, as the subtitle and body fonts do.
class TFonts
{
public:
    const TFontInfo &Get(const TPrintFont &AKey)
    {
        for (const auto &info : FFonts) {
            if (info->Key == AKey)
                return *info;
        }
        FFonts.push_back(std::make_unique<TFontInfo>(AKey));
        return *FFonts.back();
    }

private:
    // Held by pointer because TMeasured keeps addresses of the entries; they must not move when
    // the vector grows.
    std::vector<std::unique_ptr<TFontInfo>> FFonts;
};

// A line of a text box as offsets into its source text. Width is in page units, or below 0
// when it has not been measured (only alignment other than left needs it).
struct TLine
{
    // Start is included and End is not, as in the usual half-open range; both count from the start
    // of the whole cell text, not of the paragraph.
    qsizetype Start = 0;
    qsizetype End = 0;
    double Width = -1.0;
};

// Appends the lines of one paragraph, which holds no line break. AWidth is in the enlarged units
// of the font metrics, that is page units times FontScale.
void BreakParagraph(const QString &AText, qsizetype AStart, qsizetype AEnd, const TFontInfo &AFont,
                    double AWidth, QList<TLine> &ALines)
{
    // A blank paragraph still yields a line, so empty lines inside notes keep their height. The
    // early return also protects the look at the last character below.
    if (AStart == AEnd) {
        ALines.append(TLine{AStart, AStart, 0.0});
        return;
    }
    const QString paragraph = AText.mid(AStart, AEnd - AStart);
    // Most cells hold one short line: one measurement decides, without a full text layout.
    const double advance = AFont.Metrics.horizontalAdvance(paragraph);
    if (advance <= AWidth) {
        // TextBox trims the end of a line before drawing it, so a width that includes trailing
        // blanks would misplace centred and right-aligned text. Such a line is marked as not
        // measured.
        const bool trailingBlank = paragraph.back().unicode() <= 0x20;
        ALines.append(TLine{AStart, AEnd, trailingBlank ? -1.0 : advance / FontScale});
        return;
    }
    QTextLayout layout(paragraph, AFont.Font);
    QTextOption option;
    // Breaks between words where possible and inside a word only when the word alone is wider than
    // the box.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the line is read: this call decides how much text the
        // line takes and where the next one starts.
        line.setLineWidth(AWidth);
        // QTextLayout counts from the start of the paragraph, so AStart is added to get offsets
        // into the whole text.
        ALines.append(
            TLine{AStart + line.textStart(), AStart + line.textStart() + line.textLength(), -1.0});
    }
    layout.endLayout();
}

// Paragraphs end at CR LF, CR or LF; each is word-wrapped to the width (in page units).
QList<TLine> BreakLines(const QString &AText, const TFontInfo &AFont, double AWidth)
{
    QList<TLine> lines;
    // An empty text has no lines at all, unlike a blank paragraph inside a text, so an empty cell
    // does not make its band grow.
    if (AText.isEmpty())
        return lines;
    // A column narrower than its two gaps would leave a negative width; it is raised to one unit,
    // and the text then wraps very tightly.
    const double width = std::max(AWidth, 1.0) * FontScale;
    const qsizetype length = AText.size();
    qsizetype start = 0;
    for (;;) {
        qsizetype end = start;
        while (end < length && AText.at(end) != u'\r' && AText.at(end) != u'\n')
            ++end;
        BreakParagraph(AText, start, end, AFont, width, lines);
        if (end >= length)
            break;
        // CR LF is skipped as one break: "a\r\nb" gives the ranges 0 to 1 and 3 to 4. A break at
        // the very end of the text adds one blank line.
        const bool crlf = AText.at(end) == u'\r' && end + 1 < length && AText.at(end + 1) == u'\n';
        start = end + (crlf ? 2 : 1);
    }
    return lines;
}

// A text box before it is measured. Left and Width are in page units, and Left leaves out the page
// margin, which EmitPart adds.
struct TCell
{
    double Left = 0.0; // from the left edge of the print area
    double Width = 0.0;
    TPrintFont Font = BodyFont;
    TPrintAlign Align = paLeft;
    TVAlign VAlign = TVAlign::Top;
    bool Fill = false;
    QString Text;
};

// One band: text boxes side by side that grow together to the tallest of them.
struct TBand
{
    // ObjectTop is the space above the boxes, ObjectHeight their least height and Height the least
    // height of the whole band, with the space below included.
    double ObjectTop = 0.0;
    double ObjectHeight = RowHeight;
    double Height = RowHeight;
    bool Frame = false;
    QList<TCell> Cells;

    double BottomPad() const { return std::max(0.0, Height - ObjectTop - ObjectHeight); }
};

// What Measure found out about a band. Fonts and Lines run parallel to the band's cells, so the
// two objects must be passed on together and the cells left unchanged in between.
struct TMeasured
{
    QList<const TFontInfo *> Fonts;
    QList<QList<TLine>> Lines;
    double ObjectHeight = 0.0;
    double Height = 0.0;
};

struct TColumns
{
    QList<double> Left;
    QList<double> Width;
    QList<TPrintAlign> Align;
};

// Thrown by StartPage to leave any depth of layout at once and caught in Run; it does not leave
// the class.
struct TPageLimitReached
{
};

class TPaginator
{
public:
    // Keeps a reference to the document, which must outlive the paginator. Header and footer are
    // measured here because FBottom, which every later placement relies on, depends on the
    // footer's height.
    TPaginator(const TPrintDocument &ADocument, const QString &APrintedAt, int APageLimit)
        : FDocument(ADocument)
        , FPageLimit(APageLimit)
    {
        const double widthMm = ADocument.Landscape ? PaperLongMm : PaperShortMm;
        const double heightMm = ADocument.Landscape ? PaperShortMm : PaperLongMm;
        FPageSize = QSizeF(widthMm * PrintUnitsPerMm, heightMm * PrintUnitsPerMm);
        FLeft = MarginMm * PrintUnitsPerMm;
        FTop = MarginMm * PrintUnitsPerMm;
        FWidth = (widthMm - 2 * MarginMm) * PrintUnitsPerMm;

        FPageHeader.ObjectHeight = PageHeaderTextHeight;
        FPageHeader.Height = PageHeaderHeight;
        FPageHeader.Cells = {TCell{0.0, DocumentTitleShare * FWidth, DocumentTitleFont, paLeft,
                                   TVAlign::Bottom, false, ADocument.Title},
                             TCell{DocumentTitleShare * FWidth, (1.0 - DocumentTitleShare) * FWidth,
                                   SubtitleFont, paRight, TVAlign::Bottom, false,
                                   ADocument.Subtitle}};
        // Measured once and reused on each page. A long title wraps and makes the header higher,
        // and the body then starts lower.
        FPageHeaderMeasured = Measure(FPageHeader);

        QString printed = ADocument.Footer;
        if (!printed.isEmpty())
            printed += QStringLiteral(" - ");
        printed += QStringLiteral("wydrukowano ") + APrintedAt;
        FPageFooter.ObjectHeight = PageFooterHeight;
        FPageFooter.Height = PageFooterHeight;
        FPageFooter.Cells = {
            TCell{0.0, FooterTextShare * FWidth, FooterFont, paLeft, TVAlign::Top, false, printed},
            TCell{FooterTextShare * FWidth, (1.0 - FooterTextShare) * FWidth, FooterFont, paRight,
                  TVAlign::Top, false, QString()}};
        // The footer's room is reserved before the page count is known: measure it with the
        // longest page number it can ever show.
        FPageFooter.Cells[1].Text = Format(PagePattern, {APageLimit, APageLimit});
        FFooterHeight = Measure(FPageFooter).Height;
        FBottom = FPageSize.height() - MarginMm * PrintUnitsPerMm - FFooterHeight;
    }

    // To be called once, since the pages are moved out at the end. Reaching the page limit is a
    // normal result: the pages finished so far are returned with footers. EPrintLayoutError for
    // bad column widths goes through to the caller.
    TPrintLayoutResult Run()
    {
        TPrintLayoutResult result;
        try {
            for (const TPrintSection &section : FDocument.Sections)
                LayOutSection(section);
        } catch (const TPageLimitReached &) {
            result.TooManyPages = true;
        }
        // Runs after a page limit stop too, so a shortened document counts only the pages it
        // really has.
        AddFooters();
        result.Pages = std::move(FPages);
        return result;
    }

private:
    // Wraps each cell to its width and gives all boxes of the band the height of the tallest.
    // Nothing is placed, so it can be used to ask whether a band would fit.
    TMeasured Measure(const TBand &ABand)
    {
        TMeasured measured;
        measured.Fonts.reserve(ABand.Cells.size());
        measured.Lines.reserve(ABand.Cells.size());
        double content = 0.0;
        for (const TCell &cell : ABand.Cells) {
            const TFontInfo &font = FFonts.Get(cell.Font);
            QList<TLine> lines = BreakLines(cell.Text, font, cell.Width - 2 * TextGapX);
            if (!lines.isEmpty())
                content = std::max(content, 2 * TextGapY + lines.size() * font.LineHeight);
            measured.Fonts.append(&font);
            measured.Lines.append(std::move(lines));
        }
        measured.ObjectHeight = std::max(ABand.ObjectHeight, content);
        // The spaces above and below are kept as they are, so only the box grows.
        measured.Height = ABand.ObjectTop + measured.ObjectHeight + ABand.BottomPad();
        return measured;
    }

    TColumns Columns(const QList<TPrintColumn> &AColumns, const QString &ASectionTitle) const
    {
        const double total = ColumnsWidth(AColumns);
        // Both the sum and each width are checked: finite widths can add up to infinity, and a
        // negative one can hide in a positive sum.
        bool valid = std::isfinite(total) && total > 0.0;
        for (const TPrintColumn &column : AColumns)
            valid = valid && std::isfinite(column.Width) && column.Width > 0.0;
        if (!valid)
            throw EPrintLayoutError(
                Format(QStringLiteral("Tabela \"%s\" ma kolumny bez dodatniej szerokości."),
                       {ASectionTitle}));
        TColumns columns;
        double left = 0.0;
        for (const TPrintColumn &column : AColumns) {
            // Shares become page units: widths of 1 and 3 take a quarter and three quarters of
            // FWidth.
            const double width = column.Width / total * FWidth;
            columns.Left.append(left);
            columns.Width.append(width);
            columns.Align.append(column.Align);
            left += width;
        }
        return columns;
    }

    // Turns a row into a band with one box per column. Missing cells become empty boxes and
    // surplus cells are ignored, so the frame keeps its shape whatever the row holds.
    static TBand RowBand(const TColumns &AColumns, const QStringList &ACells, bool ABold,
                         bool AFrame)
    {
        TBand band;
        band.Frame = AFrame;
        band.Cells.reserve(AColumns.Left.size());
        for (qsizetype i = 0; i < AColumns.Left.size(); ++i) {
            band.Cells.append(TCell{AColumns.Left[i], AColumns.Width[i],
                                    ABold ? BodyBoldFont : BodyFont, AColumns.Align[i],
                                    TVAlign::Center, false,
                                    i < ACells.size() ? ACells[i] : QString()});
        }
        return band;
    }

    // Places the parts in fixed order: title, pairs, table, notes. Parts that are empty take no
    // space, but even a section without any content gets its page.
    void LayOutSection(const TPrintSection &ASection)
    {
        StartPage();
        if (!ASection.Title.isEmpty()) {
            TBand title;
            title.ObjectHeight = SectionTitleTextHeight;
            title.Height = SectionTitleHeight;
            title.Cells = {
                TCell{0.0, FWidth, SectionTitleFont, paLeft, TVAlign::Top, false, ASection.Title}};
            Place(title);
        }
        if (!ASection.Pairs.isEmpty()) {
            const TColumns pairColumns = Columns({TPrintColumn{QString(), PairCaptionShare, paLeft},
                                                  TPrintColumn{QString(), PairValueShare, paLeft}},
                                                 ASection.Title);
            for (const TPrintPair &pair : ASection.Pairs)
                Place(RowBand(pairColumns, {pair.Caption, pair.Value}, false, false));
        }
        // Depends on the columns alone, so a table without rows still shows its header.
        if (ASection.HasTable())
            LayOutTable(ASection);
        if (!ASection.Notes.isEmpty()) {
            TBand notes;
            notes.ObjectTop = NotesTextTop;
            notes.ObjectHeight = NotesTextHeight;
            notes.Height = NotesHeight;
            notes.Cells = {
                TCell{0.0, FWidth, BodyFont, paLeft, TVAlign::Top, false, ASection.Notes}};
            Place(notes);
        }
    }

    void LayOutTable(const TPrintSection &ASection)
    {
        const TColumns columns = Columns(ASection.Columns, ASection.Title);
        TBand header;
        // Both heights are the same, which leaves no space under the header: the first row's frame
        // joins it directly.
        header.ObjectHeight = TableHeaderHeight;
        header.Height = TableHeaderHeight;
        header.Frame = true;
        for (qsizetype i = 0; i < ASection.Columns.size(); ++i) {
            header.Cells.append(TCell{columns.Left[i], columns.Width[i], BodyBoldFont, paCenter,
                                      TVAlign::Center, true, ASection.Columns[i].Caption});
        }
        const TMeasured headerMeasured = Measure(header);

        // The header stays with the first row: alone at the foot of a page it would head
        // nothing.
        double needed = headerMeasured.Height;
        const TPrintRow *first = !ASection.Rows.isEmpty()     ? &ASection.Rows.first()
                                 : !ASection.Totals.isEmpty() ? &ASection.Totals.first()
                                                              : nullptr;
        if (first) {
            // Measured in bold whatever the row's own weight, since bold text is usually wider and
            // may wrap to more lines.
            const TMeasured row = Measure(RowBand(columns, first->Cells, true, true));
            // FRepeatedHeader is not set yet, so FreshRoom does not count the table header and it
            // has to be taken off here.
            const double freshRoom = FreshRoom() - headerMeasured.Height;
            // A first row too tall even for a fresh page will be split anyway, so room for one
            // ordinary row is enough to start the table here.
            needed += row.Height <= freshRoom + Eps ? row.Height : RowHeight;
        }
        // On a page that is still empty a new one would offer no more room and would only leave a
        // blank page behind.
        if (FPageHasContent && FY + needed > FBottom + Eps)
            StartPage();
        Emit(header, headerMeasured, FY);
        FY += headerMeasured.Height;
        FPageHasContent = true;

        // Set only after the header has been drawn; earlier, the StartPage above would have drawn
        // it as a repeated header and the table would show it twice.
        FRepeatedHeader = header;
        FRepeatedHeaderMeasured = headerMeasured;
        for (const TPrintRow &row : ASection.Rows)
            Place(RowBand(columns, row.Cells, row.Bold, true));
        for (const TPrintRow &row : ASection.Totals)
            Place(RowBand(columns, row.Cells, true, true));
        // Without this the notes or the next section would start their new page under this table's
        // header.
        FRepeatedHeader.reset();
    }

    // The height a band can get on a new page, with the page header and any repeated table header
    // taken off. Place splits a band only when it exceeds this.
    double FreshRoom() const
    {
        double top = FTop + FPageHeaderMeasured.Height;
        if (FRepeatedHeader)
            top += FRepeatedHeaderMeasured.Height;
        return FBottom - top;
    }

    void StartPage()
    {
        // Tested before the page is added: with a limit of 3 the fourth call throws and three
        // complete pages remain.
        if (FPages.size() >= FPageLimit)
            throw TPageLimitReached{};
        TPrintPage page;
        page.Size = FPageSize;
        FPages.append(std::move(page));
        FY = FTop;
        Emit(FPageHeader, FPageHeaderMeasured, FY);
        // The rule runs along the bottom edge of the header's text boxes, above the free space
        // that ends the band.
        const double lineY = FY + FPageHeader.ObjectTop + FPageHeaderMeasured.ObjectHeight;
        FPages.back().Lines.append(QLineF(FLeft, lineY, FLeft + FWidth, lineY));
        FY += FPageHeaderMeasured.Height;
        // A repeated table header drawn below does not count as content. PlaceSplit relies on this
        // to see that another page would bring no more room.
        FPageHasContent = false;
        if (FRepeatedHeader) {
            Emit(*FRepeatedHeader, FRepeatedHeaderMeasured, FY);
            FY += FRepeatedHeaderMeasured.Height;
        }
    }

    // Puts a band at FY and moves FY below it. With 200 units left and 900 on a fresh page, a band
    // of 300 moves whole to the next page, while one of 1000 is split, starting in the 200 that
    // are left.
    void Place(const TBand &ABand)
    {
        const TMeasured measured = Measure(ABand);
        if (FY + measured.Height > FBottom + Eps) {
            if (measured.Height > FreshRoom() + Eps) {
                PlaceSplit(ABand, measured);
                return;
            }
            StartPage();
        }
        Emit(ABand, measured, FY);
        FY += measured.Height;
        FPageHasContent = true;
    }

    // A band taller than any page goes on line by line: each page takes the lines that fit,
    // so nothing is cut off and every page shows some of it.
    void PlaceSplit(const TBand &ABand, const TMeasured &AMeasured)
    {
        const qsizetype cells = ABand.Cells.size();
        // For each cell, the first line not yet shown and the end of this page's share. Cells
        // advance separately, so a short cell ends early and stays empty on later pages.
        std::vector<qsizetype> from(cells, 0);
        std::vector<qsizetype> to(cells, 0);
        double objectTop = ABand.ObjectTop;
        for (;;) {
            const double room = FBottom - FY - objectTop;
            bool any = false;
            bool last = true;
            for (qsizetype i = 0; i < cells; ++i) {
                const qsizetype count = AMeasured.Lines[i].size();
                const double lineHeight = AMeasured.Fonts[i]->LineHeight;
                // Whole lines that fit between the gaps: a room of 50 and a line height of 12 give
                // 48 / 12 = 4. Eps keeps a quotient of 3.9999999 from losing a line.
                const qsizetype fit = room > 2 * TextGapY ? static_cast<qsizetype>(
                                          std::floor((room - 2 * TextGapY) / lineHeight + Eps))
                                                          : 0;
                to[i] = from[i] + std::min(count - from[i], fit);
                any = any || to[i] > from[i];
                last = last && to[i] == count;
            }
            if (!any) {
                // Too little room was left under earlier content. The new page clears
                // FPageHasContent, so this branch cannot repeat without end.
                if (FPageHasContent) {
                    StartPage();
                    continue;
                }
                // Not even one line fits on an empty page: show one anyway, so that the
                // layout always moves on and the page limit ends a runaway document.
                last = true;
                for (qsizetype i = 0; i < cells; ++i) {
                    to[i] = std::min(from[i] + 1, AMeasured.Lines[i].size());
                    last = last && to[i] == AMeasured.Lines[i].size();
                }
            }
            // A part that continues fills its page to FBottom, so its frame closes at the foot of
            // the page.
            double objectHeight = room;
            double height = objectTop + room;
            if (last) {
                double content = 0.0;
                for (qsizetype i = 0; i < cells; ++i) {
                    if (to[i] > from[i])
                        content = std::max(
                            content,
                            2 * TextGapY + (to[i] - from[i]) * AMeasured.Fonts[i]->LineHeight);
                }
                // The last part shrinks to its remaining lines, but not below the band's normal
                // height if there is room for it. The lines come first: their height counts even
                // where it exceeds the room.
                objectHeight = std::max(std::min(ABand.ObjectHeight, room), content);
                // The space below the band is given up when it would pass FBottom, but the box
                // itself is counted in full.
                height = std::min(objectTop + objectHeight + ABand.BottomPad(), FBottom - FY);
                height = std::max(height, objectTop + objectHeight);
            }
            EmitPart(FPages.back(), ABand, AMeasured, from, to, FY, objectTop, objectHeight, false);
            FY += height;
            FPageHasContent = true;
            if (last)
                return;
            from = to;
            // The space above the text belongs to the first part only; later parts start right
            // under the page's headers.
            objectTop = 0.0;
            StartPage();
        }
    }

    void Emit(const TBand &ABand, const TMeasured &AMeasured, double AY)
    {
        Emit(FPages.back(), ABand, AMeasured, AY);
    }

    // Draws a band with all its lines. The page is a parameter because AddFooters writes to pages
    // that are no longer the last.
    void Emit(TPrintPage &APage, const TBand &ABand, const TMeasured &AMeasured, double AY)
    {
        const qsizetype cells = ABand.Cells.size();
        std::vector<qsizetype> from(cells, 0);
        std::vector<qsizetype> to(cells);
        for (qsizetype i = 0; i < cells; ++i)
            to[i] = AMeasured.Lines[i].size();
        EmitPart(APage, ABand, AMeasured, from, to, AY, ABand.ObjectTop, AMeasured.ObjectHeight,
                 true);
    }

    // Adds lines AFrom to ATo of each cell to the page. AWhole tells whether the band is complete,
    // which decides if vertical alignment applies.
    void EmitPart(TPrintPage &APage, const TBand &ABand, const TMeasured &AMeasured,
                  const std::vector<qsizetype> &AFrom, const std::vector<qsizetype> &ATo, double AY,
                  double AObjectTop, double AObjectHeight, bool AWhole)
    {
        const double top = AY + AObjectTop;
        for (qsizetype i = 0; i < ABand.Cells.size(); ++i) {
            const TCell &cell = ABand.Cells[i];
            const QRectF rect(FLeft + cell.Left, top, cell.Width, AObjectHeight);
            if (cell.Fill)
                APage.Fills.append(TPrintFill{rect, TableHeaderFill});
            // A cell with nothing to show is added too, so each cell keeps its place among the
            // page's texts and PageText gives it an empty line.
            APage.Texts.append(TextBox(cell, *AMeasured.Fonts[i], AMeasured.Lines[i], AFrom[i],
                                       ATo[i], rect, AWhole));
        }
        if (ABand.Frame && !ABand.Cells.isEmpty()) {
            // One line per edge of the band instead of four per cell: the same picture with
            // a fraction of the drawing.
            const double left = FLeft + ABand.Cells.first().Left;
            const double right = FLeft + ABand.Cells.last().Left + ABand.Cells.last().Width;
            const double bottom = top + AObjectHeight;
            APage.Lines.append(QLineF(left, top, right, top));
            APage.Lines.append(QLineF(left, bottom, right, bottom));
            for (const TCell &cell : ABand.Cells)
                APage.Lines.append(QLineF(FLeft + cell.Left, top, FLeft + cell.Left, bottom));
            APage.Lines.append(QLineF(right, top, right, bottom));
        }
    }

    static TPrintText TextBox(const TCell &ACell, const TFontInfo &AFont,
                              const QList<TLine> &ALines, qsizetype AFrom, qsizetype ATo,
                              const QRectF &ARect, bool AWhole)
    {
        TPrintText text;
        text.Rect = ARect;
        text.Font = ACell.Font;
        // Happens for an empty cell and for a cell of a split band that ended on an earlier page.
        // The box keeps its rectangle and font but has no lines to paint.
        if (AFrom >= ATo)
            return text;
        // The complete text is shared as it is. A part is cut from its first line's start to its
        // last line's end, with the breaks between them kept.
        text.Text =
            AFrom == 0 && ATo == ALines.size()
                ? ACell.Text
                : ACell.Text.mid(ALines[AFrom].Start, ALines[ATo - 1].End - ALines[AFrom].Start);
        const double linesHeight = (ATo - AFrom) * AFont.LineHeight;
        // A part of a split box starts at its top: centring a page's share of a long text
        // would leave gaps between the pages.
        const TVAlign align = AWhole ? ACell.VAlign : TVAlign::Top;
        double y = ARect.top() + TextGapY;
        if (align == TVAlign::Center)
            y = ARect.top() + (ARect.height() - linesHeight) / 2;
        else if (align == TVAlign::Bottom)
            y = ARect.bottom() - TextGapY - linesHeight;
        text.Lines.reserve(ATo - AFrom);
        for (qsizetype i = AFrom; i < ATo; ++i, y += AFont.LineHeight) {
            const TLine &line = ALines[i];
            const QString shown =
                TStringUtils::TrimRight(ACell.Text.mid(line.Start, line.End - line.Start));
            // Only the drawing is skipped; the loop still moves y on, so a blank line keeps its
            // height.
            if (shown.isEmpty())
                continue;
            double x = ARect.left() + TextGapX;
            if (ACell.Align != paLeft) {
                // The width from BreakParagraph is used where it is known. Wrapped lines and lines
                // with trailing blanks are measured here, after trimming.
                const double width = line.Width >= 0.0
                                         ? line.Width
                                         : AFont.Metrics.horizontalAdvance(shown) / FontScale;
                x = ACell.Align == paRight ? ARect.right() - TextGapX - width
                                           : ARect.left() + (ARect.width() - width) / 2;
            }
            // The origin is a point on the baseline, as QPainter::drawText expects, hence the
            // ascent added to the top of the line.
            text.Lines.append(TPrintTextLine{QPointF(x, y + AFont.Ascent), shown});
        }
        return text;
    }

    void AddFooters()
    {
        const qsizetype count = FPages.size();
        for (qsizetype i = 0; i < count; ++i) {
            FPages[i].Lines.append(QLineF(FLeft, FBottom, FLeft + FWidth, FBottom));
            // Works on a copy, as each page gets its own number: the second of three pages shows
            // "Strona 2 z 3".
            TBand footer = FPageFooter;
            footer.Cells[1].Text = Format(PagePattern, {i + 1, count});
            TMeasured measured = Measure(footer);
            // The real page number may need fewer lines than the one the room was reserved for;
            // the box keeps the reserved height so all footers look alike.
            measured.ObjectHeight = FFooterHeight;
            Emit(FPages[i], footer, measured, FBottom);
        }
    }

    const TPrintDocument &FDocument;
    const int FPageLimit;
    // Must live as long as the measured bands below, which point into it.
    TFonts FFonts;
    QSizeF FPageSize;
    double FLeft = 0.0;
    double FTop = 0.0;
    double FWidth = 0.0;
    double FBottom = 0.0; // where the page footer begins
    double FFooterHeight = 0.0;
    TBand FPageHeader;
    TMeasured FPageHeaderMeasured;
    TBand FPageFooter;
    std::optional<TBand> FRepeatedHeader;
    TMeasured FRepeatedHeaderMeasured;
    QList<TPrintPage> FPages;
    // Top of the free space on the current page, measured from the top edge of the paper; it grows
    // downwards.
    double FY = 0.0;
    // Something other than the page header and a repeated table header stands on the page.
    bool FPageHasContent = false;
};

} // namespace

// Does not call Validate: a document without sections simply gives no pages. APrintedAt is printed
// in the footer as it comes.
TPrintLayoutResult TPrintLayout::Build(const TPrintDocument &ADocument, const QString &APrintedAt,
                                       int APageLimit)
{
    TPaginator paginator(ADocument, APrintedAt, APageLimit);
    return paginator.Run();
}

// Boxes come in the order they were laid out: page header, body, footer. Each gives its text as it
// was before wrapping, so a wrapped cell is not broken at the line ends seen on paper.
QString TPrintLayout::PageText(const TPrintPage &APage)
{
    QString text;
    for (const TPrintText &box : APage.Texts)
        text += TStringUtils::Trim(box.Text) + QStringLiteral("\r\n");
    return text;
}

// Expects a painter whose coordinates are page units with the origin at the corner of the paper.
// Its state is saved and restored, so pen, font and scale do not leak to the caller.
void TPrintLayout::PaintPage(QPainter &APainter, const TPrintPage &APage)
{
    APainter.save();
    // Fills go first, or they would cover the frame lines and the header captions.
    for (const TPrintFill &fill : APage.Fills)
        APainter.fillRect(fill.Rect, fill.Color);
    APainter.setPen(QPen(Qt::black, LineWidth));
    APainter.drawLines(APage.Lines);
    // Only text is drawn in the enlarged coordinates. Fills and lines come before this call
    // because they are in page units and would shrink to a twelfth.
    APainter.scale(1.0 / FontScale, 1.0 / FontScale);
    std::optional<TPrintFont> current;
    for (const TPrintText &text : APage.Texts) {
        if (text.Lines.isEmpty())
            continue;
        // Neighbouring boxes mostly share a font, so it is set only when it changes. The empty
        // optional makes the first box set it.
        if (current != text.Font) {
            APainter.setFont(Font(text.Font));
            current = text.Font;
        }
        // Multiplying the origin by FontScale cancels the painter's scale, so the position stays
        // in page units while the glyphs shrink to their real size.
        for (const TPrintTextLine &line : text.Lines)
            APainter.drawText(line.Origin * FontScale, line.Text);
    }
    APainter.restore();
}

QFont TPrintLayout::Font(const TPrintFont &AFont)
{
    // The metrics of Arial, from a font every Debian desktop can install; Arial itself where
    // the substitute is missing.
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    // Points become page units at 96 to 72 and are then enlarged: 8 points give 8 * 96 / 72 * 12 =
    // 128 pixels.
    font.setPixelSize(qRound(AFont.PointSize * 96.0 / 72.0 * FontScale));
    font.setBold(AFont.Bold);
    // Hinting would fit glyphs to the pixels of a device and could change their widths, so lines
    // might break differently on screen and on paper.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}
