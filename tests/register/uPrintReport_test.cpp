/*
 * Checks report output end to end: sample sales are built into print documents, a report lays them
 * out as pages, and the results are read back as PDF text, prepared text or pixels. Prepare has to
 * come before export, preview or printing, and a failed Prepare must leave the report with no
 * pages. Dialogs are replaced by hooks that play the user's part, so output that would go to a
 * printer lands in a PDF inside the test's folder. The clock is fixed because the print time
 * appears on the pages. The clock, the default hooks and the TAppDialog callbacks are static
 * state, shared beyond a single test.
 */
#include "PrintTestSupport.h"
#include "QtPrinters.h"

#include <framework/uAppDialog.h>
#include <framework/uAppModules.h>
#include <framework/uDateUtils.h>
#include <register/uPrintReport.h>
#include <register/uRevenueRegister.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

// The pages show this as 2026.03.05 14:07. The 31 seconds are there to prove that the footer drops
// them.
const QDateTime PrintedAt(QDate(2026, 3, 5), QTime(14, 7, 31));

struct TPdfFont
{
    QString Name;
    // Stays false unless the emb column of pdffonts reads exactly "yes".
    bool Embedded = false;
};

// Runs pdffonts on the file and turns its table into a list. An empty result means that no font
// line was recognised, so callers that loop over it for embedding should also check that it isn't
// empty.
QList<TPdfFont> PdfFonts(const QString &AFileName)
{
    const QStringList lines = RunTool(QStringLiteral("pdffonts"), {AFileName}).split(u'\n');
    QList<TPdfFont> fonts;
    // Two heading lines, then one font a line: name, type (may hold blanks), encoding, and
    // the columns emb, sub, uni, object number and generation.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        // The table is padded with runs of blanks, so empty parts have to be dropped for the
        // column positions to mean anything.
        const QStringList columns = lines[i].split(u' ', Qt::SkipEmptyParts);
        // Skips the empty piece after the last line break, and keeps the index taken from the end
        // below from going negative.
        if (columns.size() < 7)
            continue;
        // Counting from the end avoids the type column, whose word count varies. "LiberationSans
        // CID TrueType Identity-H yes yes yes 12 0" splits into 9 parts, and 9 - 5 = 4 is the
        // first "yes", the emb column.
        fonts.append(TPdfFont{columns.first(), columns[columns.size() - 5] == u"yes"});
    }
    return fonts;
}

// Makes a sale whose Id equals its Number, both from ANumber. The amount is in grosze, so 50000
// stands for 500,00 zł.
TRevenueEntry Entry(const QDate &ADate, qint64 AGrosze, qint32 ANumber, const QString &ADescription,
                    const QString &ADocument)
{
    TRevenueEntry entry;
    entry.Id = ANumber;
    entry.CompanyId = 1;
    entry.Number = ANumber;
    entry.SaleDate = ADate;
    entry.Amount = TMoney::FromGrosze(AGrosze);
    entry.Description = ADescription;
    entry.Document = ADocument;
    return entry;
}

