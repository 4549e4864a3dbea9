// Writes the pixels of a PNG picture as a C++ header, premultiplied ARGB, one value per pixel,
// rows from the top, and Image() making the picture of them: png_pixels <picture.png>
// <header.h> <namespace>. The picture is a file or
// one of Qt's resources (":/qt-project.org/..."). The program draws the pixels without decoding
// the picture when it starts.

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QWidget>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: png_pixels <picture.png> <header.h> <namespace>\n");
        return 2;
    }
    // The styles' pictures are resources of Qt Widgets, there once the library is loaded.
    static_cast<void>(QWidget::staticMetaObject.className());
    QImageReader reader(QFile::decodeName(argv[1]), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        std::fprintf(stderr, "png_pixels: cannot read %s: %s\n", argv[1],
                     qPrintable(reader.errorString()));
        return 1;
    }
    QByteArray text;
    text +=
        "// Generated from " + QByteArray(argv[1]).split('/').last().split(':').last()
        + " when the program is built.\n#pragma once\n\n#include <QImage>\n\n#include <cstdint>\n\nnamespace "
        + QByteArray(argv[3]) + " {\n\nconstexpr int Width = " + QByteArray::number(image.width())
        + ";\nconstexpr int Height = " + QByteArray::number(image.height())
        + ";\n// Premultiplied ARGB, one value per pixel, rows from the top.\n"
          "constexpr std::uint32_t Data[] = {\n";
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            text += "0x" + QByteArray::number(line[x], 16).rightJustified(8, '0')
                    + (x % 8 == 7 ? ",\n" : ", ");
    }
    text += "};\n\n// The picture, with pixels of its own.\ninline QImage Image()\n{\n"
            "    return QImage(reinterpret_cast<const uchar *>(Data), Width, Height,\n"
            "                  Width * int(sizeof(Data[0])), QImage::Format_ARGB32_Premultiplied)\n"
            "        .copy();\n}\n\n} // namespace "
            + QByteArray(argv[3]) + "\n";
    QSaveFile file(QFile::decodeName(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        std::fprintf(stderr, "png_pixels: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
