/*
 * Tests how a print document is cut into A4 pages. The helpers build a document with a title and
 * subtitle, lay it out with a fixed print time and read the result back: a page holds text boxes,
 * lines and fills, with the boxes in the order page header, body, page footer. Coordinates are
 * units of 1/96 inch from the page corner, so the expected row counts can be worked out from
 * heights in millimetres. Body relies on two header and two footer boxes, and
 * ExpectInsidePrintArea on the footer boxes coming last.
 */
#include "QtPrinters.h"
#include "support/TestSupport.h"

#include <register/uPrintLayout.h>

#include <QFont>
#include <QFontMetricsF>

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A4 with margins of 10 mm, counted in 1/96 inch; the page footer is 5 mm high.
constexpr double Unit = 96.0 / 25.4;
constexpr double Margin = 10.0 * Unit;
constexpr double FooterHeight = 18.9;
// Allowance for rounded constants and floating-point sums; 5 mm is 18.898 units, for example, and
// not exactly 18.9.
constexpr double Eps = 0.01;

const QString PrintedAt = QStringLiteral("2026.03.05 14:07");

// A row holds its own number and a fixed word, so lost, doubled or swapped rows show up by number.
// Every tenth row is bold, which lets a test follow the flag across pages. The widths 20 and 80
// are shares of the table's width, not units.
TPrintSection TableSection(const QString &ATitle, int ARows)
{
    TPrintSection section = TPrintSection::Make(ATitle);
    section.AddColumn(QStringLiteral("Nr"), 20, paRight);
    section.AddColumn(QStringLiteral("Opis"), 80, paLeft);
    for (int i = 1; i <= ARows; ++i)
        section.AddRow({QString::number(i), QStringLiteral("wiersz")}, i % 10 == 0);
    return section;
}

TPrintDocument Document(bool ALandscape, const QList<TPrintSection> &ASections)
{
    TPrintDocument document = TPrintDocument::Make(QStringLiteral("Wydruk próbny"),
                                                   QStringLiteral("Sklepik"), ALandscape);
    document.Sections = ASections;
    return document;
}

TPrintLayoutResult Build(const TPrintDocument &ADocument, int ALimit = 2000)
{
    return TPrintLayout::Build(ADocument, PrintedAt, ALimit);
}

// The boxes between the page header (title, subtitle) and the page footer (two texts).
QList<TPrintText> Body(const TPrintPage &APage)
{
    // Drops two boxes at each end, so the page must hold at least those four; Document sets both a
    // title and a subtitle for this.
    return APage.Texts.mid(2, APage.Texts.size() - 4);
}

QStringList Texts(const QList<TPrintText> &ABoxes)
{
    QStringList texts;
    for (const TPrintText &box : ABoxes)
        texts.append(box.Text);
    return texts;
}

QStringList LineTexts(const QList<TPrintPage> &APages)
{
    // Collects the lines after wrapping, whereas Texts returns the unbroken text of the boxes.
    QStringList lines;
    for (const TPrintPage &page : APages) {
        for (const TPrintText &box : Body(page)) {
            for (const TPrintTextLine &line : box.Lines)
                lines.append(line.Text);
        }
    }
    return lines;
}

// How many times larger the measuring font is than the printed one. PointSize x 96 / 72 is the
// printed size in page units, so 9 points are 12 units; a measuring font of 120 pixels would then
// give a scale of 10.
double Scale(const TPrintFont &AFont)
{
    return TPrintLayout::Font(AFont).pixelSize() / (AFont.PointSize * 96.0 / 72.0);
}

// Width of AText in page units: measured with the layout's own font and divided by its scale, so
// that it can be added to a line's Origin.
double Advance(const TPrintFont &AFont, const QString &AText)
{
    return QFontMetricsF(TPrintLayout::Font(AFont)).horizontalAdvance(AText) / Scale(AFont);
}