// Supplies a fixed clock, a company with full address data and a folder for output files. Members
// are destroyed in reverse order of declaration, so the folder goes before the environment.
class PrintReport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is static, so it is set again before each test rather than once.
        TDateUtils::SetClockForTests([] { return PrintedAt; });
        // ShortName is expected in the subtitle, while Name, the first and last name and the two
        // address lines are expected joined by commas in the line of the person running the
        // business. Changing a value here means changing the expected texts below.
        FCompany = NewCompany(ckRevenueRecords);
        FCompany.ShortName = QStringLiteral("Sklepik");
        FCompany.Name = QStringLiteral("Sklepik Anna Nowak");
        FCompany.FirstName = QStringLiteral("Anna");
        FCompany.LastName = QStringLiteral("Nowak");
        FCompany.AddressLine1 = QStringLiteral("ul. Polna 1");
        FCompany.AddressLine2 = QStringLiteral("00-001 Warszawa");
    }

    // A hundred sales from January to April 2025, a few with descriptions long enough to
    // wrap, and one sale of 2024 before the printed range.
    TRevenueEntries SampleEntries() const
    {
        TRevenueEntries entries;
        // This sale is 500,00 zł. If it slipped into the 2025 figures, the expected total of 17
        // 295,00 would become 17 795,00.
        entries.append(
            Entry(QDate(2024, 12, 30), 50000, 40, QStringLiteral("Poprzedni rok"), QString()));
        for (int i = 0; i < 100; ++i) {
            // One sale a day: i = 0 falls on 2 January and i = 99 on 11 April 2025, so January,
            // February and March are followed by a partial April.
            const QDate date = QDate(2025, 1, 2).addDays(i);
            // The long text goes to i = 0, 17, 34, 51, 68 and 85, which spreads six wrapping rows
            // over the table.
            const QString description =
                i % 17 == 0 ? QStringLiteral(
                    "Sprzedaż rękodzieła na jarmarku świątecznym: szaliki, czapki, rękawiczki i świece sojowe w słoikach, pakowane na prezent")
                            : QStringLiteral("Sprzedaż towaru nr %1").arg(i + 1);
            // Amounts run from 123,45 to 222,45 zł. Their sum is 100 * 12345 + 100 * 4950 =
            // 1729500 grosze, the 17 295,00 that the tests look for.
            entries.append(Entry(date, 12345 + i * 100, i + 1, description,
                                 QStringLiteral("PAR %1/2025").arg(i + 1)));
        }
        return entries;
    }

    TTestEnvironment FEnvironment;
    TTestFolder FFolder;
    TCompany FCompany;
};

// Follows the register from entries to a saved PDF and checks page setup, the texts repeated on
// each page, the totals, and the fonts.
TEST_F(PrintReport, RegisterPrintoutReadsBackFromThePdf)
{
    const TRevenueEntries entries = SampleEntries();
    const TPrintDocument document =
        BuildRegisterPrintout(FCompany, QDate(2025, 1, 1), QDate(2025, 12, 31), entries);
    TPrintReport report;
    report.Prepare(document);
    // At least three pages are needed for the loop below to cover a first, a middle and a last
    // page.
    ASSERT_GE(report.PageCount(), 3);
    const QString fileName = FFolder.FilePath(QStringLiteral("ewidencja.pdf"));
    report.ExportToPdf(fileName);

    // A4 landscape, whatever the printer's default paper; named after the document.
    const QString info = RunTool(QStringLiteral("pdfinfo"), {fileName});
    // A4 landscape is 297 x 210 mm, which is 842 x 595 points at 72 to the inch. The run of blanks
    // belongs to pdfinfo's layout and must match exactly.
    EXPECT_THAT(info, Includes(QStringLiteral("Page size:       842 x 595 pts (A4)")));
    EXPECT_THAT(info, Includes(QStringLiteral("Title:           Uproszczona kolvarina sprzedaży")));
    EXPECT_THAT(info, Includes(QStringLiteral("Creator:         QVR Software")));
    const QStringList pages = PdfPages(fileName);
    // Stops here on a mismatch, because the page numbers checked in the loop are built from
    // PageCount.
    ASSERT_EQ(pages.size(), report.PageCount());
    const QString of = QStringLiteral(" z %1").arg(report.PageCount());
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QString &page = pages[i];
        // Failures inside the loop are reported with the page number counted from 1, as printed on
        // the page.
        SCOPED_TRACE(i + 1);
        EXPECT_THAT(page, Includes(QStringLiteral("Uproszczona kolvarina sprzedaży")));
        EXPECT_THAT(page, Includes(QStringLiteral("Sklepik, okres 2025.01.01 - 2025.12.31")));
        for (const char *caption :
             {"Lp.", "Data sprzedaży", "Kwota sprzedaży", "Narastająco w miesiącu",
              "Narastająco w kwartale", "Opis / dowód sprzedaży"})
            EXPECT_THAT(page, Includes(QString::fromUtf8(caption))) << caption;
        EXPECT_THAT(page, Includes(QStringLiteral("wydrukowano 2026.03.05 14:07")));
        EXPECT_THAT(page, Includes(QStringLiteral("Strona %1").arg(i + 1) + of));
    }
    // Totals, limits and the company line may fall on any page, so they are looked for in the
    // joined text and not tied to a page number.
    const QString all = pages.join(u'\n');
    for (const char *text :
         {"Działalność nierejestrowana", "Prowadzący",
          "Sklepik Anna Nowak, Anna Nowak, ul. Polna 1, 00-001 Warszawa", "Razem styczeń 2025",
          "Razem kwiecień 2025", "Razem w okresie (wpisy: 100)", "17 295,00",
          "Limit przychodu działalności nierejestrowanej:", "- styczeń 2025: przychód",
          "- kwiecień 2025: przychód", "PAR 100/2025"})
        EXPECT_THAT(all, Includes(QString::fromUtf8(text))) << text;
    EXPECT_THAT(all, testing::Not(Includes(QStringLiteral("Poprzedni rok"))));

    const QList<TPdfFont> fonts = PdfFonts(fileName);
    // Without this, an empty list would let the embedding check below pass without testing
    // anything.
    ASSERT_FALSE(fonts.isEmpty());
    QStringList names;
    for (const TPdfFont &font : fonts) {
        EXPECT_TRUE(font.Embedded) << font.Name.toStdString();
        names.append(font.Name);
    }
    // Arial's metrics, so that wrapping and page counts do not depend on the computer.
    names.sort();
    // Comparing the whole sorted list also fails on an extra font, such as a substitute picked for
    // characters that the two expected fonts lack.
    EXPECT_EQ(names, QStringList({QStringLiteral("LiberationSans"),
                                  QStringLiteral("LiberationSans-Bold")}));
}

