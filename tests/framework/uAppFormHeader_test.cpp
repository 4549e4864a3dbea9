/*
 * Checks the header of a window: the company name is stripped from the subtitle, and title and
 * subtitle are arranged on one line with the logo hidden. The company text, the application's
 * display name, the main window and the scale are shared static state, so tests set them first and
 * reset them afterwards. Sync arranges a form at once, and a later idle pass repeats the cleaning
 * when a label's text has changed.
 */
#include <framework/uAppFormFit.h>
#include <framework/uAppFormHeader.h>
#include <framework/uAppIdle.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindows.h>

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QScopeGuard>

#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <support/TestSupport.h>

namespace {

class AppFormHeader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Kolvarina przychodów"));
        TAppFormHeader::SetCompanyText(QStringLiteral("Jan Kowalski (jan@example.pl)"));
    }
    // All three values outlive the test. The main window in particular may point to a form on a
    // test's stack, which is gone by now.
    void TearDown() override
    {
        TAppFormHeader::SetCompanyText(QString());
        QGuiApplication::setApplicationDisplayName(QString());
        TAppWindows::SetMainWindow(nullptr);
    }
};

TEST_F(AppFormHeader, RemovesTheCompanyAndTheSeparatorsItLeaves)
{
    // The company is matched with its exact case, so the lower-case line comes back untouched,
    // while the label Firma: before it is recognised in either case. What remains loses its
    // dangling separators and starts with a capital. Without a blank after the colon, the label is
    // not removed with the company and Firma stays.
    const struct
    {
        const char *Text;
        const char *Stripped;
    } cases[] = {
        {"Firma: Jan Kowalski (jan@example.pl) - ewidencja", "Ewidencja"},
        {"FIRMA: Jan Kowalski (jan@example.pl) - ewidencja", "Ewidencja"},
        {"Ewidencja: Jan Kowalski (jan@example.pl)", "Ewidencja"},
        {"Jan Kowalski (jan@example.pl)", ""},
        {"Firma:Jan Kowalski (jan@example.pl)", "Firma"},
        {"Jan Kowalski (jan@example.pl) – ewidencja", "Ewidencja"},
        {"ewidencja — Jan Kowalski (jan@example.pl)", "Ewidencja"},
        {"Rejestr, Jan Kowalski (jan@example.pl);", "Rejestr"},
        {"Lista użytkowników", "Lista użytkowników"},
        {"jan kowalski (jan@example.pl) - wielkość liter",
         "jan kowalski (jan@example.pl) - wielkość liter"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TAppFormHeader::StripCompany(QString::fromUtf8(c.Text)),
                  QString::fromUtf8(c.Stripped))
            << c.Text;
}

TEST_F(AppFormHeader, RemovesTheCompanyOnlyWhereItStandsAsAWholeWord)
{
    TAppFormHeader::SetCompanyText(QStringLiteral("Ala"));
    // Alan begins with the company text Ala but is a longer word, so just the separate Ala and its
    // dash go.
    EXPECT_EQ(TAppFormHeader::StripCompany(QStringLiteral("Alan - Ala")), QStringLiteral("Alan"));
    EXPECT_EQ(TAppFormHeader::StripCompany(QStringLiteral("Kalafior")), QStringLiteral("Kalafior"));
    EXPECT_EQ(TAppFormHeader::StripCompany(QStringLiteral("Ala: raport")),
              QStringLiteral("Raport"));
}

TEST_F(AppFormHeader, KnowsWhenASubtitleSaysNothingSpecific)
{
    EXPECT_TRUE(TAppFormHeader::IsGenericSubtitle(QString()));
    EXPECT_TRUE(TAppFormHeader::IsGenericSubtitle(QStringLiteral("  ")));
    // Fixed names and the application's display name count as generic whatever their case.
    EXPECT_TRUE(TAppFormHeader::IsGenericSubtitle(QStringLiteral("qvr software")));
    EXPECT_TRUE(TAppFormHeader::IsGenericSubtitle(QStringLiteral("KOLVARINA PRZYCHODÓW")));
    // Once the company and its label are removed nothing is left, which makes the subtitle
    // generic.
    EXPECT_TRUE(
        TAppFormHeader::IsGenericSubtitle(QStringLiteral("Firma: Jan Kowalski (jan@example.pl)")));
    EXPECT_FALSE(TAppFormHeader::IsGenericSubtitle(QStringLiteral("Ewidencja sprzedaży")));

    TAppFormHeader::SetCompanyText(QString());
    // With no company set there is nothing to look for, so the label Firma: is not stripped on its
    // own.
    EXPECT_EQ(TAppFormHeader::StripCompany(QStringLiteral("Firma: Jan")),
              QStringLiteral("Firma: Jan"));
    EXPECT_TRUE(TAppFormHeader::IsGenericSubtitle(QStringLiteral("QVR Software")));
}

// A window with the header of a code-built window: the logo, then the title above the
// subtitle.
class THeaderForm : public QWidget
{
public:
    // A title passed in is reparented to the form, which then owns and deletes it, so the caller
    // must create it with new. Of these widgets only the logo gets an object name; the two labels
    // have to be recognised without one.
    explicit THeaderForm(const QString &ASubtitle, qreal ATitlePoints = 18,
                         QLabel *ATitle = nullptr)
    {
        auto *column = new QVBoxLayout(this);
        auto *header = new QHBoxLayout;
        Logo = new QLabel(this);
        Logo->setObjectName(QStringLiteral("imgLogo"));
        Logo->setFixedSize(52, 52);
        header->addWidget(Logo);
        Titles = new QVBoxLayout;
        Title = ATitle ? ATitle : new QLabel(this);
        Title->setParent(this);
        Title->setText(QStringLiteral("Ewidencja"));
        QFont font = Title->font();
        font.setPointSizeF(ATitlePoints);
        font.setBold(true);
        Title->setFont(font);
        Subtitle = new QLabel(ASubtitle, this);
        Titles->addWidget(Title);
        Titles->addWidget(Subtitle);
        header->addLayout(Titles);
        column->addLayout(header);
    }

    QLabel *Logo = nullptr;
    QVBoxLayout *Titles = nullptr;
    QLabel *Title = nullptr;
    QLabel *Subtitle = nullptr;
};

TEST_F(AppFormHeader, ArrangesTheHeaderIntoOneLine)
{
    THeaderForm form(QStringLiteral("Firma: Jan Kowalski (jan@example.pl) - sprzedaż"));
    EXPECT_TRUE(TAppFormHeader::Sync(&form));

    EXPECT_TRUE(form.Logo->isHidden());
    EXPECT_EQ(form.Titles->direction(), QBoxLayout::LeftToRight);
    EXPECT_DOUBLE_EQ(form.Title->font().pointSizeF(), 13.0);
    EXPECT_EQ(form.Titles->itemAt(form.Titles->indexOf(form.Title))->alignment(),
              Qt::AlignLeft | Qt::AlignBottom);
    // The title is fixed to the width of its text plus 8 pixels, which leaves the rest of the line
    // to the subtitle through its stretch of 1.
    EXPECT_EQ(form.Title->width(),
              form.Title->fontMetrics().horizontalAdvance(QStringLiteral("Ewidencja")) + 8);
    EXPECT_EQ(form.Subtitle->text(), QStringLiteral("Sprzedaż"));
    EXPECT_FALSE(form.Subtitle->isHidden());
    EXPECT_EQ(form.Titles->stretch(1), 1);
    // Both labels end at the same bottom edge, but the larger font reaches further below its
    // baseline. The difference in descent lifts the subtitle so that the baselines meet: descents
    // of 4 and 3, for instance, give a margin of 1. It is held at zero when the subtitle's descent
    // is the larger.
    EXPECT_EQ(
        form.Subtitle->contentsMargins().bottom(),
        std::max(0, form.Title->fontMetrics().descent() - form.Subtitle->fontMetrics().descent()));
    // A second arrangement finds nothing left to change.
    EXPECT_FALSE(TAppFormHeader::Sync(&form));
}

TEST_F(AppFormHeader, CapsTheTitleFontByTheWindowScale)
{
    TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
    TAppTheme::Initialize();
    const struct
    {
        int Scale;
        qreal Points;
        qreal Capped;
    } cases[] = {{100, 18, 13}, {125, 18, 16}, {150, 24, 20}, {150, 11, 11}};
    // The cap is 13 points times the scale, rounded: 125 percent gives 16.25, so 16, and 150
    // percent gives 19.5, so 20. A title of 11 points is already below the cap and is not
    // enlarged.
    for (const auto &c : cases) {
        TAppScale::SetScale(c.Scale, false);
        THeaderForm form(QStringLiteral("Raport"), c.Points);
        TAppScale::ApplyTo(&form);
        // Set again after ApplyTo, which may change the font, so that Sync starts from exactly the
        // listed size.
        QFont font = form.Title->font();
        font.setPointSizeF(c.Points);
        form.Title->setFont(font);
        TAppFormHeader::Sync(&form);
        EXPECT_DOUBLE_EQ(form.Title->font().pointSizeF(), c.Capped) << c.Scale;
    }
    TAppScale::SetScale(100, false);
}

// A title that notes the size of its font each time a layout measures it.
class TMeasuredTitle : public QLabel
{
public:
    QSize sizeHint() const override
    {
        Measured.append(font().pointSizeF());
        return QLabel::sizeHint();
    }
    QSize minimumSizeHint() const override
    {
        Measured.append(font().pointSizeF());
        return QLabel::minimumSizeHint();
    }

    // Mutable because the size hints that append to it are const.
    mutable QList<qreal> Measured;
};

// The scaling measures a window once its fonts have the new scale; a title measured before
// the cap would have its font loaded and its text laid out at a size never shown.
TEST_F(AppFormHeader, AScaledWindowMeasuresItsTitleOnlyAtTheCappedSize)
{
    TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
    TAppTheme::Initialize();
    // Copies both hooks before Initialize below can replace them. A guard is used because a failed
    // ASSERT leaves the test early. It is declared before the form, so it runs after the form is
    // destroyed.
    const auto restore =
        qScopeGuard([fontsScaled = TAppScale::OnFontsScaled, formScaled = TAppScale::OnFormScaled] {
            TAppScale::SetScale(100, false);
            TAppScale::OnFontsScaled = fontsScaled;
            TAppScale::OnFormScaled = formScaled;
        });
    TAppFormFit::Initialize();
    TAppScale::SetScale(125, false);
    auto *title = new TMeasuredTitle;
    THeaderForm form(QStringLiteral("Raport"), 18, title);
    // Drops whatever was measured while the form was built at 18 points; only measurements during
    // the scaling count.
    title->Measured.clear();

    TAppScale::ApplyTo(&form);

    EXPECT_DOUBLE_EQ(form.Title->font().pointSizeF(), 16.0);
    // Without any measurement the loop below would pass without checking anything.
    ASSERT_FALSE(title->Measured.isEmpty());
    for (const qreal points : std::as_const(title->Measured))
        EXPECT_DOUBLE_EQ(points, 16.0);
}

TEST_F(AppFormHeader, HidesASubtitleThatSaysNothingAndLeavesOtherWindowsAlone)
{
    THeaderForm onlyCompany(QStringLiteral("Jan Kowalski (jan@example.pl)"));
    TAppFormHeader::Sync(&onlyCompany);
    // The text is emptied as well as the label hidden, so no company name remains in it.
    EXPECT_EQ(onlyCompany.Subtitle->text(), QString());
    EXPECT_TRUE(onlyCompany.Subtitle->isHidden());

    // The main window keeps its header even though it has the same logo and labels as the others.
    THeaderForm main(QStringLiteral("Jan Kowalski (jan@example.pl)"));
    TAppWindows::SetMainWindow(&main);
    EXPECT_FALSE(TAppFormHeader::Sync(&main));
    EXPECT_FALSE(main.Logo->isHidden());

    // A title label alone does not make a header: without the logo, Sync must change nothing and
    // return false.
    QWidget noLogo;
    auto *layout = new QHBoxLayout(&noLogo);
    auto *title = new QLabel(QStringLiteral("Tytuł"), &noLogo);
    title->setObjectName(QStringLiteral("lblTitle"));
    layout->addWidget(title);
    EXPECT_FALSE(TAppFormHeader::Sync(&noLogo));
}

TEST_F(AppFormHeader, CleansASubtitleAgainWhenItsTextChanges)
{
    THeaderForm form(QStringLiteral("Ewidencja"));
    form.show();
    TAppFormHeader::Sync(&form);

    // The text changes after Sync has run, so the idle pass has to notice it without another
    // explicit call.
    form.Subtitle->setText(QStringLiteral("Jan Kowalski (jan@example.pl)"));
    TAppIdle::Run();
    EXPECT_TRUE(form.Subtitle->isHidden());

    // A hidden label never paints; the idle pass looks at it all the same.
    form.Subtitle->setText(QStringLiteral("Jan Kowalski (jan@example.pl): zestawienie roczne"));
    TAppIdle::Run();
    EXPECT_EQ(form.Subtitle->text(), QStringLiteral("Zestawienie roczne"));
    EXPECT_FALSE(form.Subtitle->isHidden());

    // The title's width was fixed for the old text, so a longer one would be cut off unless the
    // idle pass measures it again.
    form.Title->setText(QStringLiteral("Dłuższy tytuł okna"));
    TAppIdle::Run();
    EXPECT_EQ(form.Title->width(),
              form.Title->fontMetrics().horizontalAdvance(QStringLiteral("Dłuższy tytuł okna"))
                  + 8);
}

} // namespace