// Nothing is drawn in the margins, the body stays above the page footer, and every line
// stands inside its box.
void ExpectInsidePrintArea(const QList<TPrintPage> &APages)
{
    for (qsizetype p = 0; p < APages.size(); ++p) {
        const TPrintPage &page = APages[p];
        const QRectF area(Margin, Margin, page.Size.width() - 2 * Margin,
                          page.Size.height() - 2 * Margin);
        const double footerTop = area.bottom() - FooterHeight;
        for (qsizetype i = 0; i < page.Texts.size(); ++i) {
            const TPrintText &box = page.Texts[i];
            // The last two boxes belong to the footer and may reach down to the margin; the others
            // must end where the footer begins.
            const bool footer = i >= page.Texts.size() - 2;
            EXPECT_GE(box.Rect.left(), area.left() - Eps) << "page " << p + 1 << " box " << i;
            EXPECT_LE(box.Rect.right(), area.right() + Eps) << "page " << p + 1 << " box " << i;
            EXPECT_GE(box.Rect.top(), area.top() - Eps) << "page " << p + 1 << " box " << i;
            EXPECT_LE(box.Rect.bottom(), (footer ? area.bottom() : footerTop) + Eps)
                << "page " << p + 1 << " box " << i;
            for (const TPrintTextLine &line : box.Lines) {
                EXPECT_GE(line.Origin.x(), box.Rect.left() - Eps);
                // A line's origin is its left end whatever the alignment, so its width is added to
                // test the right edge.
                EXPECT_LE(line.Origin.x() + Advance(box.Font, line.Text), box.Rect.right() + Eps)
                    << line.Text.toStdString();
                EXPECT_GT(line.Origin.y(), box.Rect.top());
                EXPECT_LE(line.Origin.y(), box.Rect.bottom());
            }
        }
        for (const QLineF &line : page.Lines) {
            // Lines may run exactly along the border, so the area is widened by Eps on all sides.
            for (const QPointF &point : {line.p1(), line.p2()})
                EXPECT_THAT(area.adjusted(-Eps, -Eps, Eps, Eps), Includes(point))
                    << "page " << p + 1;
        }
    }
}

TEST(PrintLayout, BreaksThePageAfterTheLastRowThatFits)
{
    // Page height less margins, page header (7,5 mm), footer, table header (6 mm) and, when
    // the section has one, its title (8 mm), in rows of 5 mm.
    const struct
    {
        bool landscape;
        const char *title;
        int fitting;
    } cases[] = {
        {false, "", 51},       // (1046.93 - 28.35 - 18.9 - 22.68) / 18.9 = 51.7
        {true, "", 34},        // (718.11 - 28.35 - 18.9 - 22.68) / 18.9 = 34.3
        {false, "Sekcja", 50}, // 30.24 less leaves 50.1 rows
    };
    // The number of rows that fits must stay on one page and one row more must open a second,
    // which pins the break from both sides.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fitting);
        const QString title = QString::fromUtf8(c.title);
        const TPrintLayoutResult fits =
            Build(Document(c.landscape, {TableSection(title, c.fitting)}));
        ASSERT_EQ(fits.Pages.size(), 1);
        EXPECT_FALSE(fits.TooManyPages);

        const TPrintLayoutResult over =
            Build(Document(c.landscape, {TableSection(title, c.fitting + 1)}));
        ASSERT_EQ(over.Pages.size(), 2);
        // The second page repeats the column heads above the single row left over, number 52 in
        // the first case; the section title is not repeated.
        EXPECT_EQ(Texts(Body(over.Pages[1])),
                  QStringList({QStringLiteral("Nr"), QStringLiteral("Opis"),
                               QString::number(c.fitting + 1), QStringLiteral("wiersz")}));
        ExpectInsidePrintArea(over.Pages);
    }
}

TEST(PrintLayout, KeepsTheTableHeaderWithItsFirstRow)
{
    // 51 pairs leave 35.8 units: room for the header (22.68) but not for header and row.
    TPrintSection section = TableSection(QString(), 1);
    // The pairs use up the room: 1046.93 - 28.35 - 18.9 = 999.68, less 51 x 18.9 = 963.9, leaves
    // 35.78, while header and row need 22.68 + 18.9 = 41.58. Both must move on together, as a
    // header alone at the foot would stand above nothing.
    for (int i = 0; i < 51; ++i)
        section.AddPair(QStringLiteral("Pozycja"), QString::number(i));
    const TPrintLayoutResult layout = Build(Document(false, {section}));
    ASSERT_EQ(layout.Pages.size(), 2);
    EXPECT_THAT(Texts(Body(layout.Pages[0])), testing::Not(Includes(QStringLiteral("Nr"))));
    EXPECT_EQ(Texts(Body(layout.Pages[1])),
              QStringList({QStringLiteral("Nr"), QStringLiteral("Opis"), QStringLiteral("1"),
                           QStringLiteral("wiersz")}));

    // One pair less and both fit at the foot of the first page.
    section.Pairs.removeLast();
    // 50 pairs leave 54.68 units, more than the 41.58 needed.
    EXPECT_EQ(Build(Document(false, {section})).Pages.size(), 1);
}

