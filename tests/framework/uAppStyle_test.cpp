#include <framework/uAppStyle.h>

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QPalette>
#include <QStyleFactory>

#include <gtest/gtest.h>
#include <memory>

namespace {

struct TGroupBoxCase
{
    const char *Name;
    QString Title;
    bool Checkable;
    QSize Size;
    qreal PointSize;
    bool Dark;
};

QImage Painted(QStyle *AStyle, const TGroupBoxCase &ACase)
{
    QGroupBox box(ACase.Title);
    box.setStyle(AStyle);
    box.setCheckable(ACase.Checkable);
    QFont font = box.font();
    font.setPointSizeF(ACase.PointSize);
    box.setFont(font);
    QPalette palette = AStyle->standardPalette();
    if (ACase.Dark) {
        palette.setColor(QPalette::Window, QColor(QStringLiteral("#2b2b2b")));
        palette.setColor(QPalette::WindowText, QColor(QStringLiteral("#e6e6e6")));
    }
    box.setPalette(palette);
    box.resize(ACase.Size);
    return box.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The program draws a group box's frame itself to spare the start its cost; what the user sees
// must stay Fusion's to the pixel, in every size a window gives a box, with and without a title,
// at the fonts of every window scale and on a light and a dark ground.
TEST(AppStyle, DrawsTheGroupBoxFrameAsFusionDoes)
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    TAppStyle style;
    const TGroupBoxCase cases[] = {
        {"window-sized box with a title", QStringLiteral("Logowanie"), false, {700, 480}, 9, false},
        {"the same at 125 %", QStringLiteral("Logowanie"), false, {875, 600}, 11.25, false},
        {"the same at 150 %, dark", QStringLiteral("Logowanie"), false, {1050, 720}, 13.5, true},
        {"box without a title", QString(), false, {400, 200}, 9, false},
        {"checkable box without a title", QString(), true, {400, 200}, 9, true},
        {"box smaller than its frame's corners", QStringLiteral("Okres"), false, {10, 8}, 9, false},
        {"narrow tall box", QStringLiteral("Kwota"), false, {30, 300}, 13.5, false},
    };
    for (const TGroupBoxCase &item : cases) {
        SCOPED_TRACE(item.Name);
        const QImage expected = Painted(fusion.get(), item);
        const QImage actual = Painted(&style, item);
        ASSERT_EQ(actual.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x)
                differing += actual.pixel(x, y) != expected.pixel(x, y);
        }
        EXPECT_EQ(differing, 0);
    }
}

} // namespace
