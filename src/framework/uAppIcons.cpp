#include "uAppIcons.h"

#include "uAppScale.h"
#include "uFormat.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <array>
#include <atomic>
#include <mutex>

// Outside any namespace: the resource initialiser is declared by the macro at global scope.
static void InitFrameworkResources()
{
    Q_INIT_RESOURCE(framework);
}

namespace {

constexpr std::array<const char *, AppIconCount> IconNames = {
    "aiDatabase", "aiAdd",          "aiDelete",    "aiDefault",  "aiTestConnection",
    "aiSave",     "aiCancel",       "aiFolder",    "aiSearch",   "aiVerify",
    "aiDownload", "aiContractor",   "aiServer",    "aiUser",     "aiUsers",
    "aiPassword", "aiLogin",        "aiLogout",    "aiInfo",     "aiExit",
    "aiOk",       "aiNo",           "aiQuestion",  "aiWarning",  "aiError",
    "aiSuccess",  "aiExchangeRate", "aiSettings",  "aiEdit",     "aiOkAll",
    "aiVehicle",  "aiPrint",        "aiUndock",    "aiDock",     "aiRefresh",
    "aiPrior",    "aiNext",         "aiProject",   "aiBoard",    "aiMail",
    "aiBilling",  "aiProduct",      "aiWarehouse", "aiAssembly", "aiWaste",
    "aiMinus",    "aiCopy"};

// "aiTestConnection" is stored as "test-connection.svg".
QString FileNameOf(TAppIcon AIcon)
{
    const QString name = QString::fromLatin1(IconNames[AIcon]).mid(2);
    QString file;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i].isUpper() && i > 0)
            file += QLatin1Char('-');
        file += name[i].toLower();
    }
    return file + QStringLiteral(".svg");
}

QByteArray SvgBytes(TAppIcon AIcon)
{
    TAppIcons::EnsureResources();
    QFile file(TAppIcons::ResourcePath(AIcon));
    if (!file.open(QIODevice::ReadOnly))
        throw EAppIconError(
            Format(QStringLiteral("Nie można odczytać ikony %s."), {TAppIcons::Name(AIcon)}));
    return file.readAll();
}

std::atomic<quint64> RenderCount{0};

QImage Render(const QByteArray &ASvg, const QSize &APixels)
{
    ++RenderCount;
    QImage image(APixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(ASvg);
    if (!renderer.isValid())
        return QImage();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(APixels)));
    return image;
}

// Disabled buttons show the icon in grey at half strength, as the style does for bitmaps.
QImage Disabled(const QImage &AImage)
{
    QImage image = AImage.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int gray = qGray(line[x]);
            line[x] = qRgba(gray, gray, gray, qAlpha(line[x]) / 2);
        }
    }
    return image;
}

// The drawings as they were rendered, for the whole process: a picture is rendered once per
// drawing, size, mode and pixel ratio however many buttons show it, and a window can have its
// glyphs drawn before its first paint. Pixmaps belong to the GUI thread, and so does this.
struct TRenderKey
{
    QByteArray Svg;
    int Width = 0;
    int Height = 0;
    int Mode = 0;
    qreal Scale = 1.0;
    bool operator==(const TRenderKey &) const = default;
};

size_t qHash(const TRenderKey &AKey, size_t ASeed = 0)
{
    return qHashMulti(ASeed, AKey.Svg, AKey.Width, AKey.Height, AKey.Mode, AKey.Scale);
}

QHash<TRenderKey, QPixmap> &RenderedPixmaps()
{
    static QHash<TRenderKey, QPixmap> pixmaps;
    return pixmaps;
}

// Pixmaps are let go with the application object, not after it.
void ReleaseRenderedPixmaps()
{
    RenderedPixmaps().clear();
}

