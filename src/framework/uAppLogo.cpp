#include "uAppLogo.h"

#include "uAppIcons.h"

#include <QImage>

QString TAppLogo::ResourcePath()
{
    return QStringLiteral(":/QVR_LOGO_128");
}

QPixmap TAppLogo::CreateImage()
{
    // Read once: the window icon, the login window and the header of every window show it.
    static const QImage image = [] {
        TAppIcons::EnsureResources();
        return TAppIcons::ReadPng(ResourcePath());
    }();
    if (image.isNull())
        throw EAppLogoError(QStringLiteral("Nie można odczytać logo programu."));
    return QPixmap::fromImage(image);
}
