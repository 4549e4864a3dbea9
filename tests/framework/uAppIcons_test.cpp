/*
 * Checks the pictures, date texts and taskbar behaviour that the program's windows share. Icons
 * are followed from SVG text to drawn pixels and on to the glyphs on buttons, with one table of
 * expected colour classes driving both the document test and the pixel test. The logo is compared
 * with its resource, and dates are formatted around the zero date. The scale and the main window
 * are state shared across tests, so the tests that change them put them back at the end.
 */
#include <framework/uAppDateText.h>
#include <framework/uAppIcons.h>
#include <framework/uAppLogo.h>
#include <framework/uAppScale.h>
#include <framework/uAppTaskbar.h>
#include <framework/uAppWindows.h>

#include <QDialog>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QVBoxLayout>
#include <QWindow>
#include <QXmlStreamReader>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

// Compared character for character with the start of each icon, so a change in spacing or in the
// order of the classes fails the test as well.
const char *const CommonHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 32 32\">\n"
    "<style type=\"text/css\">\n"
    "\t.Black{fill:#727272;}\n"
    "\t.Blue{fill:#1177D7;}\n"
    "\t.Red{fill:#D11C1C;}\n"
    "\t.Green{fill:#039C23;}\n"
    "\t.Yellow{fill:#FFB115;}\n"
    "</style>\n";

// The same five colours as in CommonHead, as numbers to compare with pixels. A colour changed in
// one place has to be changed in the other. The keys also serve as the list of classes an icon may
// use.
const QHash<QString, QRgb> &ClassColors()
{
    static const QHash<QString, QRgb> colors = {{QStringLiteral("Black"), qRgb(0x72, 0x72, 0x72)},
                                                {QStringLiteral("Blue"), qRgb(0x11, 0x77, 0xD7)},
                                                {QStringLiteral("Red"), qRgb(0xD1, 0x1C, 0x1C)},
                                                {QStringLiteral("Green"), qRgb(0x03, 0x9C, 0x23)},
                                                {QStringLiteral("Yellow"), qRgb(0xFF, 0xB1, 0x15)}};
    return colors;
}

struct IconCase
{
    TAppIcon Icon;
    const char *Name;
    const char *Classes; // the colour classes that set the icon's character
};

// One row for each icon; a new icon needs its row here before the tests compile. Classes must name
// exactly the classes the drawing uses, neither more nor fewer, with one space between them.
const IconCase IconCases[] = {
    {aiDatabase, "aiDatabase", "Blue"},
    {aiAdd, "aiAdd", "Green"},
    {aiDelete, "aiDelete", "Red"},
    {aiDefault, "aiDefault", "Yellow"},
    {aiTestConnection, "aiTestConnection", "Blue"},
    {aiSave, "aiSave", "Black Blue"},
    {aiCancel, "aiCancel", "Red"},
    {aiFolder, "aiFolder", "Yellow"},
    {aiSearch, "aiSearch", "Black"},
    {aiVerify, "aiVerify", "Green"},
    {aiDownload, "aiDownload", "Black Blue"},
    {aiContractor, "aiContractor", "Blue"},
    {aiServer, "aiServer", "Blue Green"},
    {aiUser, "aiUser", "Blue"},
    {aiUsers, "aiUsers", "Black Blue"},
    {aiPassword, "aiPassword", "Black Yellow"},
    {aiLogin, "aiLogin", "Yellow"},
    {aiLogout, "aiLogout", "Black Blue"},
    {aiInfo, "aiInfo", "Blue"},
    {aiExit, "aiExit", "Red"},
    {aiOk, "aiOk", "Green"},
    {aiNo, "aiNo", "Red"},
    {aiQuestion, "aiQuestion", "Blue"},
    {aiWarning, "aiWarning", "Black Yellow"},
    {aiError, "aiError", "Red"},
    {aiSuccess, "aiSuccess", "Green"},
    {aiExchangeRate, "aiExchangeRate", "Blue Green"},
    {aiSettings, "aiSettings", "Black Blue"},
    {aiEdit, "aiEdit", "Black Blue"},
    {aiOkAll, "aiOkAll", "Green"},
    {aiVehicle, "aiVehicle", "Blue Yellow"},
    {aiPrint, "aiPrint", "Black Blue Green"},
    {aiUndock, "aiUndock", "Black Blue"},
    {aiDock, "aiDock", "Black Blue"},
    {aiRefresh, "aiRefresh", "Blue"},
    {aiPrior, "aiPrior", "Blue"},
    {aiNext, "aiNext", "Blue"},
    {aiProject, "aiProject", "Black Blue Yellow"},
    {aiBoard, "aiBoard", "Black Blue Green"},
    {aiMail, "aiMail", "Blue Yellow"},
    {aiBilling, "aiBilling", "Black Blue Yellow"},
    {aiProduct, "aiProduct", "Black Yellow"},
    {aiWarehouse, "aiWarehouse", "Blue Yellow"},
    {aiAssembly, "aiAssembly", "Black Blue Yellow"},
    {aiWaste, "aiWaste", "Black Green"},
    {aiMinus, "aiMinus", "Red"},
    {aiCopy, "aiCopy", "Black Blue"},
};

