#pragma once

#include "uPrintDocument.h"
#include "uPrintLayout.h"

#include <framework/uAppError.h>
#include <framework/uAppPrinting.h>

#include <QImage>
#include <QList>
#include <QString>

#include <functional>

class QPagedPaintDevice;
class QPrintDialog;
class QPrintPreviewDialog;
class QWidget;

class EPrintReportError : public EAppError
{
public:
    using EAppError::EAppError;
};

// The windows a report opens. Each report starts with a copy of DefaultHooks(); tests
// replace them so that nothing waits in a modal exec().
struct TPrintReportHooks
{
    // Runs the preview window; by default modally.
    std::function<void(QPrintPreviewDialog &)> RunPreview;
    // Runs the print dialog, already set up for the report's printer; true when the user
    // chose to print.
    std::function<bool(QPrintDialog &)> RunPrintDialog;
    // Asks for the PDF file to save from the preview; empty when the user cancelled.
    std::function<QString(QWidget *AParent, const QString &ASuggestedName)> ChoosePdfFile;
    // Tells the user why saving from the preview failed; by default in the program's error
    // dialog, above the preview.
    std::function<void(QWidget *AParent, const QString &AMessage)> ShowError;
};

// Renders a print document: lays it out on A4 pages, then shows it in a preview, prints it
// or writes it to a PDF file. Each Prepare lays the document out anew.
class TPrintReport
{
public:
    // A runaway document must not exhaust memory; a real register never comes near this.
    static constexpr int PageLimit = 2000;

    void Prepare(const TPrintDocument &ADocument);
    int PageCount() const { return static_cast<int>(FPages.size()); }
    QString PreparedText() const;

    void ShowPreview(QWidget *AParent = nullptr);
    // False when the user cancelled the print dialog.
    bool Print(bool AShowDialog, QWidget *AParent = nullptr);
    // Replaces the file without asking; an existing file stays whole when writing fails.
    void ExportToPdf(const QString &AFileName);

    // Prepares the document and shows it in the preview; errors of Prepare reach the caller.
    static void ShowDocument(const TPrintDocument &ADocument, QWidget *AParent = nullptr);

    const QList<TPrintPage> &Pages() const { return FPages; }
    QImage PageImage(int APageIndex, double ADotsPerInch) const;

    static TPrintReportHooks &DefaultHooks();
    TPrintReportHooks Hooks = DefaultHooks();

private:
    void RequirePrepared() const;
    // Pages AFirst to ALast (0-based, inclusive), ACopies times; false when the device
    // cannot be painted on.
    bool PaintTo(QPagedPaintDevice &ADevice, int AFirst, int ALast, int ACopies = 1) const;
    // The job the printing module prints or previews: the pages painted from here.
    TAppPrintJob Job() const;
    void SaveFromPreview(QWidget *AParent);
    QString SuggestedFileName() const;

    QString FTitle;
    bool FLandscape = false;
    QList<TPrintPage> FPages;
};
