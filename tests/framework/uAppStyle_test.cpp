#include <framework/uAppStyle.h>

#include <QApplication>
#include <QDir>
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
    bool Flat;
    QSize Size;
    qreal PointSize;
    bool Dark;
};

QImage Painted(QStyle *AStyle, const TGroupBoxCase &ACase)
{
    QGroupBox box(ACase.Title);
    box.setStyle(AStyle);
    box.setCheckable(ACase.Checkable);
    box.setFlat(ACase.Flat);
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
    const QString title = QStringLiteral("Logowanie");
    const TGroupBoxCase cases[] = {
        {"window-sized, 100 %", title, false, false, {700, 480}, 9, false},
        {"window-sized, 125 %", title, false, false, {875, 600}, 11.25, false},
        {"window-sized, 150 %, dark", title, false, false, {1050, 720}, 13.5, true},
        {"no title", QString(), false, false, {400, 200}, 9, false},
        {"checkable, no title", QString(), true, false, {400, 200}, 9, true},
        {"flat", title, false, true, {500, 300}, 9, false},
        {"smaller than the corners", title, false, false, {10, 8}, 9, false},
        {"narrow and tall", title, false, false, {30, 300}, 13.5, false},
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

int ThreadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// Fusion smooths its frame image over the whole box on threads it starts for that; the program's
// frame of a box the size of a window is drawn on the painting thread alone.
TEST(AppStyle, DrawsAWindowSizedGroupBoxWithoutStartingThreads)
{
    TAppStyle style;
    const int before = ThreadCount();
    const QImage painted = Painted(
        &style,
        {"window-sized", QStringLiteral("Logowanie"), false, false, {1050, 720}, 13.5, false});
    ASSERT_FALSE(painted.isNull());
    EXPECT_EQ(ThreadCount(), before);
}

} // namespace
