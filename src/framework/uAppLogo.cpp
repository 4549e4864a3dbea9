#include "uAppLogo.h"

#include "uAppIcons.h"

QString TAppLogo::ResourcePath()
{
    return QStringLiteral(":/QVR_LOGO_128");
}

QPixmap TAppLogo::CreateImage()
{
    TAppIcons::EnsureResources();
    QPixmap pixmap;
    if (!pixmap.load(ResourcePath(), "PNG"))
        throw EAppLogoError(QStringLiteral("Nie można odczytać logo programu."));
    return pixmap;
}