TEST_F(PrintReport, AnnualSummaryReadsBackFromThePdf)
{
    // The entries are passed with the 2024 sale still among them. The yearly total of 17 295,00 on
    // the first page shows that the builder picks out the requested year itself.
    const TPrintDocument document = BuildAnnualSummary(FCompany, 2025, SampleEntries());
    TPrintReport report;
    report.Prepare(document);
    ASSERT_EQ(report.PageCount(), 2);
    const QString fileName = FFolder.FilePath(QStringLiteral("zestawienie.pdf"));
    report.ExportToPdf(fileName);

    const QStringList pages = PdfPages(fileName);
    ASSERT_EQ(pages.size(), 2);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        EXPECT_THAT(pages[i], Includes(QStringLiteral("Przychody działalności nierejestrowanej")));
        EXPECT_THAT(pages[i], Includes(QStringLiteral("Strona %1 z 2").arg(i + 1)));
    }
    // The month table has to stay whole on the first page, and the limits and the tax return
    // figures on the second, so each list is checked against its own page.
    for (const char *text :
         {"Przychód w miesiącach", "Prowadzący",
          "Sklepik Anna Nowak, Anna Nowak, ul. Polna 1, 00-001 Warszawa", "Miesiąc", "Przychód",
          "Narastająco w roku", "Wpisy", "styczeń", "grudzień", "Razem w roku", "17 295,00"})
        EXPECT_THAT(pages[0], Includes(QString::fromUtf8(text))) << text;
    for (const char *text : {"Limit przychodu", "Okres limitu", "Wykorzystanie", "Przekroczenie",
                             "Limit: 75% minimalnego wynagrodzenia (4 666,00 zł) w miesiącu.",
                             "Przychód roczny do zeznania PIT-36",
                             "Koszty uzyskania przychodu ustala się poza programem."})
        EXPECT_THAT(pages[1], Includes(QString::fromUtf8(text))) << text;
    for (const TPdfFont &font : PdfFonts(fileName))
        EXPECT_TRUE(font.Embedded) << font.Name.toStdString();
}

