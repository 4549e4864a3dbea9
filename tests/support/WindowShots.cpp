/*
 * Helps programs that photograph windows: reads their command line, goes through the looks, and
 * saves pictures. SaveShot prints the cut labels before it takes the picture, so the text output
 * and the image describe the same state. Theme and scale are application-wide, so ForEveryLook
 * leaves the last look set when it returns.
 */
#include "WindowShots.h"

#include <framework/uAppCodeForm.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

void ReportCutLabels(QWidget *AWindow, const QString &AName)
{
    const QList<QLabel *> labels = AWindow->findChildren<QLabel *>();
    for (const QLabel *label : labels) {
        // A tooltip shown over the window is a window of its own, placed by itself.
        if (!label->isVisible() || label->text().isEmpty() || label->pixmap().cacheKey() != 0
            || label->window() != AWindow)
            continue;
        const QRect inWindow(label->mapTo(AWindow, QPoint(0, 0)), label->size());
        // QRect::right() is the last column inside, 399 for a label that ends flush with a window
        // 400 wide. The test leaves two pixels of slack: 401 passes, 402 is reported.
        const bool outside = inWindow.right() > AWindow->width() + 1;
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        // A label that ends its text with "…" tells itself what it cut.
        const auto *ellipsis = qobject_cast<const TAppEllipsisLabel *>(label);
        const bool cut = ellipsis
                             ? ellipsis->ShownText() != label->text()
                             : !label->wordWrap() && needed > label->contentsRect().width() + 1;
        if (outside || cut)
            std::printf("%s %s: %s %s (%d needed, %d shown)\n", qPrintable(AName),
                        qPrintable(label->objectName()), outside ? "outside" : "", cut ? "cut" : "",
                        needed, label->contentsRect().width());
    }
}

void ForEveryLook(const std::function<void(const QString &ASuffix)> &AShoot)
{
    for (const TAppThemeMode mode : {tmLight, tmDark}) {
        TAppTheme::SetMode(mode, false);
        for (const int scale : TAppScale::Scales) {
            TAppScale::SetScale(scale, false);
            AShoot(QStringLiteral("-%1-%2")
                       .arg(mode == tmLight ? QStringLiteral("light") : QStringLiteral("dark"))
                       .arg(scale));
        }
    }
}

void SaveShot(QWidget *AWindow, const QString &AFolder, const QString &AName, bool AWholeScreen)
{
    ReportCutLabels(AWindow, AName);
    // The screen is grabbed as it stands, with whatever lies over the window, while grab() renders
    // the widget itself.
    const QPixmap picture =
        AWholeScreen ? QGuiApplication::primaryScreen()->grabWindow(0) : AWindow->grab();
    picture.save(QDir(AFolder).filePath(AName + QStringLiteral(".png")));
}

bool ReadShotArguments(QString &AOutput, bool &AWholeScreen)
{
    const QStringList arguments = QCoreApplication::arguments();
    // The first argument is the program's own name, so a folder needs at least two. It must stand
    // first, while "--screen" is found at any position.
    if (arguments.size() < 2) {
        std::fprintf(stderr, "%s OUTPUT_DIR [--screen]\n",
                     qPrintable(QCoreApplication::applicationName()));
        return false;
    }
    AOutput = arguments.at(1);
    AWholeScreen = arguments.contains(QStringLiteral("--screen"));
    QDir().mkpath(AOutput);
    return true;
}