// Turns "Black Blue" into a set of two, so the order in the table doesn't matter. A doubled space
// would add an empty name, which matches no class.
QSet<QString> ClassSet(const char *AClasses)
{
    const QStringList list = QString::fromLatin1(AClasses).split(QLatin1Char(' '));
    return QSet<QString>(list.begin(), list.end());
}

int CountPixels(const QImage &AImage, const std::function<bool(QRgb)> &APredicate)
{
    int count = 0;
    for (int y = 0; y < AImage.height(); ++y) {
        for (int x = 0; x < AImage.width(); ++x) {
            if (APredicate(AImage.pixel(x, y)))
                ++count;
        }
    }
    return count;
}

TEST(AppIcons, EveryIconIsAWellFormedDocumentWithTheCommonHead)
{
    // Stops the build when the number of rows and the number of icons differ, so an icon can't be
    // left out of the loops unnoticed.
    static_assert(sizeof(IconCases) / sizeof(IconCases[0]) == AppIconCount);
    for (const IconCase &c : IconCases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TAppIcons::Name(c.Icon), QString::fromLatin1(c.Name));
        const QString svg = TAppIcons::SvgText(c.Icon);
        EXPECT_TRUE(svg.startsWith(QString::fromLatin1(CommonHead)));
        EXPECT_TRUE(svg.trimmed().endsWith(QStringLiteral("</svg>")));

        QXmlStreamReader xml(svg);
        QSet<QString> used;
        int paths = 0;
        int circles = 0;
        // The reader also reports the end after a parse error, so a broken document leaves the
        // loop early. That is why the error is checked after it.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString element = xml.name().toString();
            if (element == QLatin1String("svg")) {
                EXPECT_EQ(xml.attributes().value(QStringLiteral("viewBox")).toString(),
                          QStringLiteral("0 0 32 32"));
                EXPECT_EQ(xml.attributes().value(QStringLiteral("version")).toString(),
                          QStringLiteral("1.1"));
                continue;
            }
            if (element == QLatin1String("style"))
                continue;
            EXPECT_TRUE(element == QLatin1String("path") || element == QLatin1String("circle"))
                << qPrintable(element);
            // The comparison adds 1 when it holds and 0 when it doesn't.
            paths += element == QLatin1String("path");
            circles += element == QLatin1String("circle");
            const QString cls = xml.attributes().value(QStringLiteral("class")).toString();
            EXPECT_THAT(ClassColors(), Includes(cls)) << qPrintable(cls);
            used.insert(cls);
            // Qt's SVG renderer drops the class colour of an element that also sets a fill
            // rule, so holes are cut by winding direction instead.
            EXPECT_FALSE(xml.attributes().hasAttribute(QStringLiteral("fill-rule")));
        }
        EXPECT_FALSE(xml.hasError()) << qPrintable(xml.errorString());
        EXPECT_GE(paths, 1);
        EXPECT_LE(paths, 4);
        EXPECT_EQ(circles, c.Icon == aiSettings ? 1 : 0);
        // Equality works both ways: a class listed but not drawn fails, and so does one drawn but
        // not listed.
        EXPECT_EQ(used, ClassSet(c.Classes));
    }
}

TEST(AppIcons, DrawsEveryIconInItsColoursAtSixteenAndThirtyTwoPixels)
{
    for (const IconCase &c : IconCases) {
        SCOPED_TRACE(c.Name);
        const QImage large = TAppIcons::CreateImage(c.Icon, 32).toImage();
        ASSERT_EQ(large.size(), QSize(32, 32));
        for (const QString &cls : ClassSet(c.Classes)) {
            const QRgb color = ClassColors().value(cls);
            // Only fully opaque pixels of the exact colour count, since smoothed edges blend into
            // other values. Four such pixels are enough to show that the class was really painted.
            EXPECT_GE(CountPixels(large,
                                  [color](QRgb p) {
                                      return qAlpha(p) == 255
                                             && (p & 0xFFFFFF) == (color & 0xFFFFFF);
                                  }),
                      4)
                << qPrintable(cls);
        }
        // Recognisable at button size: a real drawing, not a speck and not a filled square.
        const QImage small = TAppIcons::CreateImage(c.Icon, 16).toImage();
        const int opaque = CountPixels(small, [](QRgb p) { return qAlpha(p) > 128; });
        // In whole numbers, 256 * 8 / 100 is 20 and 256 * 90 / 100 is 230, so between 20 and 230
        // of the 256 pixels must be more than half opaque.
        EXPECT_GE(opaque, 16 * 16 * 8 / 100);
        EXPECT_LE(opaque, 16 * 16 * 90 / 100);
    }
}