// Pins the exact order of the prepared text: title, subtitle, section heading, pairs, column
// captions, rows, totals, notes, then the footer, with each box ended by CRLF.
TEST_F(PrintReport, PreparedTextListsEveryBoxPageByPage)
{
    TPrintDocument document =
        TPrintDocument::Make(QStringLiteral("Wydruk próbny"), QStringLiteral("Sklepik"), false);
    TPrintSection section = TPrintSection::Make(QStringLiteral("Sekcja"));
    // The blanks around the name are deliberate: the expected text has "Anna Nowak" without them.
    section.AddPair(QStringLiteral("Prowadzący"), QStringLiteral("  Anna Nowak "));
    section.AddColumn(QStringLiteral("Lp."), 20, paRight);
    section.AddColumn(QStringLiteral("Opis"), 80, paLeft);
    section.AddRow({QStringLiteral("1"), QStringLiteral("Towar")});
    // The empty first cell still counts as a box, and shows in the expected text as the bare CRLF
    // between "Towar" and "Razem".
    section.AddTotal({QString(), QStringLiteral("Razem")});
    section.Notes = QStringLiteral("Pierwsza uwaga\r\nDruga uwaga");
    // The second section has no content beyond its heading, yet it gets a page of its own with
    // title, subtitle and footer, which is why the footers say "z 2".
    document.Sections = {section, TPrintSection::Make(QStringLiteral("Druga sekcja"))};

    TPrintReport report;
    report.Prepare(document);
    EXPECT_EQ(report.PreparedText(),
              QStringLiteral("Wydruk próbny\r\nSklepik\r\nSekcja\r\nProwadzący\r\nAnna Nowak\r\n"
                             "Lp.\r\nOpis\r\n1\r\nTowar\r\n\r\nRazem\r\n"
                             "Pierwsza uwaga\r\nDruga uwaga\r\n"
                             "wydrukowano 2026.03.05 14:07\r\nStrona 1 z 2\r\n"
                             "Wydruk próbny\r\nSklepik\r\nDruga sekcja\r\n"
                             "wydrukowano 2026.03.05 14:07\r\nStrona 2 z 2\r\n"));
}

// Each bad document is a copy of the valid one with a single thing changed, so the error can come
// only from that change.
TEST_F(PrintReport, RefusesDocumentsItCannotPrint)
{
    TPrintDocument valid = TPrintDocument::Make(QStringLiteral("Wydruk próbny"), QString(), false);
    valid.Sections.append(TPrintSection::Make(QStringLiteral("Sekcja")));
    TPrintDocument untitled = valid;
    // A title made only of blanks has to be refused just like a missing one.
    untitled.Title = QStringLiteral("  ");
    TPrintDocument empty = valid;
    empty.Sections.clear();
    TPrintDocument ragged = valid;
    ragged.Sections[0].AddColumn(QStringLiteral("A"), 50, paLeft);
    ragged.Sections[0].AddColumn(QStringLiteral("B"), 50, paLeft);
    // Two columns but one cell. The row is appended directly to Rows to get the mismatch into the
    // document.
    ragged.Sections[0].Rows.append(TPrintRow{{QStringLiteral("tylko jedna")}, false});
    TPrintDocument widthless = valid;
    widthless.Sections[0].Columns.append(TPrintColumn{QStringLiteral("A"), 0.0, paLeft});

    // documentError tells which exception type is expected: EPrintDocumentError for a document
    // that is itself faulty, EPrintReportError when the layout fails, as with the column of zero
    // width.
    const struct
    {
        const TPrintDocument *document;
        bool documentError;
        const char *message;
    } cases[] = {
        {&untitled, true, "Wydruk nie ma tytułu."},
        {&empty, true, "Wydruk \"Wydruk próbny\" nie ma treści."},
        {&ragged, true, "Tabela \"Sekcja\" ma wiersz z niepoprawną liczbą komórek."},
        {&widthless, false, "Nie udało się przygotować wydruku \"Wydruk próbny\"."},
    };
    for (const auto &c : cases) {
        TPrintReport report;
        // Preparing a good document first gives the report one page, so that a count of 0 after
        // the failure proves it was cleared and not merely never filled.
        report.Prepare(valid);
        ASSERT_EQ(report.PageCount(), 1);
        try {
            report.Prepare(*c.document);
            ADD_FAILURE() << c.message;
        } catch (const EPrintDocumentError &error) {
            EXPECT_TRUE(c.documentError);
            EXPECT_EQ(error.Message(), QString::fromUtf8(c.message));
        } catch (const EPrintReportError &error) {
            EXPECT_FALSE(c.documentError);
            EXPECT_EQ(error.Message(), QString::fromUtf8(c.message));
        }
        // Nothing of the earlier preparation is left to be shown by mistake.
        EXPECT_EQ(report.PageCount(), 0) << c.message;
        EXPECT_EQ(report.PreparedText(), QString());
    }
}

