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
    static const QImage image =
        QImage(reinterpret_cast<const uchar *>(LogoPixels::Data), LogoPixels::Width,
               LogoPixels::Height, LogoPixels::Width * int(sizeof(LogoPixels::Data[0])),
               QImage::Format_ARGB32_Premultiplied)
            .copy();
    if (image.isNull())
        throw EAppLogoError(QStringLiteral("Nie można odczytać logo programu."));
    return QPixmap::fromImage(image);
}
