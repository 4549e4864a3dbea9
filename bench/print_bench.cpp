// Times the register printout of 10 000 sales, laid out and written to a PDF file, against
// Qt's own text document printing the same table to a PDF file in the same run, and fails
// when the printout takes more than one and a half times as long.
// Run by hand: build/default/bench/print_bench
#include <register/uPrintReport.h>
#include <register/uRevenueRegister.h>

#include <QApplication>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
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
constexpr int Rounds = 3;
constexpr double AllowedRatio = 1.5;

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
        entry.SaleDate = first.addDays(i * 365 / EntryCount);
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
    const TPrintSection &section = ADocument.Sections.first();
    auto *document = new QTextDocument(AParent);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(8.0);
    document->setDefaultFont(font);
    QTextCursor cursor(document);
    QTextTableFormat format;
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
        return 2;
    }

    TCompany company = NewCompany(ckRevenueRecords);
    company.ShortName = QStringLiteral("Sklepik");
    company.Name = QStringLiteral("Sklepik Anna Nowak");
    const TPrintDocument document =
        BuildRegisterPrintout(company, QDate(2025, 1, 1), QDate(2025, 12, 31), MakeRegister());
    QTextDocument *textDocument = MakeTextDocument(document, &app);

    std::vector<double> ours;
    std::vector<double> qt;
    int pages = 0;
    const QString ourFile = folder.filePath(QStringLiteral("ewidencja.pdf"));
    const QString qtFile = folder.filePath(QStringLiteral("qtextdocument.pdf"));
    for (int round = 0; round < Rounds; ++round) {
        ours.push_back(Seconds([&] {
            TPrintReport report;
            report.Prepare(document);
            report.ExportToPdf(ourFile);
            pages = report.PageCount();
        }));
        qt.push_back(Seconds([&] {
            QPdfWriter writer(qtFile);
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                             QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
            textDocument->print(&writer);
        }));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(qt.begin(), qt.end());
    const double ourMedian = ours[Rounds / 2];
    const double qtMedian = qt[Rounds / 2];
    const double ratio = ourMedian / qtMedian;
    std::printf("entries: %d, printout pages: %d\n", EntryCount, pages);
    std::printf("layout + PDF of the printout (median of %d): %.0f ms, %lld bytes\n", Rounds,
                ourMedian * 1000, static_cast<long long>(QFileInfo(ourFile).size()));
    std::printf("QTextDocument::print of the same table to PDF (median): %.0f ms, %lld bytes\n",
                qtMedian * 1000, static_cast<long long>(QFileInfo(qtFile).size()));
    std::printf("ratio: %.2f (allowed %.1f)\n", ratio, AllowedRatio);
    return ratio <= AllowedRatio ? 0 : 1;
}