// Tests both sides of the limit: 2000 pages are prepared in full, and one more section makes the
// same report refuse the document and drop its earlier pages.
TEST_F(PrintReport, AllowsTwoThousandPagesAndNoMore)
{
    // Every section starts a page, so a section a page makes page counts cheap to reach.
    TPrintDocument document =
        TPrintDocument::Make(QStringLiteral("Wydruk próbny"), QString(), false);
    for (int i = 0; i < 2000; ++i)
        document.Sections.append(TPrintSection::Make(QStringLiteral("Sekcja %1").arg(i + 1)));
    TPrintReport report;
    report.Prepare(document);
    EXPECT_EQ(report.PageCount(), 2000);
    // Checks the end of the text as well as the count, so the last page must carry both its own
    // section and the right total.
    EXPECT_TRUE(report.PreparedText().endsWith(
        QStringLiteral("Sekcja 2000\r\nwydrukowano 2026.03.05 14:07\r\nStrona 2000 z 2000\r\n")));

    document.Sections.append(TPrintSection::Make(QStringLiteral("Sekcja 2001")));
    try {
        report.Prepare(document);
        ADD_FAILURE() << "2001 pages prepared";
    } catch (const EPrintReportError &error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("Wydruk \"Wydruk próbny\" przekracza 2000 stron."));
    }
    EXPECT_EQ(report.PageCount(), 0);
}

// Drives the real preview dialog through a hook: shows it, counts its pages, then triggers the
// save action three times, with a cancelled, a good and an unwritable file name.
TEST_F(PrintReport, PreviewOpensOffscreenAndSavesAsPdf)
{
    const TPrintDocument document =
        BuildRegisterPrintout(FCompany, QDate(), QDate(), SampleEntries());
    // A second report prepared from the same document supplies the page count that the preview and
    // the saved file must match.
    TPrintReport expected;
    expected.Prepare(document);

    TDefaultHooksScope scope;
    // Chosen without a suffix on purpose: the file is later looked for under this name with ".pdf"
    // added.
    const QString chosen = FFolder.FilePath(QStringLiteral("z podglądu"));
    const QString unwritable = FFolder.FilePath(QStringLiteral("brak/ewidencja.pdf"));
    QString suggested;
    QString answer;
    QStringList errors;
    // A value no preview can report, so the later comparison fails if the preview widget is not
    // found.
    int previewPages = -1;
    bool shown = false;
    // ShowDocument is static and gives the test no report object to set hooks on, so they go in
    // through the defaults.
    TPrintReportHooks &hooks = TPrintReport::DefaultHooks();
    hooks.ChoosePdfFile = [&](QWidget *, const QString &ASuggested) {
        suggested = ASuggested;
        return answer;
    };
    // A failed save is told in the program's error dialog.
    TAppDialog::OnSound = [](TAppDialogKind) {};
    // Stands in for running the dialog, which would otherwise wait for a user, and collects the
    // messages for comparison at the end.
    TAppDialog::Exec = [&](TfrmAppDialog &ADialog) {
        EXPECT_EQ(ADialog.Options().Kind, dkError);
        errors.append(ADialog.Options().Message);
        return static_cast<int>(mrOk);
    };
    // The lambda must return void because ASSERT_NE leaves it with a plain return. Such a failure
    // ends only the lambda, and the checks after ShowDocument still run.
    hooks.RunPreview = [&](QPrintPreviewDialog &ADialog) {
        ADialog.show();
        // Lets Qt handle the pending show and paint events before the dialog's state and page
        // count are read.
        QApplication::processEvents();
        shown = ADialog.isVisible();
        if (auto *preview = ADialog.findChild<QPrintPreviewWidget *>())
            previewPages = preview->pageCount();
        auto *save = ADialog.findChild<QAction *>(QStringLiteral("actSavePdf"));
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->text(), QStringLiteral("Zapisz jako PDF"));
        answer = QString(); // the user cancels the file dialog
        save->trigger();
        answer = chosen;
        save->trigger();
        answer = unwritable;
        save->trigger();
        ADialog.close();
    };
    TPrintReport::ShowDocument(document);
    // These callbacks are static, and Exec holds references to locals of this test, so they must
    // be cleared before the test returns.
    TAppDialog::Exec = nullptr;
    TAppDialog::OnSound = nullptr;

    EXPECT_TRUE(shown);
    EXPECT_EQ(previewPages, expected.PageCount());
    EXPECT_EQ(suggested, QStringLiteral("Uproszczona kolvarina sprzedaży.pdf"));
    EXPECT_EQ(PdfPages(chosen + QStringLiteral(".pdf")).size(), expected.PageCount());
    // Exactly one message is expected. Cancelling must therefore stay silent, and the good save
    // must not complain either.
    EXPECT_EQ(
        errors,
        QStringList({QStringLiteral("Nie udało się zapisać pliku PDF \"%1\".").arg(unwritable)}));
}