TEST(PrintLayout, RepeatsTheTableHeaderOnEveryPageAndKeepsTheRows)
{
    TPrintSection section = TableSection(QString(), 200);
    section.AddTotal({QString(), QStringLiteral("Razem")});
    const TPrintLayoutResult layout = Build(Document(false, {section}));
    ASSERT_EQ(layout.Pages.size(), 4); // 201 rows at 51 a page

    QStringList numbers;
    QStringList boldNumbers;
    for (const TPrintPage &page : layout.Pages) {
        const QList<TPrintText> body = Body(page);
        ASSERT_GE(body.size(), 4);
        EXPECT_EQ(Texts(body.mid(0, 2)),
                  QStringList({QStringLiteral("Nr"), QStringLiteral("Opis")}));
        EXPECT_TRUE(body[0].Font.Bold);
        // One fill per column makes two for the header; more would mean that body rows are shaded
        // too.
        ASSERT_EQ(page.Fills.size(), 2);
        EXPECT_EQ(page.Fills[0].Color, QColor(0xED, 0xED, 0xED));
        EXPECT_EQ(page.Fills[0].Rect, body[0].Rect);
        // After the two header boxes the body comes in pairs, Nr then Opis. The total has an empty
        // Nr, so its second text, Razem, stands in for the number.
        for (qsizetype i = 2; i + 1 < body.size(); i += 2) {
            EXPECT_EQ(body[i].Font.Bold, body[i + 1].Font.Bold);
            const QString number = body[i].Text.isEmpty() ? body[i + 1].Text : body[i].Text;
            numbers.append(number);
            if (body[i].Font.Bold)
                boldNumbers.append(number);
        }
    }
    QStringList expected;
    for (int i = 1; i <= 200; ++i)
        expected.append(QString::number(i));
    expected.append(QStringLiteral("Razem"));
    EXPECT_EQ(numbers, expected);
    QStringList expectedBold;
    for (int i = 10; i <= 200; i += 10)
        expectedBold.append(QString::number(i));
    expectedBold.append(QStringLiteral("Razem"));
    EXPECT_EQ(boldNumbers, expectedBold);
    ExpectInsidePrintArea(layout.Pages);
}

TEST(PrintLayout, WrapsLongCellsAndGrowsTheWholeRow)
{
    TPrintSection section = TPrintSection::Make(QString());
    section.AddColumn(QStringLiteral("Nr"), 10, paRight);
    section.AddColumn(QStringLiteral("Opis"), 30, paLeft);
    section.AddColumn(QStringLiteral("Kwota"), 60, paCenter);
    section.AddRow(
        {QStringLiteral("7"),
         QStringLiteral(
             "Sprzedaż rękodzieła na jarmarku świątecznym: szaliki, czapki, rękawiczki i świece sojowe w słoikach, pakowane na prezent"),
         QStringLiteral("12,50")});
    // A word longer than its column is broken inside the word rather than cut off.
    section.AddRow({QString(QStringLiteral("1234567890")).repeated(8), QString(), QString()});
    const TPrintLayoutResult layout = Build(Document(false, {section}));
    ASSERT_EQ(layout.Pages.size(), 1);
    const QList<TPrintText> body = Body(layout.Pages[0]);
    // Three columns by three rows, header included: indexes 3 to 5 are the first data row, and 6
    // starts the second.
    ASSERT_EQ(body.size(), 9);

    const TPrintText &number = body[3];
    const TPrintText &description = body[4];
    const TPrintText &amount = body[5];
    EXPECT_GE(description.Lines.size(), 3);
    EXPECT_GT(description.Rect.height(), 18.9 * 2);
    // The short cells take the top and height of the wrapped one, so the boxes of the row stay
    // level.
    for (const TPrintText *box : {&number, &amount}) {
        EXPECT_EQ(box->Rect.top(), description.Rect.top());
        EXPECT_EQ(box->Rect.height(), description.Rect.height());
        ASSERT_EQ(box->Lines.size(), 1);
    }
    // Right alignment keeps the 2-unit gap; centring puts the line's middle on the box's.
    const TPrintTextLine &right = number.Lines[0];
    EXPECT_NEAR(right.Origin.x() + Advance(number.Font, right.Text), number.Rect.right() - 2.0,
                Eps);
    const TPrintTextLine &centred = amount.Lines[0];
    EXPECT_NEAR(centred.Origin.x() + Advance(amount.Font, centred.Text) / 2,
                amount.Rect.center().x(), Eps);
    // The short cells stand in the middle of the grown row, not at its top.
    EXPECT_GT(right.Origin.y(), description.Lines.first().Origin.y());
    EXPECT_LT(right.Origin.y(), description.Lines.last().Origin.y());

    const TPrintText &longWord = body[6];
    EXPECT_GE(longWord.Lines.size(), 2);
    EXPECT_EQ(longWord.Text, QString(QStringLiteral("1234567890")).repeated(8));
    ExpectInsidePrintArea(layout.Pages);
}

