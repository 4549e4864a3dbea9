/*
 * Checks how a pick button proposes a start folder and writes the chosen path back into its edit
 * field. The fixture swaps the dialog for a lambda that records each request and returns a preset
 * answer, so a test sets the answer first, triggers the pick and then reads the recorded requests.
 * The remaining tests cover where the button lands in the layout, how it follows the field's
 * enabled state and which arguments are refused.
 */
#include <framework/uAppError.h>
#include <framework/uAppFolderPick.h>
#include <framework/uAppLayout.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

class AppFolderPick : public ::testing::Test
{
protected:
    // Opening the file for writing is what creates baza.bak, and it stays empty. The cases rely on
    // it existing while nowa.bak in the same folder does not.
    void SetUp() override
    {
        QDir(FFolder.Path()).mkpath(QStringLiteral("kopie"));
        QFile file(FFolder.FilePath(QStringLiteral("kopie/baza.bak")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The lambda captures this and is stored in a static hook that outlives the fixture, so
        // TearDown has to clear it before the object is destroyed.
        TAppFolderPick::Exec = [this](const TAppPickRequest &ARequest) {
            FRequests.append(ARequest);
            return FAnswer;
        };
    }
    void TearDown() override { TAppFolderPick::Exec = nullptr; }

    QString Path(const char *AName) const { return FFolder.FilePath(QString::fromUtf8(AName)); }

    TTestEnvironment FEnvironment;
    TTestFolder FFolder;
    QList<TAppPickRequest> FRequests;
    // Empty unless a test sets it, and an empty answer stands for a cancelled dialog.
    QString FAnswer;
};

TEST_F(AppFolderPick, StartsAtTheFolderOfWhatTheFieldHolds)
{
    // Surrounding blanks are ignored. A path that is not a folder falls back to its parent,
    // whether or not the file exists: kopie/nowa.bak gives kopie. When the parent is missing too,
    // or the text is a bare file name, the result is empty.
    const QString folder = Path("kopie");
    const struct
    {
        QString Field;
        QString Folder;
    } cases[] = {
        {folder, folder},
        {QStringLiteral("  ") + folder + QStringLiteral("  "), folder},
        {Path("kopie/baza.bak"), folder},
        {Path("kopie/nowa.bak"), folder},
        {Path("brak/nowa.bak"), QString()},
        {QStringLiteral("nowa.bak"), QString()},
        {QString(), QString()},
        // A file or folder at the root starts at the root.
        {QStringLiteral("/kolvarina-nie-ma-takiego-pliku.bak"), QStringLiteral("/")},
        {QStringLiteral("/"), QStringLiteral("/")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TAppFolderPick::ExistingFolder(c.Field), c.Folder) << c.Field.toStdString();
}

TEST_F(AppFolderPick, TheFileDialogProposesAnExistingFileAndItsTypes)
{
    FAnswer = Path("kopie/inna.bak");
    EXPECT_EQ(
        TAppFolderPick::PickFile(QStringLiteral("Plik kopii"), Path("kopie/baza.bak"),
                                 QStringLiteral("Kopie|*.bak;*.zip|Wszystkie pliki|*.*|Zbędne")),
        FAnswer);
    // The second request names a file that does not exist, so its folder is still proposed but its
    // file name is left empty.
    TAppFolderPick::PickFile(QStringLiteral("Plik kopii"), Path("kopie/nowa.bak"),
                             QStringLiteral("Kopie|*.bak"));
    ASSERT_EQ(FRequests.size(), 2);
    EXPECT_FALSE(FRequests[0].PickFolder);
    EXPECT_EQ(FRequests[0].Title, QStringLiteral("Plik kopii"));
    EXPECT_EQ(FRequests[0].Folder, Path("kopie"));
    EXPECT_EQ(FRequests[0].FileName, QStringLiteral("baza.bak"));
    // The filter text is read as pairs of caption and masks, with semicolons turned into spaces.
    // The fifth part, Zbędne, has no masks to pair with and is dropped.
    EXPECT_EQ(FRequests[0].NameFilters, (QStringList{QStringLiteral("Kopie (*.bak *.zip)"),
                                                     QStringLiteral("Wszystkie pliki (*.*)")}));
    EXPECT_EQ(FRequests[1].Folder, Path("kopie"));
    EXPECT_EQ(FRequests[1].FileName, QString());
}

TEST_F(AppFolderPick, AddsTheButtonBesideTheFieldInARowOfItsOwn)
{
    TAppLayoutGroup root(nullptr, ldVertical);
    auto *name = new QLineEdit;
    TAppLayoutItem *first = root.AddItem(name, QStringLiteral("Nazwa:"), ahClient);
    auto *folderEdit = new QLineEdit;
    TAppLayoutItem *item = root.AddItem(folderEdit, QStringLiteral("Katalog:"), ahClient);
    // A third element after the field shows that the new row takes the field's own place, index 1,
    // and is not appended at the end.
    root.AddItem(new QLineEdit, QStringLiteral("Uwagi:"));

    // With an empty filter the button asks for a folder, as the PickFolder check below confirms.
    QPushButton *button = TAppFolderPick::AddPickButton(
        item, folderEdit, QStringLiteral("Katalog kopii zapasowych"), QString());
    auto *row = qobject_cast<TAppLayoutGroup *>(root.Element(1));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(root.Element(0), first);
    EXPECT_EQ(row->Direction(), ldHorizontal);
    EXPECT_FALSE(row->IsFramed());
    EXPECT_EQ(row->AlignHorz(), ahClient);
    EXPECT_EQ(row->Elements(), (QList<TAppLayoutElement *>{item, TAppLayoutItem::Of(button)}));
    EXPECT_EQ(item->AlignHorz(), ahClient);
    EXPECT_EQ(item->AlignVert(), avCenter);
    EXPECT_EQ(button->text(), QStringLiteral("Wybierz..."));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Katalog kopii zapasowych"));
    EXPECT_EQ(button->size(), QSize(105, 25));
    EXPECT_EQ(folderEdit->nextInFocusChain(), button);

    // The field holds a file here, so the dialog must open in the file's parent folder.
    folderEdit->setText(Path("kopie/baza.bak"));
    FAnswer = Path("kopie");
    button->click();
    ASSERT_EQ(FRequests.size(), 1);
    EXPECT_TRUE(FRequests[0].PickFolder);
    EXPECT_EQ(FRequests[0].Folder, Path("kopie"));
    EXPECT_EQ(folderEdit->text(), Path("kopie"));

    // A cancelled dialog leaves the field as it was.
    FAnswer.clear();
    button->click();
    EXPECT_EQ(folderEdit->text(), Path("kopie"));
}

TEST_F(AppFolderPick, TheButtonFollowsTheFieldsState)
{
    TAppLayoutGroup root(nullptr, ldVertical);
    auto *edit = new QLineEdit;
    TAppLayoutItem *item = root.AddItem(edit, QStringLiteral("Plik:"));
    QPushButton *button = TAppFolderPick::AddPickButton(item, edit, QStringLiteral("Plik"),
                                                        QStringLiteral("Kopie|*.bak"));
    EXPECT_TRUE(button->isEnabled());
    edit->setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    // Qt ignores click() on a disabled button, so no request may be recorded.
    button->click();
    EXPECT_TRUE(FRequests.isEmpty());
    edit->setEnabled(true);
    EXPECT_TRUE(button->isEnabled());

    TAppLayout::SetEnabled(edit, false);
    EXPECT_FALSE(button->isEnabled());
    TAppLayout::SetEnabled(edit, true);

    // The button outlives the layout item and must end up disabled, since the field it served has
    // lost its place in the layout.
    delete item;
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(AppFolderPick, RefusesAFieldOutsideALayoutGroup)
{
    auto *edit = new QLineEdit;
    TAppLayoutItem loose(edit, QStringLiteral("Katalog:"));
    const QString expected = QStringLiteral("Przycisk wyboru wymaga pola w grupie układu okna.");
    // Each pair breaks one condition: an item with no parent group, no item, and no field. All
    // three must give the same message.
    for (const auto &[item, field] : {std::pair<TAppLayoutItem *, QLineEdit *>{&loose, edit},
                                      std::pair<TAppLayoutItem *, QLineEdit *>{nullptr, edit},
                                      std::pair<TAppLayoutItem *, QLineEdit *>{&loose, nullptr}}) {
        try {
            TAppFolderPick::AddPickButton(item, field, QString(), QString());
            ADD_FAILURE() << "no error";
        } catch (const EArgumentError &e) {
            EXPECT_EQ(e.Message(), expected);
        }
    }
    // The refusal must come before anything is built, so no button may be left under the item.
    EXPECT_EQ(loose.findChild<QPushButton *>(), nullptr);
}

} // namespace