// The print dialog's hook returns whether the user accepted. The first run cancels and the second
// changes the printer, and Print must honour the range and copies it finds there.
TEST_F(PrintReport, PrintsThePagesChosenInThePrintDialog)
{
    TPrintReport report;
    report.Prepare(BuildRegisterPrintout(FCompany, QDate(), QDate(), SampleEntries()));
    // The range 2 to 3 and the texts "z 4" below depend on this count, so changes to the sample
    // entries may require new numbers here.
    ASSERT_EQ(report.PageCount(), 4);
    const QString fileName = FFolder.FilePath(QStringLiteral("wydruk.pdf"));

    int maxPage = 0;
    report.Hooks.RunPrintDialog = [&](QPrintDialog &ADialog) {
        maxPage = ADialog.maxPage();
        return false;
    };
    EXPECT_FALSE(report.Print(true));
    EXPECT_EQ(maxPage, 4);
    EXPECT_FALSE(QFile::exists(fileName));

    // The user prints pages 2 to 3 twice to a file.
    report.Hooks.RunPrintDialog = [&](QPrintDialog &ADialog) {
        QPrinter *printer = ADialog.printer();
        printer->setOutputFileName(fileName);
        printer->setPrintRange(QPrinter::PageRange);
        printer->setFromTo(2, 3);
        printer->setCopyCount(2);
        return true;
    };
    EXPECT_TRUE(report.Print(true));
    EXPECT_THAT(RunTool(QStringLiteral("pdfinfo"), {fileName}),
                Includes(QStringLiteral("Page size:       842 x 595 pts (A4)")));
    const QStringList pages = PdfPages(fileName);
    // Two pages times two copies. With i = 0, 1, 2, 3 the expression 2 + i % 2 gives pages 2, 3,
    // 2, 3, so whole copies follow one another.
    ASSERT_EQ(pages.size(), 4);
    for (qsizetype i = 0; i < pages.size(); ++i)
        EXPECT_THAT(pages[i], Includes(QStringLiteral("Strona %1 z 4").arg(2 + i % 2))) << i;
}

// Checks that the paper chosen by the user is kept while the full page content still lands on it,
// for both documents on turned paper, on A5 and on Letter.
TEST_F(PrintReport, ShrinksThePageOntoTurnedOrSmallerPaperInsteadOfCuttingIt)
{
    const TRevenueEntries entries = SampleEntries();
    const TPrintDocument summary = BuildAnnualSummary(FCompany, 2025, entries);
    const TPrintDocument printout = BuildRegisterPrintout(FCompany, QDate(), QDate(), entries);
    // What the user may pick in the preview's toolbar or the print dialog.
    const struct
    {
        const TPrintDocument *document;
        QPageSize::PageSizeId paper;
        QPageLayout::Orientation orientation;
        const char *pageSize;
    } cases[] = {
        {&summary, QPageSize::A4, QPageLayout::Landscape, "842 x 595 pts (A4)"},
        {&summary, QPageSize::A5, QPageLayout::Portrait, "(A5)"},
        {&printout, QPageSize::A4, QPageLayout::Portrait, "595 x 842 pts (A4)"},
        {&printout, QPageSize::Letter, QPageLayout::Landscape, "(letter)"},
    };
    // Numbers the output files, so that a case cannot pass by reading the PDF of the one before.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pageSize);
        TPrintReport report;
        report.Prepare(*c.document);
        const QString fileName = FFolder.FilePath(QStringLiteral("kartka%1.pdf").arg(++n));
        // Captures the loop's locals by reference, which works because Print calls the hook within
        // the same iteration.
        report.Hooks.RunPrintDialog = [&](QPrintDialog &ADialog) {
            QPrinter *printer = ADialog.printer();
            printer->setOutputFileName(fileName);
            printer->setPageSize(QPageSize(c.paper));
            printer->setPageOrientation(c.orientation);
            return true;
        };
        ASSERT_TRUE(report.Print(true));
        EXPECT_THAT(RunTool(QStringLiteral("pdfinfo"), {fileName}),
                    Includes(QString::fromUtf8(c.pageSize)));
        // pdftotext leaves out what lies off the paper: the right-hand and bottom edges of
        // the page model must still be there.
        const QStringList pages = PdfPages(fileName);
        ASSERT_EQ(pages.size(), report.PageCount());
        for (qsizetype i = 0; i < pages.size(); ++i) {
            // The subtitle stands for the top of the page, and the print time and page number for
            // its bottom. A register page 297 mm wide has to fit the 210 mm of upright A4 for all
            // three to survive.
            EXPECT_THAT(pages[i], Includes(c.document->Subtitle)) << i;
            EXPECT_THAT(pages[i], Includes(QStringLiteral("wydrukowano 2026.03.05 14:07"))) << i;
            EXPECT_THAT(
                pages[i],
                Includes(QStringLiteral("Strona %1 z %2").arg(i + 1).arg(report.PageCount())))
                << i;
        }
    }
}

