/*
 * Builds window headers with TAppWindowHeader::Build() and checks them against TAppFormHeader,
 * which must recognise the picture, title and text and fold them into one line. A second test
 * covers a header without a text line.
 */
#include <framework/uAppFormHeader.h>
#include <framework/uAppScale.h>
#include <framework/uAppWindowHeader.h>

#include <QBoxLayout>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

class AppWindowHeader : public ::testing::Test
{
protected:
    // At scale 100 the picture keeps the requested 52 pixels.
    void SetUp() override { TAppScale::SetScale(100, false); }

    TTestEnvironment FEnvironment;
};

// The form fitting finds a header by its names and its layouts and folds it into one line;
// a header built here must be one it can find.
TEST_F(AppWindowHeader, IsTheHeaderThatTheFormFittingFolds)
{
    QWidget form;
    auto *column = new QVBoxLayout(&form);
    TAppWindowHeaderOptions options;
    options.PictureName = QStringLiteral("imgLogo");
    options.PictureSize = 52;
    options.Title = QStringLiteral("Kolvarina przychodów");
    options.Text = QStringLiteral("Zaloguj się do programu");
    const TAppWindowHeader header = TAppWindowHeader::Build(&form, options);
    // The header joins the form's layout before the search, which goes by layouts as well as
    // names.
    column->addLayout(header.Layout);

    EXPECT_EQ(TAppFormHeader::FindLogo(&form), header.Picture);
    EXPECT_EQ(TAppFormHeader::FindTitle(&form), header.Title);
    EXPECT_EQ(TAppFormHeader::FindSubtitle(header.Title), header.Text);
    EXPECT_EQ(header.Picture->size(), QSize(52, 52));
    EXPECT_TRUE(header.Title->font().bold());

    // Folding hides the picture and turns the stacked texts into a row.
    EXPECT_TRUE(TAppFormHeader::Sync(&form));
    EXPECT_TRUE(header.Picture->isHidden());
    EXPECT_EQ(header.Texts->direction(), QBoxLayout::LeftToRight);
}

TEST_F(AppWindowHeader, WithoutATextLineHoldsTheTitleAlone)
{
    QWidget form;
    TAppWindowHeaderOptions options;
    options.Title = QStringLiteral("Połączenia z bazą danych");
    // No label is created at all, rather than an empty one: the pointer is null and the form has
    // no lblSubtitle.
    options.WithText = false;
    const TAppWindowHeader header = TAppWindowHeader::Build(&form, options);
    EXPECT_EQ(header.Text, nullptr);
    EXPECT_EQ(header.Texts->count(), 1);
    EXPECT_EQ(form.findChild<QLabel *>(QStringLiteral("lblSubtitle")), nullptr);
    // Without a PictureName the picture is named imgHeader.
    EXPECT_EQ(form.findChild<QLabel *>(QStringLiteral("imgHeader")), header.Picture);
    // Not added to another layout here, so the test deletes it itself.
    delete header.Layout;
}

} // namespace
