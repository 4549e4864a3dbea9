/*
 * Checks how a window's place and size travel through the settings: SaveBounds writes a centre, a
 * size brought to 100 %, the size in pixels and the scale, and LoadBounds turns them into a
 * rectangle for the scale in force or refuses them. The scale and the settings are shared static
 * state, so the fixture puts the scale back to 100 and Store empties the key before filling it.
 * The write counter of TAppSettings shows whether a call reached the file. The last tests cover
 * plain integers, key paths and the densities at which a stored list layout is accepted.
 */
#include <framework/uAppFormState.h>
#include <framework/uAppScale.h>
#include <framework/uAppSettings.h>
#include <framework/uAppWindows.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

// TAppFormState takes this short key, but direct calls of TAppSettings need FullKey(Key) to reach
// the same values.
const QString Key = QStringLiteral("Okna\\framework_ui_tests\\TfrmProba");

using TValues = std::vector<std::pair<const char *, int>>;

class AppFormState : public ::testing::Test
{
protected:
    void SetUp() override { TAppScale::SetScale(100, false); }
    void TearDown() override { TAppScale::SetScale(100, false); }

    static void Store(const TValues &AValues)
    {
        // Values of the previous case would otherwise stay: the case without Skala in
        // LoadsBoundsAtTheCurrentScale would still see 125 and take the stored pixels, 503 instead
        // of 501.
        TAppSettings::DeleteKey(TAppFormState::FullKey(Key));
        for (const auto &[name, value] : AValues)
            TAppSettings::Write(TAppFormState::FullKey(Key), QString::fromLatin1(name), value);
    }

    static int Stored(const char *AName)
    {
        // The default of -1 is a value no test expects, so a missing Zmaksymalizowane cannot pass
        // for a stored 0.
        return TAppFormState::ReadInteger(Key, QString::fromLatin1(AName), -1);
    }

    TTestEnvironment FEnvironment;
};

TEST_F(AppFormState, StoresTheCentreAndBothSizesWithTheScale)
{
    TAppScale::SetScale(125, false);
    QWidget form;
    TAppScale::ApplyTo(&form);
    form.setGeometry(101, 50, 501, 300);
    TAppFormState::SaveBounds(&form, Key);

    // The centre is 101 + 501 / 2 = 351 in whole numbers, and 50 + 150 = 200. At 100 % the width
    // is 501 / 1.25 = 400.8, rounded to 401, and the height 300 / 1.25 = 240.
    EXPECT_EQ(Stored("SrodekX"), 351);
    EXPECT_EQ(Stored("SrodekY"), 200);
    EXPECT_EQ(Stored("Szerokosc"), 401);
    EXPECT_EQ(Stored("Wysokosc"), 240);
    EXPECT_EQ(Stored("SzerokoscPx"), 501);
    EXPECT_EQ(Stored("WysokoscPx"), 300);
    EXPECT_EQ(Stored("Skala"), 125);
    EXPECT_EQ(Stored("Zmaksymalizowane"), 0);
}

// A window closed where it was opened (the login window at every login) rewrites no file;
// a value that did change still reaches it.
TEST_F(AppFormState, AWindowStoredWhereItIsWritesNothing)
{
    TAppScale::SetScale(100, false);
    QWidget form;
    TAppScale::ApplyTo(&form);
    form.setGeometry(101, 50, 501, 300);
    TAppFormState::SaveBounds(&form, Key);
    // Counted after the first save, which has to write; the second save of the same rectangle must
    // leave the number as it is.
    quint64 writes = TAppSettings::FileWrites();
    TAppFormState::SaveBounds(&form, Key);
    EXPECT_EQ(TAppSettings::FileWrites(), writes);
    form.setGeometry(121, 50, 501, 300);
    TAppFormState::SaveBounds(&form, Key);
    EXPECT_GT(TAppSettings::FileWrites(), writes);
    EXPECT_EQ(Stored("SrodekX"), 371);

    const QString key = TAppFormState::FullKey(Key);
    // Each case writes First and then Again under one name, and Writes tells whether the second
    // write must reach the file. The list case differs just by an added empty element, which still
    // counts as a change.
    const struct
    {
        const char *Name;
        QVariant First;
        QVariant Again;
        bool Writes;
    } cases[] = {
        {"Liczba", 7, 7, false},
        {"Inna liczba", 7, 8, true},
        {"Flaga", true, true, false},
        {"Flaga odwrotna", true, false, true},
        {"Tekst", QStringLiteral("@ą b"), QStringLiteral("@ą b"), false},
        {"Tekst pusty", QString(), QStringLiteral(" "), true},
        // As the file gives it back: a number is read as text.
        {"Liczba z pliku", QStringLiteral("7"), 7, false},
        {"Lista", QStringList{QStringLiteral("a")}, QStringList{QStringLiteral("a"), QString()},
         true},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromLatin1(c.Name);
        ASSERT_TRUE(TAppSettings::Write(key, name, c.First)) << c.Name;
        writes = TAppSettings::FileWrites();
        ASSERT_TRUE(TAppSettings::Write(key, name, c.Again)) << c.Name;
        EXPECT_EQ(TAppSettings::FileWrites() > writes, c.Writes) << c.Name;
        // Compared as text, because a stored number may come back as a string. This also proves
        // that a skipped write left the right value behind.
        EXPECT_EQ(TAppSettings::Read(key, name)->toString(), c.Again.toString()) << c.Name;
    }
}