// A print job that cannot start must end in EPrintReportError with the document's title in the
// message, both for a chosen file and for the default printer.
TEST_F(PrintReport, ReportsAPrinterThatCannotPrint)
{
    TPrintReport report;
    report.Prepare(BuildAnnualSummary(FCompany, 2025, SampleEntries()));
    const QString unwritable = FFolder.FilePath(QStringLiteral("brak/wydruk.pdf"));
    report.Hooks.RunPrintDialog = [&](QPrintDialog &ADialog) {
        ADialog.printer()->setOutputFileName(unwritable);
        return true;
    };
    const QString message = QStringLiteral(
        "Nie udało się wydrukować \"Przychody działalności nierejestrowanej - 2025\".");
    try {
        report.Print(true);
        ADD_FAILURE() << "printed";
    } catch (const EPrintReportError &error) {
        EXPECT_EQ(error.Message(), message);
    }
    // Not even the missing "brak" folder may be created by the failed attempt.
    EXPECT_TRUE(QDir(FFolder.Path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // Straight to the default printer: with none set up, the user is told so rather than
    // shown success. Where a printer exists, this would print on paper.
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "a printer is set up on this computer";
    try {
        report.Print(false);
        ADD_FAILURE() << "printed without a printer";
    } catch (const EPrintReportError &error) {
        EXPECT_EQ(error.Message(), message);
    }
}

// Covers output without a prepared document, a missing folder, a name held by a folder, and
// replacing an existing file.
TEST_F(PrintReport, ReportsWhatCannotBeWritten)
{
    TPrintReport report;
    // These cases rely on the report not having been prepared yet, so they must run before the
    // Prepare call further down.
    const struct
    {
        std::function<void()> action;
        const char *message;
    } unprepared[] = {
        {[&] { report.ExportToPdf(FFolder.FilePath(QStringLiteral("a.pdf"))); },
         "Wydruk nie został przygotowany."},
        {[&] { report.ShowPreview(); }, "Wydruk nie został przygotowany."},
        {[&] { report.Print(false); }, "Wydruk nie został przygotowany."},
    };
    for (const auto &c : unprepared) {
        try {
            c.action();
            ADD_FAILURE() << c.message;
        } catch (const EPrintReportError &error) {
            EXPECT_EQ(error.Message(), QString::fromUtf8(c.message));
        }
    }

    report.Prepare(BuildAnnualSummary(FCompany, 2025, SampleEntries()));
    const QString unwritable = FFolder.FilePath(QStringLiteral("brak/zestawienie.pdf"));
    try {
        report.ExportToPdf(unwritable);
        ADD_FAILURE() << "written";
    } catch (const EPrintReportError &error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("Nie udało się zapisać pliku PDF \"%1\".").arg(unwritable));
    }
    // A name taken by a folder cannot be written; nothing is left beside it.
    const QString folderName = FFolder.FilePath(QStringLiteral("katalog.pdf"));
    ASSERT_TRUE(QDir().mkdir(folderName));
    try {
        report.ExportToPdf(folderName);
        ADD_FAILURE() << "written over a folder";
    } catch (const EPrintReportError &error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("Nie udało się zapisać pliku PDF \"%1\".").arg(folderName));
    }
    // The single name also shows that the earlier failures left no "a.pdf", no "brak" folder and
    // no partial file.
    EXPECT_EQ(QDir(FFolder.Path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList({QStringLiteral("katalog.pdf")}));
    EXPECT_TRUE(QFileInfo(folderName).isDir());

    // Writing replaces an earlier file as a whole.
    const QString fileName = FFolder.FilePath(QStringLiteral("zestawienie.pdf"));
    {
        // The inner block destroys the QFile before the export, which closes it and flushes its
        // bytes to disk.
        QFile old(fileName);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(1'000'000, 'x'));
    }
    report.ExportToPdf(fileName);
    EXPECT_EQ(PdfPages(fileName).size(), 2);
}

