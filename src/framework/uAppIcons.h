#pragma once

#include "uAppError.h"

#include <QIcon>
#include <QPixmap>
#include <QString>

class QAbstractButton;
class QImage;
class QWidget;

// The program's own button and dialog icons. The order is fixed: code and stored settings
// refer to icons by these names, and the drawings are kept in this order.
enum TAppIcon {
    aiDatabase,
    aiAdd,
    aiDelete,
    aiDefault,
    aiTestConnection,
    aiSave,
    aiCancel,
    aiFolder,
    aiSearch,
    aiVerify,
    aiDownload,
    aiContractor,
    aiServer,
    aiUser,
    aiUsers,
    aiPassword,
    aiLogin,
    aiLogout,
    aiInfo,
    aiExit,
    aiOk,
    aiNo,
    aiQuestion,
    aiWarning,
    aiError,
    aiSuccess,
    aiExchangeRate,
    aiSettings,
    aiEdit,
    aiOkAll,
    aiVehicle,
    aiPrint,
    aiUndock,
    aiDock,
    aiRefresh,
    aiPrior,
    aiNext,
    aiProject,
    aiBoard,
    aiMail,
    aiBilling,
    aiProduct,
    aiWarehouse,
    aiAssembly,
    aiWaste,
    aiMinus,
    aiCopy
};

constexpr int AppIconCount = aiCopy + 1;

class EAppIconError : public EAppError
{
public:
    using EAppError::EAppError;
};

// The icons are SVG documents in the framework's resources, drawn in a 32 x 32 box with five
// fill classes, so they stay sharp at every window scale.
class TAppIcons
{
public:
    static QString Name(TAppIcon AIcon); // "aiDatabase"
    static QString ResourcePath(TAppIcon AIcon);
    static QString SvgText(TAppIcon AIcon);

    // An icon that draws the SVG at whatever size it is asked for.
    static QIcon Icon(TAppIcon AIcon);
    // Gives a button the icon at ASize pixels at 100 %, multiplied by the scale of the window
    // the button sits in (buttons pass 16).
    static void LoadGlyph(QAbstractButton *AButton, TAppIcon AIcon, int ASize);
    // Draws now the glyph that a button of AWindow, given AIcon at ASize by LoadGlyph, shows
    // once the window is shown at its scale; the window's first paint then finds it drawn. For
    // a window that has to wait for something else meanwhile.
    static void PrepareGlyph(const QWidget *AWindow, TAppIcon AIcon, int ASize);
    // The icon drawn at ASize device-independent pixels; raises EAppIconError when the drawing
    // cannot be read.
    static QPixmap CreateImage(TAppIcon AIcon, int ASize, qreal ADevicePixelRatio = 1.0);

    // How many drawings this process has rendered: the cost of a paint in renderings, which
    // tests count.
    static quint64 Renders();

    // Registers the framework's compiled-in resources; a static library cannot do it by itself.
    static void EnsureResources();
    // A PNG image, read as the PNG it is: a reader left to guess the format loads every image
    // plugin of the system to ask it. A null image when it cannot be read.
    static QImage ReadPng(const QString &APath);
};
