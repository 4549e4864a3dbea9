#include "uAppLogo.h"

#include <QImage>

#include <uAppLogoPixels.h>

QString TAppLogo::ResourcePath()
{
    return QStringLiteral(":/QVR_LOGO_128");
}

QPixmap TAppLogo::CreateImage()
{
    // Made once: the window icon, the login window and the header of every window show it.
    // Its pixels were decoded from the resource's PNG when the program was built.
    static const QImage image = LogoPixels::Image();
    if (image.isNull())
        throw EAppLogoError(QStringLiteral("Nie można odczytać logo programu."));
    return QPixmap::fromImage(image);
}
