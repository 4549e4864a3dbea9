// The module that brings Qt Print Support (the printer, the print dialog and the preview) into
// the program when it first prints. It holds the printer's side of printing; what is printed
// is painted by the program, called back through the job.
#include <framework/uAppPrinting.h>

#include <QAction>
#include <QEvent>
#include <QLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QTextDocument>
#include <QToolBar>

#include <algorithm>

namespace {

void SetUpPrinter(QPrinter &APrinter, const TAppPrintJob &AJob)
{
    APrinter.setDocName(AJob.Title);
    APrinter.setCreator(AJob.Creator);
    // Paper coordinates, whatever margins the printer cannot print in: the page model keeps
    // its own 10 mm. Size and orientation are set on their own, because a layout without
    // margins is refused by a printer that has minimum margins.
    APrinter.setFullPage(true);
    APrinter.setPageSize(QPageSize(QPageSize::A4));
    APrinter.setPageOrientation(AJob.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

// The pages and copies the printer was set to in its dialog; the preview paints through here
// too, so printing from the preview keeps the user's choice.
bool PrintTo(const TAppPrintJob &AJob, QPrinter &APrinter)
{
    int first = 0;
    int last = AJob.PageCount - 1;
    if (APrinter.printRange() == QPrinter::PageRange && APrinter.fromPage() > 0) {
        first = std::clamp(APrinter.fromPage() - 1, 0, last);
        last = std::clamp(APrinter.toPage() > 0 ? APrinter.toPage() - 1 : last, first, last);
    }
    // A printer that makes the copies itself gets the pages once.
    const int copies = APrinter.supportsMultipleCopies() ? 1 : std::max(1, APrinter.copyCount());
    return AJob.Paint(APrinter, first, last, copies);
}

// Keeps a window at least as wide as its tool bar, within its screen's work area.
class TWholeBar : public QObject
{
public:
    TWholeBar(QToolBar *ABar, QWidget *AWindow)
        : QObject(AWindow)
        , FBar(ABar)
        , FWindow(AWindow)
    {}

protected:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        if (AObject == FWindow
            && (AEvent->type() == QEvent::Show || AEvent->type() == QEvent::FontChange
                || AEvent->type() == QEvent::ScreenChangeInternal)) {
            const QScreen *screen = FWindow->screen();
            const QMargins margins =
                FWindow->layout() ? FWindow->layout()->contentsMargins() : QMargins();
            const int wanted = FBar->sizeHint().width() + margins.left() + margins.right();
            FWindow->setMinimumWidth(screen ? std::min(wanted, screen->availableGeometry().width())
                                            : wanted);
        }
        return false;
    }

private:
    QToolBar *FBar;
    QWidget *FWindow;
};

void ShowPreview(const TAppPrintJob &AJob, QWidget *AParent, const QString &ASaveCaption,
                 const std::function<void(QWidget *)> &ASave,
                 const std::function<void(QPrintPreviewDialog &)> &ARun)
{
    QPrinter printer(QPrinter::HighResolution);
    SetUpPrinter(printer, AJob);

    QPrintPreviewDialog dialog(&printer, AParent);
    dialog.setWindowTitle(AJob.Title);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&AJob](QPrinter *APrinter) { PrintTo(AJob, *APrinter); });
    auto *save = new QAction(ASaveCaption, &dialog);
    save->setObjectName(QStringLiteral("actSavePdf"));
    save->setToolTip(ASaveCaption);
    QObject::connect(save, &QAction::triggered, &dialog, [&ASave, &dialog] { ASave(&dialog); });
    if (auto *toolBar = dialog.findChild<QToolBar *>()) {
        toolBar->addSeparator();
        toolBar->addAction(save);
        // Wide enough for the whole bar where the screen allows: at a larger window scale the
        // save at its end would otherwise hide behind the bar's extension button. Measured
        // as the window shows, once the scale has given the bar its font and icons.
        dialog.installEventFilter(new TWholeBar(toolBar, &dialog));
    } else {
        dialog.addAction(save);
    }
    ARun(dialog);
}

TAppPrintResult Print(const TAppPrintJob &AJob, bool AShowDialog, QWidget *AParent,
                      const std::function<bool(QPrintDialog &)> &ARunDialog)
{
    QPrinter printer(QPrinter::HighResolution);
    SetUpPrinter(printer, AJob);
    if (AShowDialog) {
        QPrintDialog dialog(&printer, AParent);
        dialog.setMinMax(1, AJob.PageCount);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        if (!ARunDialog(dialog))
            return TAppPrintResult::Cancelled;
    }
    return PrintTo(AJob, printer) ? TAppPrintResult::Printed : TAppPrintResult::Failed;
}

TAppPrintResult PrintHtml(const QString &ADocName, const QString &AHtml, QWidget *AParent,
                          const std::function<bool(QPrintDialog &)> &ARunDialog)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(ADocName);
    QPrintDialog dialog(&printer, AParent);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    if (!ARunDialog || !ARunDialog(dialog))
        return TAppPrintResult::Cancelled;
    QTextDocument page;
    page.setHtml(AHtml);
    page.print(&printer);
    return TAppPrintResult::Printed;
}

void RunPreview(QPrintPreviewDialog &ADialog)
{
    ADialog.exec();
}

bool RunPrintDialog(QPrintDialog &ADialog)
{
    return ADialog.exec() == QDialog::Accepted;
}

const TAppPrintFunctions Functions{&ShowPreview, &Print, &PrintHtml, &RunPreview, &RunPrintDialog};

} // namespace

extern "C" __attribute__((visibility("default"))) const TAppPrintFunctions *
KolvarinaPrintFunctions()
{
    return &Functions;
}
