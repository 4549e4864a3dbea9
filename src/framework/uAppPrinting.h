#pragma once

#include <QString>

#include <functional>

class QPagedPaintDevice;
class QPrintDialog;
class QPrintPreviewDialog;
class QWidget;

// The printer, the print dialog and the print preview (Qt Print Support) are not linked into
// the program: they come with the program's printing module, loaded at the first print or
// preview (see TAppModules), so that the start up to the login window maps none of them. The
// module knows nothing of the program's documents: it sets up the printer and its windows and
// calls back to have the pages painted on the printer.

// A document already laid out in pages, as the printer receives it.
struct TAppPrintJob
{
    QString Title;
    QString Creator;
    bool Landscape = false;
    int PageCount = 0;
    // Paints the pages AFirst to ALast (0-based, inclusive), ACopies times; false when the
    // device cannot be painted on.
    std::function<bool(QPagedPaintDevice &ADevice, int AFirst, int ALast, int ACopies)> Paint;
};

enum class TAppPrintResult { Printed, Cancelled, Failed };

// The functions of the module. The module is built from this header as well, so the table is
// the same on both sides of the call.
struct TAppPrintFunctions
{
    // Shows the job in the print preview with a button of its own (ASaveCaption) that calls
    // ASave with the preview as its parent; ARun runs the preview.
    void (*ShowPreview)(const TAppPrintJob &AJob, QWidget *AParent, const QString &ASaveCaption,
                        const std::function<void(QWidget *AParent)> &ASave,
                        const std::function<void(QPrintPreviewDialog &)> &ARun);
    // Prints the job on the default printer, or on the one the user picks in the print dialog
    // (ARunDialog runs it; the user may choose pages and copies) when AShowDialog.
    TAppPrintResult (*Print)(const TAppPrintJob &AJob, bool AShowDialog, QWidget *AParent,
                             const std::function<bool(QPrintDialog &)> &ARunDialog);
    // Prints a text document on A4 paper after the print dialog (ARunDialog runs it; cancelled
    // when empty).
    TAppPrintResult (*PrintHtml)(const QString &ADocName, const QString &AHtml, QWidget *AParent,
                                 const std::function<bool(QPrintDialog &)> &ARunDialog);
    // The windows run modally; true when the user chose to print.
    void (*RunPreview)(QPrintPreviewDialog &ADialog);
    bool (*RunPrintDialog)(QPrintDialog &ADialog);
};

class TAppPrinting
{
public:
    // The module's functions, loading it at the first call; throws EAppModuleError when it
    // cannot be loaded.
    static const TAppPrintFunctions &Functions();
};
