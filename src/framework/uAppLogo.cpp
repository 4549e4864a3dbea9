#include "uAppLogo.h"

#include "uAppIcons.h"

#include <QImage>
#include <QImageReader>

QString TAppLogo::ResourcePath()
{
    return QStringLiteral(":/QVR_LOGO_128");
}

QPixmap TAppLogo::CreateImage()
{
    // Read once: the window icon, the login window and the header of every window show it.
    // Read as the PNG it is: a reader left to guess the format loads every image plugin of the
    // system to ask it, before the first window of the program can open.
    static const QImage image = [] {
        TAppIcons::EnsureResources();
        QImageReader reader(ResourcePath(), "png");
        reader.setAutoDetectImageFormat(false);
        return reader.read();
    }();
    if (image.isNull())
        throw EAppLogoError(QStringLiteral("Nie można odczytać logo programu."));
    return QPixmap::fromImage(image);
}
