#pragma once

#include "uAppError.h"

#include <QPixmap>

class EAppLogoError : public EAppError
{
public:
    using EAppError::EAppError;
};

// The maker's logo shown in window headers and the login window: a 128 x 128 PNG with
// transparency compiled into the program as the resource "QVR_LOGO_128". The image is made
// from the picture's pixels, decoded from that PNG when the program is built.
class TAppLogo
{
public:
    static QString ResourcePath(); // ":/QVR_LOGO_128"
    // Raises EAppLogoError when the resource cannot be read.
    static QPixmap CreateImage();
};
