#pragma once

#include <QString>

// Text from outside the program - a server's answer, a file name, a name somebody typed - in a
// place where Qt guesses the format from the text. A label can be told that its text is plain;
// a tooltip cannot, and Qt renders every tooltip that looks like markup as rich text, which
// draws its tags and loads the images they name, also from local files.
class TAppPlainText
{
public:
    // The tooltip that shows AText as it stands, whatever markup it holds.
    static QString ToolTip(const QString &AText);
};
