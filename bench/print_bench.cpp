// Times the register printout of 10 000 sales, laid out and written to a PDF file, against a
// hand-written QPainter table of the same rows on the same pages (A4 landscape, 10 mm margins,
// the same font at the same size, cells wrapped in their columns, every cell bordered, the
// header row and the title on each page, a page number at the foot), written to a PDF file at
// the same resolution in the same run, the two alternating; and, for reference, Qt's text
// document printing the same table. Prints the medians, the ratio of the medians and the
// spread of the ratios of the rounds; fails when the printout takes longer than the
// hand-written table. Run by hand: build/default/bench/print_bench
#include <register/uPrintReport.h>
#include <register/uRevenueRegister.h>

#include <QApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTextTableFormat>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int EntryCount = 10'000;
constexpr int Rounds = 5;
// The printout's median may at most equal the hand-written table's; a ratio of exactly 1.0 still
// passes.
constexpr double AllowedRatio = 1.0;
// Dots per inch. PaintTable works in these units, so a 10 mm margin is about 472 of them.
constexpr int PdfResolution = 1200;

TRevenueEntries MakeRegister()
{
    std::mt19937 random(7);
    TRevenueEntries entries;
    entries.reserve(EntryCount);
    const QDate first(2025, 1, 1);
    for (int i = 0; i < EntryCount; ++i) {
        TRevenueEntry entry;
        entry.Id = i + 1;
        entry.CompanyId = 1;
        entry.Number = i + 1;
        // Spreads the sales evenly over the year in ascending order: entry 0 falls on 1 January,
        // entry 9999 gets 9999 * 365 / 10000 = 364 and falls on 31 December, with 27 or 28 sales
        // on a day. The product stays near 3.6 million, well within an int.
        entry.SaleDate = first.addDays(i * 365 / EntryCount);
        // Amounts run from 1.00 to 2000.99, so none is zero.
        entry.Amount = TMoney::FromGrosze(static_cast<std::int64_t>(random() % 200'000) + 100);
        // Every twentieth sale has a description long enough to wrap in its column.
        entry.Description =
            i % 20 == 0
                ? QStringLiteral(
                      "Sprzedaż wyrobów rękodzielniczych na jarmarku: szaliki, czapki, rękawiczki i świece sojowe nr %1")
                      .arg(i)
                : QStringLiteral("Sprzedaż towaru nr %1").arg(i);
        entry.Document = QStringLiteral("PAR %1/2025").arg(i + 1);
        entries.append(entry);
    }
    return entries;
}

// The same table as the printout: its columns, rows and total rows, with the header row
// repeated on every page, in the same font.
QTextDocument *MakeTextDocument(const TPrintDocument &ADocument, QObject *AParent)
{
    // Only the first section is laid out, here and in PaintTable, so the document must have at
    // least one.
    const TPrintSection &section = ADocument.Sections.first();
    auto *document = new QTextDocument(AParent);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(8.0);
    document->setDefaultFont(font);
    QTextCursor cursor(document);
    QTextTableFormat format;
    // Marks row 0 as the header, which Qt repeats when the table breaks across pages.
    format.setHeaderRowCount(1);
    format.setCellPadding(2);
    format.setCellSpacing(0);
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    QList<QTextLength> widths;
    for (const TPrintColumn &column : section.Columns)
        widths.append(QTextLength(QTextLength::PercentageLength, column.Width));
    format.setColumnWidthConstraints(widths);
    const int columns = static_cast<int>(section.Columns.size());
    // One header row, then the rows and the totals. The table is created at its full size, so this
    // count has to agree with the rows the loop below fills.
    const int rows = static_cast<int>(1 + section.Rows.size() + section.Totals.size());
    QTextTable *table = cursor.insertTable(rows, columns, format);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    for (int c = 0; c < columns; ++c)
        table->cellAt(0, c).firstCursorPosition().insertText(section.Columns[c].Caption, bold);
    int row = 1;
    for (const QList<TPrintRow> *list : {&section.Rows, &section.Totals}) {
        for (const TPrintRow &printRow : *list) {
            for (int c = 0; c < columns; ++c) {
                QTextCursor cell = table->cellAt(row, c).firstCursorPosition();
                if (printRow.Bold)
                    cell.insertText(printRow.Cells[c], bold);
                else
                    cell.insertText(printRow.Cells[c]);
            }
            ++row;
        }
    }
    return document;
}

// The table drawn by hand: each row measured with its wrapped cells, moved to a new page when
// it does not fit, the title and the header row repeated at the top of every page.
int PaintTable(const TPrintDocument &ADocument, const QString &AFileName)
{
    const TPrintSection &section = ADocument.Sections.first();
    QPdfWriter writer(AFileName);
    writer.setResolution(PdfResolution);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                     QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
    QPainter painter(&writer);
    // The printable area in device units, about 13 090 by 8 980 for landscape A4 without its
    // margins. The painter's origin already lies at the corner inside the margins, so only the
    // size is used and the area starts at 0, 0.
    const QRectF page = writer.pageLayout().paintRectPixels(PdfResolution);
    const QRectF area(0, 0, page.width(), page.height());
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(8.0);
    QFont bold = font;
    bold.setBold(true);
    QFont title = font;
    title.setPointSizeF(12.0);
    title.setBold(true);
    // Metrics are tied to the writer so that they measure in its 1200 dpi units. Metrics for the
    // screen would give far smaller heights and the rows would overlap.
    const QFontMetricsF metrics(font, &writer);
    const QFontMetricsF boldMetrics(bold, &writer);
    const double gap = metrics.height() / 4;
    const double footer = metrics.height() * 2;

    double total = 0;
    for (const TPrintColumn &column : section.Columns)
        total += column.Width;
    QList<double> left;
    QList<double> width;
    double x = area.left();
    for (const TPrintColumn &column : section.Columns) {
        left.append(x);
        // Widths are shares of their sum, so the columns fill the page whatever their scale:
        // widths of 10 and 30 take a quarter and three quarters. The sum must not be zero.
        width.append(area.width() * column.Width / total);
        x += width.last();
    }
    auto flags = [&section](int AColumn) {
        const TPrintAlign align = section.Columns[AColumn].Align;
        return Qt::TextWordWrap | Qt::AlignTop
               | (align == paRight    ? Qt::AlignRight
                  : align == paCenter ? Qt::AlignHCenter
                                      : Qt::AlignLeft);
    };
    // Height of a row is that of its tallest wrapped cell plus the gap above and below. It starts
    // from one line of text, so a row of empty cells still has a line's height.
    auto heightOf = [&](const QStringList &ACells, const QFontMetricsF &AMetrics) {
        double height = AMetrics.height();
        for (int c = 0; c < ACells.size(); ++c) {
            // The box is as wide as the text area drawRow leaves after its gaps and uses the same
            // flags, so text wraps here as it will when drawn. The huge height lets it take as
            // many lines as it needs.
            const QRectF box =
                AMetrics.boundingRect(QRectF(0, 0, width[c] - 2 * gap, 1e9), flags(c), ACells[c]);
            height = std::max(height, box.height());
        }
        return height + 2 * gap;
    };
    auto drawRow = [&](double AY, double AHeight, const QStringList &ACells, const QFont &AFont) {
        painter.setFont(AFont);
        for (int c = 0; c < ACells.size(); ++c) {
            // Every cell gets the height of the whole row, so the borders line up even where only
            // one cell wraps.
            const QRectF cell(left[c], AY, width[c], AHeight);
            painter.drawRect(cell);
            painter.drawText(cell.adjusted(gap, gap, -gap, -gap), flags(c), ACells[c]);
        }
    };

    QStringList captions;
    for (const TPrintColumn &column : section.Columns)
        captions.append(column.Caption);
    const double headerHeight = heightOf(captions, boldMetrics);
    const double titleHeight = QFontMetricsF(title, &writer).height() * 1.5;
    // Counts the pages started so far and so also serves as the current page's number in the
    // footer.
    int pages = 0;
    double y = 0;
    // Opens a page and leaves y just below the header row, where the next table row goes.
    auto startPage = [&] {
        // The painter begins on a first page that already exists; a new page here would leave that
        // one blank.
        if (pages > 0)
            writer.newPage();
        ++pages;
        painter.setFont(title);
        painter.drawText(QRectF(area.left(), area.top(), area.width(), titleHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, ADocument.Title);
        y = area.top() + titleHeight;
        drawRow(y, headerHeight, captions, bold);
        y += headerHeight;
    };
    // Must run before startPage, which moves the writer on to the next page and raises the number
    // printed here.
    auto endPage = [&] {
        painter.setFont(font);
        painter.drawText(QRectF(area.left(), area.bottom() - footer, area.width(), footer),
                         Qt::AlignRight | Qt::AlignBottom, QStringLiteral("Strona %1").arg(pages));
    };
    startPage();
    for (const QList<TPrintRow> *list : {&section.Rows, &section.Totals}) {
        for (const TPrintRow &row : *list) {
            const double height = heightOf(row.Cells, row.Bold ? boldMetrics : metrics);
            // The footer strip stays free, and a row that ends exactly at its upper edge still
            // fits. Rows are moved whole, never split between pages.
            if (y + height > area.bottom() - footer) {
                endPage();
                startPage();
            }
            drawRow(y, height, row.Cells, row.Bold ? bold : font);
            y += height;
        }
    }
    // The loop closes a page only when a further row does not fit, so the last page gets its
    // number here.
    endPage();
    // On return the painter is destroyed before the writer, being declared after it, which
    // completes the PDF. The caller's clock therefore includes finishing the file.
    return pages;
}

// Wall time of one call in seconds, on a clock that is not affected by changes of the system time.
template <typename Work> double Seconds(Work &&AWork)
{
    const auto start = std::chrono::steady_clock::now();
    AWork();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        // Code 2 means that the measurement could not be set up, as opposed to 1 for a printout
        // that was too slow.
        return 2;
    }

    TCompany company = NewCompany(ckRevenueRecords);
    company.ShortName = QStringLiteral("Sklepik");
    company.Name = QStringLiteral("Sklepik Anna Nowak");
    // Built once, before any clock starts: both sides read the same finished document, and making
    // the entries and its rows is not timed.
    const TPrintDocument document =
        BuildRegisterPrintout(company, QDate(2025, 1, 1), QDate(2025, 12, 31), MakeRegister());
    // The application object is the parent and deletes the text document. Filling its table is
    // left out of the timing; only the printing is measured.
    QTextDocument *textDocument = MakeTextDocument(document, &app);

    std::vector<double> ours;
    std::vector<double> painted;
    std::vector<double> qt;
    std::vector<double> ratios;
    int pages = 0;
    int paintedPages = 0;
    const QString ourFile = folder.filePath(QStringLiteral("ewidencja.pdf"));
    const QString painterFile = folder.filePath(QStringLiteral("qpainter.pdf"));
    const QString qtFile = folder.filePath(QStringLiteral("qtextdocument.pdf"));
    auto runOurs = [&] {
        ours.push_back(Seconds([&] {
            // A new report for each round, so the layout is prepared again each time. Its page
            // count has to be read here, before the report goes out of scope.
            TPrintReport report;
            report.Prepare(document);
            report.ExportToPdf(ourFile);
            pages = report.PageCount();
        }));
    };
    auto runPainter = [&] {
        painted.push_back(Seconds([&] { paintedPages = PaintTable(document, painterFile); }));
    };
    for (int round = 0; round < Rounds; ++round) {
        // Alternating, so that a slower spell of the machine falls on both sides.
        if (round % 2 == 1)
            runPainter();
        runOurs();
        if (round % 2 == 0)
            runPainter();
        // Both sides have run in this round by now, whichever went first, so the two last values
        // belong together.
        ratios.push_back(ours.back() / painted.back());
        qt.push_back(Seconds([&] {
            QPdfWriter writer(qtFile);
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                             QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
            textDocument->print(&writer);
        }));
    }
    // Takes a copy, so sorting leaves the caller's values in round order. For five rounds it picks
    // index 2, the third smallest; the list must not be empty.
    auto median = [](std::vector<double> AValues) {
        std::sort(AValues.begin(), AValues.end());
        return AValues[AValues.size() / 2];
    };
    const double ourMedian = median(ours);
    const double painterMedian = median(painted);
    // The verdict rests on this ratio of the two medians; the ratios of single rounds are only
    // printed, to show the spread.
    const double ratio = ourMedian / painterMedian;
    std::printf("entries: %d, printout pages: %d, hand-written table pages: %d\n", EntryCount,
                pages, paintedPages);
    std::printf("layout + PDF of the printout (median of %d): %.0f ms (%.0f-%.0f), %lld bytes\n",
                Rounds, ourMedian * 1000, *std::min_element(ours.begin(), ours.end()) * 1000,
                *std::max_element(ours.begin(), ours.end()) * 1000,
                static_cast<long long>(QFileInfo(ourFile).size()));
    std::printf("hand-written QPainter table to PDF (median): %.0f ms (%.0f-%.0f), %lld bytes\n",
                painterMedian * 1000, *std::min_element(painted.begin(), painted.end()) * 1000,
                *std::max_element(painted.begin(), painted.end()) * 1000,
                static_cast<long long>(QFileInfo(painterFile).size()));
    std::printf("QTextDocument::print of the same table to PDF (median): %.0f ms, %lld bytes\n",
                median(qt) * 1000, static_cast<long long>(QFileInfo(qtFile).size()));
    std::printf(
        "ratio of medians to the hand-written table: %.2f (rounds %.2f-%.2f, allowed %.1f)\n",
        ratio, *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), AllowedRatio);
    return ratio <= AllowedRatio ? 0 : 1;
}