TEST(AppIcons, ScalableIconGreysOutWhenDisabled)
{
    const QIcon icon = TAppIcons::Icon(aiAdd);
    const QImage normal = icon.pixmap(QSize(24, 24)).toImage();
    const QImage disabled = icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage();
    ASSERT_EQ(normal.size(), QSize(24, 24));
    const QPoint centre(12, 12);
    // QColor built from a QRgb ignores its alpha and rgb() sets it to 255, so the mask leaves just
    // the colour to compare.
    EXPECT_EQ(QColor(normal.pixel(centre)).rgb() & 0xFFFFFF, 0x039C23u);
    // fromRgba keeps the alpha that the plain constructor would drop; without it the check for
    // less than 255 below could never hold.
    const QColor grey = QColor::fromRgba(disabled.pixel(centre));
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
    EXPECT_LT(grey.alpha(), 255);

    // Each repaint asks again: one drawing per size and mode, never another's.
    EXPECT_EQ(icon.pixmap(QSize(24, 24)).cacheKey(), icon.pixmap(QSize(24, 24)).cacheKey());
    // Asked for after the disabled drawing, so a cache that mixed up the modes would give grey
    // here.
    const QImage again = icon.pixmap(QSize(24, 24)).toImage();
    EXPECT_EQ(QColor(again.pixel(centre)).rgb() & 0xFFFFFF, 0x039C23u);
    const QImage larger = icon.pixmap(QSize(40, 40)).toImage();
    ASSERT_EQ(larger.size(), QSize(40, 40));
    EXPECT_EQ(QColor(larger.pixel(20, 20)).rgb() & 0xFFFFFF, 0x039C23u);
}

TEST(AppIcons, AGlyphPreparedForAWindowIsNotRenderedAgainWhenTheWindowPaints)
{
    // The scale is global. The guard puts back 100 however the test ends, so later tests don't
    // inherit 125 or 150.
    const auto restore = qScopeGuard([] { TAppScale::SetScale(100, false); });
    const struct
    {
        int Scale;
        bool ScaledFirst; // the window has its scale before its glyphs are prepared
        // Different in each row: a glyph rendered for an earlier row could already be cached and
        // would spoil the count of one new render.
        TAppIcon Unprepared;
    } cases[] = {{100, false, aiCopy},
                 {125, false, aiMinus},
                 {150, false, aiWaste},
                 {125, true, aiAssembly}};
    for (const auto &c : cases) {
        TAppScale::SetScale(c.Scale, false);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        if (c.ScaledFirst)
            TAppScale::ApplyTo(&window);
        TAppIcons::PrepareGlyph(&window, aiSave, 16);
        // Read after the preparation, so any render counted from here on was caused by loading,
        // scaling or painting.
        const quint64 prepared = TAppIcons::Renders();
        auto *save = new QPushButton(QStringLiteral("Zapisz"), &window);
        TAppIcons::LoadGlyph(save, aiSave, 16);
        column->addWidget(save);
        TAppScale::ApplyTo(&window);
        // The window is never shown, so its layout is run by hand to give the buttons their
        // geometry before grab() paints them.
        column->activate();
        window.grab();
        // A size of 16 becomes 20 at 125 and 24 at 150.
        EXPECT_EQ(save->iconSize(), QSize(16, 16) * c.Scale / 100) << c.Scale;
        EXPECT_EQ(TAppIcons::Renders(), prepared) << c.Scale;

        // A glyph nobody prepared is rendered at the paint, once for all the buttons showing
        // it. (A size no window of the program uses, so that no other test rendered it.)
        for (int i = 0; i < 2; ++i) {
            auto *button = new QPushButton(QStringLiteral("Przycisk"), &window);
            TAppIcons::LoadGlyph(button, c.Unprepared, 17);
            column->addWidget(button);
        }
        column->activate();
        window.grab();
        EXPECT_EQ(TAppIcons::Renders(), prepared + 1) << c.Scale;
    }
}