TEST(PrintLayout, SplitsARowTallerThanAPageByLines)
{
    // The cell has 150 lines, more than a landscape page can hold, so moving the row to a new page
    // would not help and it must be divided between lines.
    QStringList lines;
    for (int i = 1; i <= 150; ++i)
        lines.append(QStringLiteral("linia %1").arg(i));
    const QString tall = lines.join(QStringLiteral("\r\n"));
    TPrintSection section = TPrintSection::Make(QStringLiteral("Sekcja"));
    section.AddColumn(QStringLiteral("Nr"), 10, paRight);
    section.AddColumn(QStringLiteral("Opis"), 90, paLeft);
    section.AddRow({QStringLiteral("1"), QStringLiteral("krótki")});
    section.AddRow({QStringLiteral("2"), tall});
    section.AddRow({QStringLiteral("3"), QStringLiteral("po długim")});
    const TPrintLayoutResult layout = Build(Document(true, {section}));
    // A range is accepted because the height of a text line depends on the font at hand.
    ASSERT_GE(layout.Pages.size(), 3);
    ASSERT_LE(layout.Pages.size(), 5);
    EXPECT_FALSE(layout.TooManyPages);

    // The filter keeps the lines of the tall cell; none may be lost, repeated or moved at a page
    // break.
    QStringList shown = LineTexts(layout.Pages);
    shown.removeIf([](const QString &AText) { return !AText.startsWith(u"linia"); });
    EXPECT_EQ(shown, lines);

    QStringList parts;
    for (const TPrintPage &page : layout.Pages) {
        const QList<TPrintText> body = Body(page);
        // Found by search, since on the first page the section title stands before the header.
        const qsizetype header = Texts(body).indexOf(QStringLiteral("Nr"));
        ASSERT_GE(header, 0);
        EXPECT_EQ(body[header + 1].Text, QStringLiteral("Opis"));
        for (const TPrintText &box : body) {
            if (box.Text.startsWith(u"linia"))
                parts.append(box.Text);
        }
    }
    // The parts join with CR LF into the full text, so a part carries neither a leading nor a
    // trailing line break of its own.
    EXPECT_EQ(parts.join(QStringLiteral("\r\n")), tall);
    // The last two boxes are row 3: after the divided row the layout goes on with the next one.
    EXPECT_EQ(Texts(Body(layout.Pages.last())).mid(Texts(Body(layout.Pages.last())).size() - 2),
              QStringList({QStringLiteral("3"), QStringLiteral("po długim")}));
    ExpectInsidePrintArea(layout.Pages);
}

TEST(PrintLayout, ContinuesLongNotesOnTheFollowingPages)
{
    QStringList lines;
    for (int i = 1; i <= 200; ++i)
        lines.append(QStringLiteral("uwaga %1").arg(i));
    TPrintSection section = TableSection(QStringLiteral("Sekcja"), 3);
    section.Notes = lines.join(QStringLiteral("\r\n"));
    const TPrintLayoutResult layout = Build(Document(false, {section}));
    ASSERT_EQ(layout.Pages.size(), 3);

    QStringList shown = LineTexts(layout.Pages);
    shown.removeIf([](const QString &AText) { return !AText.startsWith(u"uwaga"); });
    EXPECT_EQ(shown, lines);
    // From the second page on the body is one box with that page's share of the notes, and the
    // section title is not repeated either.
    for (qsizetype i = 1; i < layout.Pages.size(); ++i) {
        // The table ended on the first page; its header is not repeated above the notes.
        EXPECT_THAT(Texts(Body(layout.Pages[i])), testing::Not(Includes(QStringLiteral("Nr"))));
        EXPECT_TRUE(layout.Pages[i].Fills.isEmpty());
        ASSERT_EQ(Body(layout.Pages[i]).size(), 1);
    }
    ExpectInsidePrintArea(layout.Pages);
}

