/*
 * Turns a print document into finished pages once and then feeds those same pages to a preview, a
 * printer, a PDF file or an image. Prepare must succeed first: it checks the document, has
 * TPrintLayout build the pages and keeps them in FPages; the methods that show, print, save or
 * draw pages refuse to run while that list is empty. Preview, printer and PDF all go through
 * PaintTo, which scales pages from model units to the device's dots.
 */
#include "uPrintReport.h"

#include <framework/uAppDialog.h>
#include <framework/uDateUtils.h>
#include <framework/uFormat.h>

#include <QFileDialog>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>

namespace {

// Has to agree with PrintUnitsPerMm, which also counts 96 units to the inch. A device's scale is
// its dpi divided by this, so the 1200 dpi PDF gets 12.5 dots per unit.
constexpr double PageModelDpi = 96.0;
constexpr int PdfResolution = 1200;

const QString Maker = QStringLiteral("QVR Software");

QPageLayout A4Layout(bool ALandscape)
{
    // The page model carries its own margins; the device must not add another set.
    return QPageLayout(QPageSize(QPageSize::A4),
                       ALandscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
}

} // namespace

TPrintReportHooks &TPrintReport::DefaultHooks()
{
    static TPrintReportHooks hooks{
        [](QPrintPreviewDialog &ADialog) { TAppPrinting::Functions().RunPreview(ADialog); },
        [](QPrintDialog &ADialog) { return TAppPrinting::Functions().RunPrintDialog(ADialog); },
        [](QWidget *AParent, const QString &ASuggestedName) {
            return QFileDialog::getSaveFileName(AParent, QStringLiteral("Zapisz jako PDF"),
                                                ASuggestedName,
                                                QStringLiteral("Pliki PDF (*.pdf)"));
        },
        [](QWidget *, const QString &AMessage) { TAppDialog::Error(AMessage); },
    };
    return hooks;
}

// Drops the old pages before anything can fail and stores the new ones as the last step, so after
// an exception the report counts as not prepared instead of still offering the previous document.
// A document that fails its own check raises EPrintDocumentError with the reason; the later checks
// raise EPrintReportError.
void TPrintReport::Prepare(const TPrintDocument &ADocument)
{
    FPages.clear();
    FTitle = ADocument.Title;
    FLandscape = ADocument.Landscape;
    const QString problem = ADocument.Validate();
    if (!problem.isEmpty())
        throw EPrintDocumentError(problem);

    const QString failed =
        Format(QStringLiteral("Nie udało się przygotować wydruku \"%s\"."), {ADocument.Title});
    // Fonts need a GUI application; without one there is nothing to measure text with.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw EPrintReportError(failed);
    TPrintLayoutResult layout;
    try {
        layout = TPrintLayout::Build(ADocument, DateTimeText(TDateUtils::Now()), PageLimit);
    } catch (const std::exception &) {
        throw EPrintReportError(failed);
    }
    // The layout hands back the pages made up to the limit; they are dropped here, because a
    // printout cut short could pass for a complete one.
    if (layout.TooManyPages)
        throw EPrintReportError(Format(QStringLiteral("Wydruk \"%s\" przekracza %d stron."),
                                       {ADocument.Title, PageLimit}));
    FPages = std::move(layout.Pages);
}

QString TPrintReport::PreparedText() const
{
    QString text;
    for (const TPrintPage &page : FPages)
        text += TPrintLayout::PageText(page);
    return text;
}

void TPrintReport::RequirePrepared() const
{
    if (FPages.isEmpty())
        throw EPrintReportError(QStringLiteral("Wydruk nie został przygotowany."));
}

// Repeats the whole range for each copy, so two copies of three pages come out as 1 2 3 1 2 3.
// Paper size and dpi are read once, before the first page, and hold for the whole run.
bool TPrintReport::PaintTo(QPagedPaintDevice &ADevice, int AFirst, int ALast, int ACopies) const
{
    QPainter painter;
    if (!painter.begin(&ADevice))
        return false;
    const double dpiScale = ADevice.logicalDpiX() / PageModelDpi;
    const QSizeF paper(ADevice.width(), ADevice.height());
    bool first = true;
    for (int copy = 0; copy < ACopies; ++copy) {
        for (int i = AFirst; i <= ALast; ++i) {
            // begin() has already opened the first page, so a new one is requested only from the
            // second on; otherwise a blank sheet would come out first.
            if (!first && !ADevice.newPage()) {
                painter.end();
                return false;
            }
            first = false;
            const TPrintPage &page = FPages[i];
            // The user may turn the paper or pick a smaller one in the preview or the print
            // dialog; the page is then shrunk onto it rather than cut off at its edges.
            double scale = dpiScale;
            QPointF offset;
            const QSizeF needed = page.Size * dpiScale;
            // The device reports whole dots while the page size is fractional; one dot of slack
            // keeps matching paper from being taken for too small.
            if (needed.width() > paper.width() + 1 || needed.height() > paper.height() + 1) {
                // The tighter of the two ratios wins, so the page keeps its proportions. At 96 dpi
                // a 794 x 1123 page on paper turned to 1123 x 794 gets min(1.414, 0.707) = 0.707,
                // becomes about 561 wide and is moved right by about 281 to sit in the middle.
                scale = std::min(paper.width() / page.Size.width(),
                                 paper.height() / page.Size.height());
                offset.setX((paper.width() - page.Size.width() * scale) / 2);
            }
            painter.save();
            // The offset is in device dots, so it has to come before the scaling.
            painter.translate(offset);
            painter.scale(scale, scale);
            TPrintLayout::PaintPage(painter, page);
            painter.restore();
        }
    }
    return painter.end();
}

void TPrintReport::ExportToPdf(const QString &AFileName)
{
    RequirePrepared();
    const QString failed =
        Format(QStringLiteral("Nie udało się zapisać pliku PDF \"%s\"."), {AFileName});
    // Written beside the target and renamed at the end, so a failure leaves no half file.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EPrintReportError(failed);
    bool painted = false;
    {
        // The writer holds a pointer to the file, so this block ends its life before the file is
        // committed or cancelled.
        QPdfWriter writer(&file);
        writer.setTitle(FTitle);
        writer.setCreator(Maker);
        writer.setResolution(PdfResolution);
        writer.setPageLayout(A4Layout(FLandscape));
        painted = PaintTo(writer, 0, PageCount() - 1);
    }
    if (!painted) {
        file.cancelWriting();
        throw EPrintReportError(failed);
    }
    if (!file.commit())
        throw EPrintReportError(failed);
}

// The painting function captures this report, so the report must stay alive, with its pages
// unchanged, for as long as the job can be painted.
TAppPrintJob TPrintReport::Job() const
{
    return {FTitle, Maker, FLandscape, PageCount(),
            [this](QPagedPaintDevice &ADevice, int AFirst, int ALast, int ACopies) {
                return PaintTo(ADevice, AFirst, ALast, ACopies);
            }};
}

bool TPrintReport::Print(bool AShowDialog, QWidget *AParent)
{
    RequirePrepared();
    const TAppPrintResult result =
        TAppPrinting::Functions().Print(Job(), AShowDialog, AParent, Hooks.RunPrintDialog);
    if (result == TAppPrintResult::Failed)
        throw EPrintReportError(
            Format(QStringLiteral("Nie udało się wydrukować \"%s\"."), {FTitle}));
    return result == TAppPrintResult::Printed;
}

void TPrintReport::ShowPreview(QWidget *AParent)
{
    RequirePrepared();
    TAppPrinting::Functions().ShowPreview(
        Job(), AParent, QStringLiteral("Zapisz jako PDF"),
        [this](QWidget *APreview) { SaveFromPreview(APreview); }, Hooks.RunPreview);
}

// Runs from inside the preview, so a failed save is shown there instead of being thrown through
// the preview window, and the user can try another file.
void TPrintReport::SaveFromPreview(QWidget *AParent)
{
    QString fileName = Hooks.ChoosePdfFile(AParent, SuggestedFileName());
    if (fileName.isEmpty())
        return;
    if (!fileName.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        fileName += QStringLiteral(".pdf");
    try {
        ExportToPdf(fileName);
    } catch (const EAppError &error) {
        Hooks.ShowError(AParent, error.Message());
    }
}

// Replaces control characters and those Windows forbids in file names: "Raport 1/2024: maj"
// becomes "Raport 1_2024_ maj.pdf".
QString TPrintReport::SuggestedFileName() const
{
    QString name = FTitle.trimmed();
    for (QChar &c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = u'_';
    }
    return name + QStringLiteral(".pdf");
}

void TPrintReport::ShowDocument(const TPrintDocument &ADocument, QWidget *AParent)
{
    // The report lives only until this function returns, so the preview must be over by then; a
    // RunPreview hook that returns early would leave the job pointing at a destroyed report.
    TPrintReport report;
    report.Prepare(ADocument);
    report.ShowPreview(AParent);
}

QImage TPrintReport::PageImage(int APageIndex, double ADotsPerInch) const
{
    RequirePrepared();
    if (APageIndex < 0 || APageIndex >= PageCount())
        throw ERangeError(Format(QStringLiteral("Wydruk nie ma strony %d."), {APageIndex + 1}));
    const TPrintPage &page = FPages[APageIndex];
    const double scale = ADotsPerInch / PageModelDpi;
    QImage image(qRound(page.Size.width() * scale), qRound(page.Size.height() * scale),
                 QImage::Format_RGB32);
    const int dotsPerMeter = qRound(ADotsPerInch / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    // A new QImage has undefined pixels, and a page draws only its own fills, texts and lines.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    TPrintLayout::PaintPage(painter, page);
    return image;
}