// The printer's side comes with the printing module: without it, printing and the preview
// say which file is missing, and saving to PDF, which needs no printer, still works.
TEST_F(PrintReport, AMissingPrintingModuleIsReportedInPolish)
{
    if (TAppModules::IsLoaded(TAppModule::Print))
        GTEST_SKIP() << "the module was loaded by an earlier test of this process";
    // The name must belong to no real library, so that loading fails. It also appears in the
    // expected message.
    TAppModules::SetFileNameForTests(TAppModule::Print, QStringLiteral("libkolvarina_brak.so"));
    // The guard runs however the test is left, including after a failed assertion, so later tests
    // in this process don't keep the false name.
    const auto restore =
        qScopeGuard([] { TAppModules::SetFileNameForTests(TAppModule::Print, QString()); });
    TPrintReport report;
    report.Prepare(BuildAnnualSummary(FCompany, 2025, SampleEntries()));
    const std::function<void()> actions[] = {
        [&] { report.ShowPreview(); },
        [&] { report.Print(false); },
        [&] { report.Print(true); },
    };
    for (const auto &action : actions) {
        try {
            action();
            ADD_FAILURE() << "printed without the module";
        } catch (const EAppModuleError &error) {
            // Only the beginning is compared, which leaves room for further details after it.
            EXPECT_TRUE(error.Message().startsWith(QStringLiteral(
                "Nie można wczytać modułu programu libkolvarina_brak.so, potrzebnego do drukowania i podglądu wydruku. Program może być zainstalowany niekompletnie: zainstaluj go ponownie.")))
                << error.Message().toStdString();
        }
    }
    // The failed attempts must not count as a load, and the export after this line has to manage
    // without the module.
    EXPECT_FALSE(TAppModules::IsLoaded(TAppModule::Print));
    const QString fileName = FFolder.FilePath(QStringLiteral("zestawienie.pdf"));
    report.ExportToPdf(fileName);
    EXPECT_GT(QFileInfo(fileName).size(), 0);
}

// Renders the first page to an image and counts pixels, which checks the drawing itself without
// going through a PDF.
TEST_F(PrintReport, DrawsPagesOntoAnImageInsideTheMargins)
{
    TPrintReport report;
    report.Prepare(BuildRegisterPrintout(FCompany, QDate(), QDate(), SampleEntries()));
    const QImage image = report.PageImage(0, 96);
    // A4 landscape at 96 dpi.
    EXPECT_EQ(image.size(), QSize(1123, 794));
    // 10 mm at 96 dpi is 37.8 pixels. Rounding down keeps the checked strip within the margin, so
    // a line drawn right at its edge is not counted.
    const int margin = 37; // 10 mm
    int headerFill = 0;
    int dark = 0;
    int marginInk = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const bool inMargin = x < margin || y < margin || x >= image.width() - margin
                                  || y >= image.height() - margin;
            if (inMargin && pixel != qRgb(255, 255, 255))
                ++marginInk;
            // Matches one exact grey, so blended edge pixels of text don't count towards the
            // filled area.
            if (pixel == qRgb(0xED, 0xED, 0xED))
                ++headerFill;
            if (qGray(pixel) < 96)
                ++dark;
        }
    }
    EXPECT_EQ(marginInk, 0);
    EXPECT_GT(headerFill, 1000);
    EXPECT_GT(dark, 10000);
    // Page indexes start at 0, so PageCount() is the first one out of range.
    EXPECT_THROW(report.PageImage(report.PageCount(), 96), ERangeError);
}

} // namespace