TEST(PrintLayout, StartsEverySectionOnANewPage)
{
    TPrintSection notesOnly = TPrintSection::Make(QStringLiteral("Druga"));
    notesOnly.Notes = QStringLiteral("Tylko uwagi");
    const TPrintLayoutResult layout =
        Build(Document(true, {TableSection(QStringLiteral("Pierwsza"), 2), notesOnly}));
    // Both sections are short enough to share a page, yet they get one each.
    ASSERT_EQ(layout.Pages.size(), 2);
    EXPECT_EQ(Texts(Body(layout.Pages[0])).first(), QStringLiteral("Pierwsza"));
    EXPECT_EQ(Texts(Body(layout.Pages[1])),
              QStringList({QStringLiteral("Druga"), QStringLiteral("Tylko uwagi")}));
    // A section without a table gets no table header.
    EXPECT_TRUE(layout.Pages[1].Fills.isEmpty());
    for (const TPrintPage &page : layout.Pages) {
        EXPECT_GT(page.Size.width(), page.Size.height());
        EXPECT_EQ(Texts(page.Texts.mid(0, 2)),
                  QStringList({QStringLiteral("Wydruk próbny"), QStringLiteral("Sklepik")}));
    }
}

TEST(PrintLayout, FooterNamesThePrintTimeAndThePageOfTheWhole)
{
    const struct
    {
        const char *footer;
        const char *text;
    } cases[] = {
        {"", "wydrukowano 2026.03.05 14:07"},
        {"Kopia dla urzędu", "Kopia dla urzędu - wydrukowano 2026.03.05 14:07"},
    };
    for (const auto &c : cases) {
        // 120 rows at 51 a page fill 51, 51 and 18. The total in "Strona 1 z 3" is known only when
        // the last page has been laid out, so the earlier footers depend on the finished page
        // count.
        TPrintDocument document = Document(false, {TableSection(QString(), 120)});
        document.Footer = QString::fromUtf8(c.footer);
        const TPrintLayoutResult layout = Build(document);
        ASSERT_EQ(layout.Pages.size(), 3);
        for (qsizetype i = 0; i < layout.Pages.size(); ++i) {
            const TPrintPage &page = layout.Pages[i];
            EXPECT_EQ(Texts(page.Texts.mid(page.Texts.size() - 2)),
                      QStringList(
                          {QString::fromUtf8(c.text), QStringLiteral("Strona %1 z 3").arg(i + 1)}));
            const double footerTop = page.Size.height() - Margin - FooterHeight;
            EXPECT_THAT(page.Lines,
                        Includes(QLineF(Margin, footerTop, page.Size.width() - Margin, footerTop)));
        }
    }
}

TEST(PrintLayout, StopsAtThePageLimitWhileLayingOut)
{
    // 153 is 3 x 51, so reaching the limit is still allowed. Row 154 would need a fourth page,
    // which is not added, and the flag tells the caller that the pages are incomplete.
    const TPrintLayoutResult exact = Build(Document(false, {TableSection(QString(), 153)}), 3);
    EXPECT_EQ(exact.Pages.size(), 3);
    EXPECT_FALSE(exact.TooManyPages);

    const TPrintLayoutResult over = Build(Document(false, {TableSection(QString(), 154)}), 3);
    EXPECT_TRUE(over.TooManyPages);
    EXPECT_EQ(over.Pages.size(), 3);

    // A document of some 400 pages is not laid out in full before the limit is noticed.
    const TPrintLayoutResult runaway = Build(Document(false, {TableSection(QString(), 20'000)}), 3);
    EXPECT_TRUE(runaway.TooManyPages);
    EXPECT_EQ(runaway.Pages.size(), 3);
}

TEST(PrintLayout, RefusesATableWithoutPositiveWidths)
{
    for (const double width : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()}) {
        TPrintSection section = TableSection(QStringLiteral("Sekcja"), 1);
        // The width is set directly, because AddColumn would refuse 0, -1 and NaN. With the other
        // column at 20 the sum is still 20 or 19 for the first two, so looking at the total alone
        // would miss them. Infinity is greater than zero and needs a check of its own.
        section.Columns[1].Width = width;
        EXPECT_THROW(Build(Document(false, {section})), EPrintLayoutError) << width;
    }
}

} // namespace