QPixmap RenderedPixmap(const QByteArray &ASvg, const QSize &APixels, QIcon::Mode AMode,
                       qreal AScale)
{
    if (APixels.isEmpty())
        return QPixmap();
    QHash<TRenderKey, QPixmap> &pixmaps = RenderedPixmaps();
    const TRenderKey key{ASvg, APixels.width(), APixels.height(), int(AMode), AScale};
    if (const auto found = pixmaps.constFind(key); found != pixmaps.cend())
        return *found;
    QImage image = Render(ASvg, APixels);
    if (AMode == QIcon::Disabled && !image.isNull())
        image = Disabled(image);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(AScale);
    if (pixmap.isNull())
        return pixmap;
    if (pixmaps.isEmpty())
        qAddPostRoutine(&ReleaseRenderedPixmaps);
    pixmaps.insert(key, pixmap);
    return pixmap;
}

class TSvgIconEngine : public QIconEngine
{
public:
    explicit TSvgIconEngine(QByteArray ASvg)
        : FSvg(std::move(ASvg))
    {}

    void paint(QPainter *APainter, const QRect &ARect, QIcon::Mode AMode,
               QIcon::State AState) override
    {
        const qreal ratio = APainter->device() ? APainter->device()->devicePixelRatioF() : 1.0;
        APainter->drawPixmap(ARect, scaledPixmap(ARect.size(), AMode, AState, ratio));
    }

    QPixmap pixmap(const QSize &ASize, QIcon::Mode AMode, QIcon::State AState) override
    {
        return scaledPixmap(ASize, AMode, AState, 1.0);
    }

    // A button paints its icon on every repaint (hover, focus, a second expose); the drawing
    // is parsed and rendered once per size, mode and pixel ratio.
    QPixmap scaledPixmap(const QSize &ASize, QIcon::Mode AMode, QIcon::State, qreal AScale) override
    {
        return RenderedPixmap(FSvg, ASize * AScale, AMode, AScale);
    }

    QSize actualSize(const QSize &ASize, QIcon::Mode, QIcon::State) override { return ASize; }
    QIconEngine *clone() const override { return new TSvgIconEngine(FSvg); }
    QString key() const override { return QStringLiteral("TSvgIconEngine"); }

private:
    QByteArray FSvg;
};

} // namespace

QString TAppIcons::Name(TAppIcon AIcon)
{
    return QString::fromLatin1(IconNames.at(AIcon));
}

QString TAppIcons::ResourcePath(TAppIcon AIcon)
{
    return QStringLiteral(":/icons/") + FileNameOf(AIcon);
}

QString TAppIcons::SvgText(TAppIcon AIcon)
{
    return QString::fromUtf8(SvgBytes(AIcon));
}

QIcon TAppIcons::Icon(TAppIcon AIcon)
{
    return QIcon(new TSvgIconEngine(SvgBytes(AIcon)));
}

void TAppIcons::LoadGlyph(QAbstractButton *AButton, TAppIcon AIcon, int ASize)
{
    if (!AButton)
        return;
    const int size = TAppScale::Scaled(ASize, TAppScale::WidgetScale(AButton));
    AButton->setIcon(Icon(AIcon));
    AButton->setIconSize(QSize(size, size));
}

void TAppIcons::PrepareGlyph(const QWidget *AWindow, TAppIcon AIcon, int ASize)
{
    if (!AWindow)
        return;
    // A window not scaled yet is scaled to the program's scale before it shows, its glyphs
    // with it.
    const TAppScaleMarker *marker = TAppScaleMarker::Find(AWindow);
    const int size = TAppScale::Scaled(ASize, marker ? marker->Percent() : TAppScale::Current());
    const qreal ratio = AWindow->devicePixelRatioF();
    RenderedPixmap(SvgBytes(AIcon), QSize(size, size) * ratio, QIcon::Normal, ratio);
}

QPixmap TAppIcons::CreateImage(TAppIcon AIcon, int ASize, qreal ADevicePixelRatio)
{
    const QImage image = Render(SvgBytes(AIcon), QSize(ASize, ASize) * ADevicePixelRatio);
    if (image.isNull())
        throw EAppIconError(Format(QStringLiteral("Nie można wczytać ikony %s."), {Name(AIcon)}));
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ADevicePixelRatio);
    return pixmap;
}

QImage TAppIcons::ReadPng(const QString &APath)
{
    QImageReader reader(APath, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

quint64 TAppIcons::Renders()
{
    return RenderCount;
}

void TAppIcons::EnsureResources()
{
    static std::once_flag once;
    std::call_once(once, InitFrameworkResources);
}