TEST_F(AppFormState, AMaximisedWindowIsStoredWithItsNormalRectangle)
{
    QWidget form;
    form.setGeometry(100, 100, 300, 200);
    form.show();
    form.showMaximized();
    QApplication::processEvents();
    // Without a real change of size the checks below would pass even if SaveBounds stored the
    // current geometry instead of the normal one.
    ASSERT_NE(form.geometry().size(), QSize(300, 200));
    TAppFormState::SaveBounds(&form, Key);
    EXPECT_EQ(Stored("SzerokoscPx"), 300);
    EXPECT_EQ(Stored("WysokoscPx"), 200);
    EXPECT_EQ(Stored("SrodekX"), 250);
    EXPECT_EQ(Stored("Zmaksymalizowane"), 1);
}

TEST_F(AppFormState, LoadsBoundsAtTheCurrentScale)
{
    // Every window stays clear of the screen's edges (the offscreen screen is 800 px wide): at
    // an edge the frame learnt from whichever window was shown last would move it.
    const struct
    {
        // Stored pixels are used just when Skala equals the current scale: 503 stays 503, not 400
        // * 1.25 = 500. At 150 the size is 400 * 1.5 = 600, and without Skala it is 401 * 1.25 =
        // 501.25, so 501. In the last case the scales match, but a pixel width of 90 is not
        // accepted and 400 is used.
        int Scale;
        TValues Values;
        QSize Size;
    } cases[] = {
        {125,
         {{"SrodekX", 400},
          {"SrodekY", 300},
          {"Szerokosc", 400},
          {"Wysokosc", 200},
          {"SzerokoscPx", 503},
          {"WysokoscPx", 251},
          {"Skala", 125}},
         {503, 251}},
        {150,
         {{"SrodekX", 400},
          {"SrodekY", 300},
          {"Szerokosc", 400},
          {"Wysokosc", 200},
          {"SzerokoscPx", 503},
          {"WysokoscPx", 251},
          {"Skala", 125}},
         {600, 300}},
        {125,
         {{"SrodekX", 400},
          {"SrodekY", 300},
          {"Szerokosc", 401},
          {"Wysokosc", 201},
          {"SzerokoscPx", 503},
          {"WysokoscPx", 251}},
         {501, 251}},
        {100,
         {{"SrodekX", 400},
          {"SrodekY", 300},
          {"Szerokosc", 400},
          {"Wysokosc", 200},
          {"Skala", 100},
          {"SzerokoscPx", 90},
          {"WysokoscPx", 200}},
         {400, 200}},
    };
    for (const auto &c : cases) {
        TAppScale::SetScale(c.Scale, false);
        QWidget form;
        TAppScale::ApplyTo(&form);
        Store(c.Values);
        QRect rect;
        // Starts as true so that the check below proves LoadBounds cleared it, as no case stores
        // Zmaksymalizowane.
        bool maximized = true;
        const quint64 writes = TAppSettings::FileWrites();
        ASSERT_TRUE(TAppFormState::LoadBounds(&form, Key, rect, maximized)) << c.Scale;
        EXPECT_EQ(TAppSettings::FileWrites(), writes) << c.Scale;
        EXPECT_EQ(rect.size(), c.Size) << c.Scale;
        EXPECT_EQ(TAppWindows::Centre(rect), QPoint(400, 300)) << c.Scale;
        EXPECT_FALSE(maximized);
    }
}