TEST(AppLogo, IsTheTransparentLogoPicture)
{
    const QImage logo = TAppLogo::CreateImage().toImage();
    ASSERT_EQ(logo.size(), QSize(128, 128));
    EXPECT_TRUE(logo.hasAlphaChannel());
    EXPECT_EQ(qAlpha(logo.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(logo.pixel(64, 20)), 255);
    // Drawn from pixels decoded when the program was built: they are the resource's picture.
    TAppIcons::EnsureResources();
    const QImage resource = TAppIcons::ReadPng(TAppLogo::ResourcePath());
    ASSERT_FALSE(resource.isNull());
    // Both pictures are brought to one format first, so that the comparison depends on their
    // pixels and not on how each was stored.
    EXPECT_EQ(logo.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              resource.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST(AppDateText, LeavesTheZeroDateBlank)
{
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    // FormatDate leaves this day blank whatever the time, while FormatDateTime does so only at
    // midnight: at 12:00 it still gives "30.12.1899 12:00". The next day is an ordinary date for
    // FormatDate.
    const QDate zero(1899, 12, 30);
    EXPECT_EQ(TAppDateText::FormatDate(QDate(2024, 3, 5), polish), QStringLiteral("5.03.2024"));
    EXPECT_EQ(TAppDateText::FormatDate(QDate(), polish), QString());
    EXPECT_EQ(TAppDateText::FormatDate(zero, polish), QString());
    EXPECT_EQ(TAppDateText::FormatDate(QDateTime(zero, QTime(12, 0)), polish), QString());
    EXPECT_EQ(TAppDateText::FormatDate(QDateTime(QDate(1899, 12, 31), QTime(0, 0)), polish),
              QStringLiteral("31.12.1899"));

    // Seconds are cut off, not rounded: 14:07:59 reads 14:07.
    EXPECT_EQ(TAppDateText::FormatDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 59)), polish),
              QStringLiteral("5.03.2024 14:07"));
    EXPECT_EQ(TAppDateText::FormatDateTime(QDateTime(zero, QTime(12, 0)), polish),
              QStringLiteral("30.12.1899 12:00"));
    EXPECT_EQ(TAppDateText::FormatDateTime(QDateTime(zero, QTime(0, 0)), polish), QString());
    EXPECT_EQ(TAppDateText::FormatDateTime(QDateTime(), polish), QString());
}

class AppTaskbar : public ::testing::Test
{
protected:
    // Runs after the test's local widgets are gone, so the main window set there must not stay
    // registered for the next test.
    void TearDown() override { TAppWindows::SetMainWindow(nullptr); }
};

TEST_F(AppTaskbar, GivesADialogShownBeforeTheMainWindowItsOwnButton)
{
    QDialog login;
    // Asking for the id creates the native window without showing the dialog, so there is a window
    // handle whose flags and transient parent can be checked below.
    login.winId();
    ASSERT_TRUE(TAppTaskbar::NeedsOwnButton(&login));
    EXPECT_TRUE(TAppTaskbar::EnsureOwnButton(&login));
    EXPECT_EQ(login.windowType(), Qt::Window);
    EXPECT_EQ(login.windowHandle()->flags() & Qt::WindowType_Mask, Qt::Window);
    EXPECT_EQ(login.windowHandle()->transientParent(), nullptr);
    // Once it is a window of its own there is nothing left to change.
    EXPECT_FALSE(TAppTaskbar::NeedsOwnButton(&login));
}

TEST_F(AppTaskbar, LeavesOwnedToolAndEmbeddedWindowsAlone)
{
    // Declared before the widgets that have it as parent, so it is destroyed after them. In the
    // other order it would try to delete children that live on the stack.
    QWidget main;
    QDialog owned(&main);
    QWidget tool(nullptr, Qt::Tool);
    QMdiArea area;
    QWidget *content = new QWidget;
    // The area wraps the content in a subwindow and owns it from then on, so the test doesn't
    // delete it.
    area.addSubWindow(content);
    QWidget child(&main);

    EXPECT_FALSE(TAppTaskbar::NeedsOwnButton(&owned));
    EXPECT_FALSE(TAppTaskbar::NeedsOwnButton(&tool));
    EXPECT_FALSE(TAppTaskbar::NeedsOwnButton(content));
    EXPECT_FALSE(TAppTaskbar::NeedsOwnButton(&child));
    EXPECT_FALSE(TAppTaskbar::EnsureOwnButton(&tool));
    EXPECT_EQ(tool.windowType(), Qt::Tool);

    QDialog later;
    // Set only now, so that the refusals above come from the windows themselves. The dialog below
    // has no parent, like the login one that did get a button; the main window makes the
    // difference.
    TAppWindows::SetMainWindow(&main);
    EXPECT_FALSE(TAppTaskbar::NeedsOwnButton(&later));
    EXPECT_FALSE(TAppTaskbar::EnsureOwnButton(&later));
    EXPECT_EQ(later.windowType(), Qt::Dialog);
}

} // namespace