TEST_F(AppFormState, RefusesBoundsThatDoNotFitAnyScreen)
{
    QWidget form;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const struct
    {
        // One thing is wrong in each case: a centre 50 px past the right edge, a width of 99, a
        // height of 99, or no width at all. The first is refused although its left part, from
        // right - 150, would still be on the screen.
        TValues Values;
    } cases[] = {
        {{{"SrodekX", screen.right() + 50},
          {"SrodekY", 300},
          {"Szerokosc", 400},
          {"Wysokosc", 200},
          {"Zmaksymalizowane", 1}}},
        {{{"SrodekX", 300},
          {"SrodekY", 300},
          {"Szerokosc", 99},
          {"Wysokosc", 200},
          {"Zmaksymalizowane", 1}}},
        {{{"SrodekX", 300}, {"SrodekY", 300}, {"Szerokosc", 400}, {"Wysokosc", 99}}},
        {{{"SrodekX", 300}, {"SrodekY", 300}, {"Wysokosc", 200}}},
    };
    for (const auto &c : cases) {
        Store(c.Values);
        // Neither start value is the expected one, so a refusal has to reset both: a stored
        // Zmaksymalizowane of 1 must not survive without its rectangle.
        QRect rect(1, 1, 1, 1);
        bool maximized = true;
        EXPECT_FALSE(TAppFormState::LoadBounds(&form, Key, rect, maximized));
        EXPECT_FALSE(maximized);
        EXPECT_EQ(rect, QRect());
    }
    // The last case left a good centre and height but no width, so this text is the sole reason
    // for the refusal.
    TAppSettings::Write(TAppFormState::FullKey(Key), QStringLiteral("Szerokosc"),
                        QStringLiteral("szeroko"));
    QRect rect;
    bool maximized = false;
    EXPECT_FALSE(TAppFormState::LoadBounds(&form, Key, rect, maximized));
}

TEST_F(AppFormState, AWindowStoredLargerThanTheWorkAreaComesBackInsideIt)
{
    QWidget form;
    const QRect area = TAppWindows::ClientWorkAreaOf(&form);
    // The centre lies near the top right corner and the size exceeds the area, so the result must
    // be both shrunk and moved. The maximised flag is kept, unlike on a refusal.
    Store({{"SrodekX", area.right() - 10},
           {"SrodekY", area.top() + 10},
           {"Szerokosc", 3000},
           {"Wysokosc", 2000},
           {"Zmaksymalizowane", 1}});
    QRect rect;
    bool maximized = false;
    ASSERT_TRUE(TAppFormState::LoadBounds(&form, Key, rect, maximized));
    EXPECT_EQ(rect, area);
    EXPECT_TRUE(maximized);
}

TEST_F(AppFormState, KeepsIntegersAndForgetsKeys)
{
    TAppFormState::WriteInteger(Key, QStringLiteral("Rozdzielacz1"), 180);
    EXPECT_EQ(TAppFormState::ReadInteger(Key, QStringLiteral("Rozdzielacz1"), 0), 180);
    EXPECT_EQ(TAppFormState::ReadInteger(Key, QStringLiteral("Rozdzielacz2"), 7), 7);
    TAppSettings::Write(TAppFormState::FullKey(Key), QStringLiteral("Rozdzielacz3"),
                        QStringLiteral("x"));
    // Text that is no number gives the caller's default, just as a missing value does.
    EXPECT_EQ(TAppFormState::ReadInteger(Key, QStringLiteral("Rozdzielacz3"), 7), 7);
    TAppFormState::DeleteKey(Key);
    EXPECT_EQ(TAppFormState::ReadInteger(Key, QStringLiteral("Rozdzielacz1"), 0), 0);
    // GridKey puts a Listy1 level between the window's path and the list's name. Layouts already
    // stored are found by this exact text.
    EXPECT_EQ(
        TAppFormState::GridKey(QStringLiteral("Listy\\Kolvarina\\TfrmRevenueRegister"),
                               QStringLiteral("Lista1_0A1B2C3D")),
        QStringLiteral(
            "Software\\QVR Software\\Listy\\Kolvarina\\TfrmRevenueRegister\\Listy1\\Lista1_0A1B2C3D"));
}

TEST_F(AppFormState, AcceptsAStoredListLayoutOnlyAtADensityOfOneOfTheScales)
{
    const struct
    {
        // A source density fits when it is within 1 of ViewDpi * scale / FormScale for one of the
        // scales. For 120 at 125 that gives 96 at 100 and 144 at 150, while 168 would need 175. A
        // ViewDpi of 0 leaves nothing to compare with, and even 300 is accepted.
        int ViewDpi, FormScale, SourceDpi;
        bool Usable;
    } cases[] = {
        {96, 100, 95, true},  {96, 100, 97, true},   {96, 100, 119, true},   {96, 100, 121, true},
        {96, 100, 143, true}, {96, 100, 145, true},  {96, 100, 98, false},   {96, 100, 168, false},
        {120, 125, 96, true}, {120, 125, 144, true}, {120, 125, 168, false}, {0, 100, 300, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TAppFormState::IsSourceDpiUsable(c.ViewDpi, c.FormScale, c.SourceDpi), c.Usable)
            << c.ViewDpi << " " << c.FormScale << " " << c.SourceDpi;
    }
    TAppScale::SetScale(150, false);
    QWidget form;
    QWidget *view = new QWidget(&form);
    TAppScale::ApplyTo(&form);
    // The view takes its density from the scale of its window: 96 * 1.5 = 144. A layout stored at
    // 120 then fits, as 144 * 125 / 150 = 120.
    EXPECT_EQ(TAppFormState::ViewDpi(view), 144);
    EXPECT_TRUE(TAppFormState::IsSourceDpiUsable(view, 120));
}

} // namespace
