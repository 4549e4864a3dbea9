/*
 * Drives the messages window and its ribbon notifier through real widgets, then checks what the
 * user sees, what the database holds and which requests reach the server. The base fixture
 * provides a private cache folder, a SQLite database and, on request, an HTTPS server; Settings
 * joins them into what the form and the notifier take. Tests store messages through the
 * repository, act with clicks and keys, wait on the event loop and read the outcome back over the
 * same connection. A derived fixture adds a ribbon and replaces the window with a recorder.
 * StartServer has to come before Settings, and the revision stored with the messages decides where
 * the next download begins.
 */
#include "MakerServerTestSupport.h"
#include "ShellTestSupport.h"

#include <framework/uAppBackgroundWork.h>
#include <framework/uAppDateRange.h>
#include <framework/uAppDateText.h>
#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uDateUtils.h>
#include <shell/uAppMessagesForm.h>
#include <shell/uAppRibbon.h>
#include <shell/uRevenueApp.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextList>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <support/TestSupport.h>
#include <support/WindowTexts.h>
#include <support/database/TestDatabase.h>

namespace {

// Upper limit in milliseconds for one wait. The waits end as soon as their condition holds, so the
// large value costs time only in a failing run.
constexpr int Patience = 60000;
// The repository, the settings and the pages served by the test server all have to carry this same
// product.
const QString Product = QStringLiteral("KOLVARINA_PRZYCHODOW");

// Builds a message whose revision equals its id. Only a null AContent gets the generated text, so
// Message(1, "Kopia bazy", ...) contains "Treść wiadomości Kopia bazy", while an empty but
// non-null content would stay empty.
TAppMessage Message(qint32 AId, const QString &ATitle, const QDateTime &APublished,
                    bool AImportant = false, const QString &AContent = QString())
{
    TAppMessage message;
    message.Id = AId;
    message.Revision = AId;
    message.Title = ATitle;
    message.Category = QStringLiteral("Porady");
    message.Important = AImportant;
    message.PublishedAt = APublished;
    message.Content = AContent.isNull() ? QStringLiteral("Treść wiadomości ") + ATitle : AContent;
    return message;
}

// Day(3) is 3 May 2024, 10:00 local time. The tests rely on these days for the newest-first order
// of the list.
QDateTime Day(int ADay, int AHour = 10)
{
    return QDateTime(QDate(2024, 5, ADay), QTime(AHour, 0));
}

// Reads by record index, whatever order the view shows; ShownTitles is the one that follows the
// shown order.
QStringList Column(const TAppGridView *AView, int AColumn)
{
    QStringList values;
    for (int row = 0; row < GridRowCount(AView); ++row)
        values << GridGetValue(AView, row, AColumn).toString();
    return values;
}

// The shown rows, in the list's order: the titles.
QStringList ShownTitles(TAppGridView *AView)
{
    QStringList titles;
    for (int row = 0; row < AView->ViewRowCount(); ++row) {
        // A shown row need not stand for a record; a negative number marks one without a message,
        // and it is left out.
        const int record = AView->ViewRow(row).Record;
        if (record >= 0)
            titles << GridGetValue(AView, record, 2).toString();
    }
    return titles;
}

// Base of both groups of tests. The repository, the form and the notifier work on one connection,
// so a test can check in FRepository what a click has written.
class MessagesFeature : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old value is saved before it is overwritten, for TearDown to put back. The page
        // files of the window then land in FCache and not in the cache of the user running the
        // tests.
        FOldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", FCache.Path().toLocal8Bit());
        // The fixed desktop is installed before Initialize, and mode and scale are set explicitly,
        // so that colours and sizes do not depend on the machine.
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        TAppTheme::SetMode(tmLight, false);
        TAppScale::SetScale(100, false);
        TRevenueApp::RegisterModules();
        FRepository = std::make_unique<TAppMessageRepository>(&FDb.Connection(), Product);
        FRepository->CreateSchema();
    }

    void TearDown() override
    {
        // Exec and the clock are global, and tests give them lambdas that capture local variables
        // by reference. Those locals are gone by now, so a hook left in place would touch dead
        // memory in the next test.
        TfrmAppMessages::Exec = nullptr;
        TDateUtils::SetClockForTests({});
        qputenv("XDG_CACHE_HOME", FOldCache);
        // Nothing of a test may still run when the next one starts.
        EXPECT_TRUE(QTest::qWaitFor([] { return TAppBackgroundWork::Running() == 0; }, Patience));
    }

    // Settings for user 7. Server and key come from FServer as it is at the time of the call:
    // without a running server, Server stays unset and the program has nowhere to download from.
    TAppMessageSettings Settings(const QString &AToken = QString())
    {
        TAppMessageSettings settings;
        settings.Product = Product;
        settings.PublicKey = FServer ? FServer->PublicKey() : QByteArray(64, '\x01');
        if (FServer)
            settings.Server = std::make_shared<TAppMessageHttpServer>(FServer->BaseUrl());
        // The token is captured by value because the lambda is called long after this parameter is
        // gone.
        settings.LicenseToken = [AToken] { return AToken; };
        // Hands out the fixture's own connection, so a form or notifier made with these settings
        // must not outlive the fixture.
        settings.Connection = [this] { return &FDb.Connection(); };
        settings.UserId = 7;
        return settings;
    }

    // The HTTPS server of the maker, for the tests that download.
    bool StartServer()
    {
        FServer = std::make_unique<TMakerServer>();
        return FServer->IsRunning();
    }

    // Three unread messages at revision 5, so the next download asks from 5 (the server key
    // "messages-5"). By date, newest first, the ids run 2, 3, 1; id order and list order differ on
    // purpose. Message 2 is the important one and carries the two links that the link test clicks.
    void StoreSample()
    {
        FRepository->Apply(
            {Message(1, QStringLiteral("Kopia bazy"), Day(1)),
             Message(2, QStringLiteral("Nowy limit"), Day(3), true,
                     QStringLiteral("## Limit\nZobacz https://example.com/limit. i "
                                    "[pomoc](mailto:pomoc@example.com?attach=/home/u/.ssh/"
                                    "id_rsa&cc=obcy@example.com#x)")),
             Message(3, QStringLiteral("Żółć i kopia"), Day(2))},
            5);
    }

    TTestEnvironment FEnvironment;
    TTestFolder FCache;
    QByteArray FOldCache;
    // Members are destroyed in reverse order, so the repository, which holds a pointer to this
    // connection, goes before the database. Keep FDb declared above FRepository.
    TTestSqliteDatabase FDb;
    std::unique_ptr<TAppMessageRepository> FRepository;
    std::unique_ptr<TMakerServer> FServer;
};

using MessagesWindow = MessagesFeature;

// With focus id 0 the window opens the newest message, id 2, and reading it leaves 3 - 1 = 2
// unread for user 7.
TEST_F(MessagesWindow, ShowsTheNewestMessageAndMarksItRead)
{
    StoreSample();
    int changes = 0;
    TfrmAppMessages form(nullptr, Settings(), 0);
    // The handler is attached after construction and the count is 1 only after the unread button
    // is clicked, so the reading done on opening is not part of it.
    form.OnChanged = [&] { ++changes; };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(ShownTitles(form.View()),
              QStringList({QStringLiteral("Nowy limit"), QString::fromUtf8("Żółć i kopia"),
                           QStringLiteral("Kopia bazy")}));
    EXPECT_EQ(form.Current().Id, 2);
    EXPECT_TRUE(form.Current().Read);
    EXPECT_EQ(FRepository->UnreadCount(7), 2);
    // Column 4 holds the importance mark and column 5 the read state. Column goes by record, which
    // matches the shown order here: messages 2, 3, 1.
    EXPECT_EQ(Column(form.View(), 4),
              QStringList({QString::fromUtf8("Ważna"), QString(), QString()}));
    EXPECT_EQ(Column(form.View(), 5),
              QStringList(
                  {QStringLiteral("Przeczytana"), QStringLiteral("Nowa"), QStringLiteral("Nowa")}));
    EXPECT_TRUE(form.UnreadButton()->isEnabled());
    EXPECT_TRUE(form.PrintButton()->isEnabled());
    // The time in the status line is compared with the one the repository stored when StoreSample
    // applied its messages, so no clock has to be fixed.
    EXPECT_EQ(form.StatusText(), QStringLiteral("Wiadomości: 3, nieprzeczytane: 2. Ostatnie "
                                                "pobieranie z serwera QVR: %1.")
                                     .arg(TAppDateText::FormatDateTime(FRepository->LastCheck())));
    ASSERT_NE(form.Browser(), nullptr);
    EXPECT_TRUE(form.Browser()->toPlainText().contains(QStringLiteral("Nowy limit")));
    EXPECT_TRUE(form.Html().contains(TAppDateText::FormatDate(QDate(2024, 5, 3))
                                     + QString::fromUtf8("  ·  Porady  ·  Ważna</div>")));

    // Back to unread, and the button that did it is disabled then.
    QTest::mouseClick(form.UnreadButton(), Qt::LeftButton);
    EXPECT_FALSE(form.Current().Read);
    EXPECT_EQ(GridGetValue(form.View(), 0, 5).toString(), QStringLiteral("Nowa"));
    EXPECT_FALSE(form.UnreadButton()->isEnabled());
    // Marking message 2 unread brings the count from 2 back to 3, and OnChanged reports it once.
    EXPECT_EQ(FRepository->UnreadCount(7), 3);
    EXPECT_EQ(changes, 1);

    // Another row through the keyboard of the list.
    // The list hands a focus change on once the keys rest.
    QTest::keyClick(form.View()->Site(), Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Current().Id == 3; }, Patience));
    EXPECT_EQ(GridGetValue(form.View(), 1, 5).toString(), QStringLiteral("Przeczytana"));
    EXPECT_EQ(changes, 2);
}

// Typing only restarts a 400 ms timer, and the list is loaded when it runs out; Enter stops the
// timer and loads at once. ListLoads counts the loads, which shows that keystrokes are gathered
// into one.
TEST_F(MessagesWindow, SearchReloadsOnceAfterTypingAndAtOnceOnEnter)
{
    StoreSample();
    TfrmAppMessages form(nullptr, Settings(), 0);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.SearchTimer()->interval(), 400);
    // Opening has already loaded the list, so later counts are taken relative to this value.
    const int loads = form.ListLoads();
    // Four keys give one load. "ZOLC" finds "Żółć", so the search ignores both case and Polish
    // diacritics.
    QTest::keyClicks(form.SearchEdit(), QStringLiteral("ZOLC"));
    EXPECT_EQ(form.ListLoads(), loads);
    EXPECT_TRUE(form.SearchTimer()->isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.SearchTimer()->isActive(); }, Patience));
    EXPECT_EQ(form.ListLoads(), loads + 1);
    EXPECT_EQ(ShownTitles(form.View()), QStringList({QString::fromUtf8("Żółć i kopia")}));
    EXPECT_EQ(form.Current().Id, 3);

    // A filter that still lists the shown message keeps it.
    form.SearchEdit()->clear();
    // Clearing and typing take less than the timer's interval, so the load made by Enter is the
    // only new one: loads + 2. Both titles with "kopia" match, and message 3 stays open although a
    // reload took place.
    QTest::keyClicks(form.SearchEdit(), QStringLiteral("kopia"));
    QTest::keyClick(form.SearchEdit(), Qt::Key_Return);
    EXPECT_FALSE(form.SearchTimer()->isActive());
    EXPECT_EQ(form.ListLoads(), loads + 2);
    EXPECT_EQ(ShownTitles(form.View()),
              QStringList({QString::fromUtf8("Żółć i kopia"), QStringLiteral("Kopia bazy")}));
    EXPECT_EQ(form.Current().Id, 3);
    EXPECT_TRUE(form.isVisible()) << "Enter in the search box does not close the window";

    // Nothing found: the page asks to choose from the list.
    QTest::keyClicks(form.SearchEdit(), QStringLiteral(" brak"));
    QTest::keyClick(form.SearchEdit(), Qt::Key_Enter);
    EXPECT_EQ(GridRowCount(form.View()), 0);
    EXPECT_EQ(form.Current().Id, 0);
    EXPECT_TRUE(form.Html().contains(QStringLiteral("<p>Wybierz wiadomość z listy.</p>")));
    EXPECT_FALSE(form.PrintButton()->isEnabled());
    EXPECT_FALSE(form.UnreadButton()->isEnabled());
}

// Checks that the shown message follows the filter: it is kept while listed and replaced by the
// newest listed one when it drops out.
TEST_F(MessagesWindow, FiltersByUnreadAndByDates)
{
    StoreSample();
    TfrmAppMessages form(nullptr, Settings(), 1);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.Current().Id, 1) << "the window opens on the message asked for";
    QTest::mouseClick(form.UnreadOnlyCheck(), Qt::LeftButton);
    EXPECT_TRUE(form.UnreadOnlyCheck()->isChecked());
    // Message 1 was read by opening it; the others are left.
    EXPECT_EQ(ShownTitles(form.View()),
              QStringList({QStringLiteral("Nowy limit"), QString::fromUtf8("Żółć i kopia")}));
    EXPECT_EQ(form.Current().Id, 2) << "the shown message is gone, so the newest listed opens";

    QTest::mouseClick(form.UnreadOnlyCheck(), Qt::LeftButton);
    // Both ends of the range count as whole days: message 3, from 2 May at 10:00, is still listed
    // although the range ends on 2 May. Message 2, from 3 May, falls out.
    form.Dates()->SetRange(TAppDateRange::Make(QDate(2024, 5, 1), QDate(2024, 5, 2)));
    EXPECT_EQ(ShownTitles(form.View()),
              QStringList({QString::fromUtf8("Żółć i kopia"), QStringLiteral("Kopia bazy")}));
    EXPECT_EQ(form.Filter().DateTo, QDate(2024, 5, 2));
}

// Opened by the ribbon's "Wiadomości" as the user does: the empty window says why nothing
// arrives, the missing server before the missing token, and with a server how the token is set.
TEST_F(MessagesWindow, OpenedByItsCommandSaysWhyNothingIsDownloaded)
{
    TAppRibbon ribbon;
    TAppRibbonGroup *help =
        ribbon.AddTab(QStringLiteral("Pomoc"))->AddGroup(QStringLiteral("Pomoc"));
    TAppMessagesNotifier *notifier = TAppMessagesNotifier::Attach(&ribbon, help);
    ribbon.show();
    struct Case
    {
        const char *Name;
        bool Server;
        QString Token;
        QString Reason;
    };
    // A token of one space counts as none, which the third case relies on. The second case has a
    // token and still gets the server text, since a token is of no use without a server.
    const Case cases[] = {
        {"no server, no token", false, QString(), TAppMessageUpdater::NoServerText()},
        {"no server, a token", false, QStringLiteral("token"), TAppMessageUpdater::NoServerText()},
        {"a server, no token", true, QStringLiteral(" "), TAppMessageUpdater::NoTokenText()},
    };
    // The server is started or dropped before Settings is called, because Settings looks at
    // FServer to decide whether there is one.
    for (const Case &c : cases) {
        if (c.Server)
            ASSERT_TRUE(StartServer()) << FServer->Error().toStdString();
        else
            FServer.reset();
        QString page;
        QString status;
        bool error = false;
        // Stands in for the modal run of the window. The results are copied out to locals because
        // the form is not available once the hook has returned.
        TfrmAppMessages::Exec = [&](TfrmAppMessages &AForm) {
            AForm.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&AForm));
            EXPECT_EQ(AForm.View()->EmptyText(), QStringLiteral("<Brak wiadomości>"));
            page = AForm.Html();
            QTest::mouseClick(AForm.DownloadButton(), Qt::LeftButton);
            status = AForm.StatusText();
            error = AForm.StatusIsError();
            return int(mrCancel);
        };
        // Start hands the settings to the notifier; without it a click on the ribbon button would
        // open nothing.
        notifier->Start(Settings(c.Token));
        QTest::mouseClick(help->ButtonOf(notifier->Button()), Qt::LeftButton);
        // The page is HTML, so the expected reason is escaped the same way before it is looked
        // for.
        EXPECT_THAT(page, Includes(HtmlEscape(QStringLiteral("Nie ma jeszcze żadnych wiadomości. ")
                                              + c.Reason)))
            << c.Name;
        // The empty page must not promise regular downloads while they cannot take place.
        EXPECT_THAT(page, testing::Not(Includes(QStringLiteral("co kilka godzin")))) << c.Name;
        EXPECT_EQ(status, c.Reason + QStringLiteral(" Wiadomości już pobrane można nadal czytać."))
            << c.Name;
        EXPECT_TRUE(error) << c.Name;
        // A running server that has seen no request proves that the click on the download button
        // stopped at the missing token.
        if (FServer) {
            EXPECT_TRUE(FServer->Server().Requests().isEmpty()) << c.Name;
        }
    }
    EXPECT_THAT(TAppMessageUpdater::NoTokenText(),
                Includes(QStringLiteral("„Administracja” - „Ustawienia”, zakładka „Serwer QVR”")));
}

// Links are handed to OnOpenLink and the browser stays on the message. The page lies in a file in
// the private cache for as long as the form lives.
TEST_F(MessagesWindow, LinksOpenOutsideAndThePageFileIsPrivate)
{
    StoreSample();
    auto form = std::make_unique<TfrmAppMessages>(nullptr, Settings(), 2);
    QList<QUrl> opened;
    form->OnOpenLink = [&](const QUrl &AUrl) { opened << AUrl; };
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTextBrowser *browser = form->Browser();
    ASSERT_NE(browser, nullptr);

    // Finds the text in the laid-out page and clicks where it is drawn, so the test goes through
    // the browser's own hit test. The ASSERT ends only this lambda, not the test; the comparison
    // of opened links below then fails as well.
    const auto clickText = [&](const QString &AText) {
        const QTextCursor found = browser->document()->find(AText);
        ASSERT_FALSE(found.isNull()) << AText.toStdString();
        QTextCursor inside(browser->document());
        // One character past the start puts the point inside the link and not on its edge.
        inside.setPosition(found.selectionStart() + 1);
        const QPoint point = browser->cursorRect(inside).center();
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    };
    clickText(QStringLiteral("https://example.com/limit"));
    clickText(QStringLiteral("pomoc"));
    // The full stop after "limit" is not taken into the address. From the mail link only the
    // recipient is left: the attach and cc parameters and the fragment are dropped, so a message
    // cannot add a file or another recipient to the user's mail.
    EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral("https://example.com/limit")),
                                   QUrl(QStringLiteral("mailto:pomoc@example.com"))}));
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Limit")));

    const QString file = form->TempFile();
    const QFileInfo info(file);
    EXPECT_TRUE(info.isFile());
    EXPECT_EQ(info.absolutePath(),
              QDir(FCache.Path()).filePath(QStringLiteral("QVR Software/Wiadomosci")));
    EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("QVR-wiadomosc-{")));
    // The mask picks the read and execute rights of group and others, and none of them may be set
    // on the folder.
    EXPECT_EQ(QFileInfo(info.absolutePath()).permissions()
                  & (QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                     | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    QFile page(file);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // The file starts with the UTF-8 byte order mark, which tells a reader the encoding of the
    // Polish text.
    EXPECT_TRUE(page.readAll().startsWith("\xEF\xBB\xBF<!DOCTYPE html>"));
    page.close();
    // Destroying the form removes its page file. The path was copied into a local beforehand,
    // because TempFile cannot be asked afterwards.
    form.reset();
    EXPECT_FALSE(QFileInfo::exists(file));
}

// An important message opens by itself after the login, so what the server sends must not
// hold the window: 8 MiB of deep quotes, and lists nested thousands deep, show a bounded page.
TEST_F(MessagesWindow, AHostileMessageShowsABoundedPage)
{
    QString lists;
    // Line i is indented by 2 * i spaces, so each item is nested in the one before: 3000 levels,
    // the last behind 5998 spaces.
    for (int i = 0; i < 3000; ++i)
        lists += QString(i * 2, QLatin1Char(' ')) + QStringLiteral("- x\n");
    // One quote line has 19 characters (16 marks, a space, the x and the line break), so 8388608 /
    // 19 gives 441505 lines, just under 8 MiB.
    FRepository->Apply(
        {Message(1, QStringLiteral("Cytaty"), Day(1), true,
                 QStringLiteral(">>>>>>>>>>>>>>>> x\n").repeated(8 * 1024 * 1024 / 19)),
         Message(2, QStringLiteral("Listy"), Day(2), true, lists)},
        5);
    TfrmAppMessages form(nullptr, Settings(), 1);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_NE(form.Browser(), nullptr);
    // The limit is checked with room to spare, as the frame of the page and the closing tags come
    // on top of the content. The page also has to tell the reader that it was cut.
    EXPECT_LT(form.Html().size(), 2 * TMessageHtmlBuilder::MaxHtmlLength);
    EXPECT_TRUE(form.Browser()->toPlainText().contains(TMessageHtmlBuilder::TruncatedText()));

    // Message 2 is a day newer and stands above message 1, so Up opens it.
    QTest::keyClick(form.View()->Site(), Qt::Key_Up);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Current().Id == 2; }, Patience));
    EXPECT_EQ(form.Html().count(QStringLiteral("<ul>")), TMessageHtmlBuilder::MaxListDepth);
    // The HTML count alone does not show what the browser made of it, so the deepest indent in the
    // laid-out document is measured too.
    int deepest = 0;
    for (QTextBlock block = form.Browser()->document()->begin(); block.isValid();
         block = block.next())
        if (block.textList())
            deepest = std::max(deepest, block.textList()->format().indent());
    EXPECT_LE(deepest, TMessageHtmlBuilder::MaxListDepth);
}

// The file for the browser carries the scaled sizes, while Html() keeps the unscaled ones: at 150
// percent 10pt becomes 15pt, and margins of 14 and 20 pixels become 21 and 30.
TEST_F(MessagesWindow, ThePageGrowsWithTheWindowScale)
{
    StoreSample();
    // The inner block makes sure the form is gone before the scale goes back to 100. If an ASSERT
    // leaves the test early, the next SetUp sets the scale again.
    TAppScale::SetScale(150, false);
    {
        TfrmAppMessages form(nullptr, Settings(), 2);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QFile page(form.TempFile());
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        const QByteArray shown = page.readAll();
        EXPECT_TRUE(shown.contains("body{font-family:\"Segoe UI\",Arial,sans-serif;font-size:15pt;"
                                   "color:#202020;background:#ffffff;margin:21px 30px;"))
            << shown.left(400).toStdString();
        EXPECT_TRUE(form.Html().contains(QStringLiteral("font-size:10pt;")));
    }
    TAppScale::SetScale(100, false);
}

TEST_F(MessagesWindow, PrintsThroughTheProgramsPrintDialog)
{
    StoreSample();
    TfrmAppMessages form(nullptr, Settings(), 2);
    const QString pdf = FCache.FilePath(QStringLiteral("wiadomosc.pdf"));
    int dialogs = 0;
    // Answers the print dialog in the user's place: the printer is pointed at a PDF file and true
    // means accepted, so the real printing code runs without a printer.
    form.PrintHooks.RunPrintDialog = [&](QPrintDialog &ADialog) {
        ++dialogs;
        ADialog.printer()->setOutputFormat(QPrinter::PdfFormat);
        ADialog.printer()->setOutputFileName(pdf);
        return true;
    };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.PrintButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs, 1);
    QProcess text;
    // Needs the pdftotext tool on the path; "-" makes it write the text to standard output. If it
    // cannot start, the wait below fails.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(Patience));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("Nowy limit"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("https://example.com/limit")));

    // A cancelled print dialog prints nothing.
    QFile::remove(pdf);
    form.PrintHooks.RunPrintDialog = [&](QPrintDialog &) { return false; };
    QTest::mouseClick(form.PrintButton(), Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

// The server is up here, so the blank token is the only thing that can stop the download. The
// click reports the reason at once, without a background run.
TEST_F(MessagesWindow, WithoutATokenTheStoredMessagesStayReadableAndNothingIsSent)
{
    StoreSample();
    ASSERT_TRUE(StartServer()) << FServer->Error().toStdString();
    TfrmAppMessages form(nullptr, Settings(QStringLiteral(" ")), 0);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.DownloadButton(), Qt::LeftButton);
    EXPECT_FALSE(form.IsDownloading());
    EXPECT_TRUE(form.StatusIsError());
    EXPECT_EQ(form.StatusText(),
              TAppMessageUpdater::NoTokenText()
                  + QStringLiteral(" Wiadomości już pobrane można nadal czytać."));
    EXPECT_EQ(GridRowCount(form.View()), 3);
    EXPECT_TRUE(FServer->Server().Requests().isEmpty());
}

TEST_F(MessagesWindow, DownloadsInTheBackgroundAndReportsTheResult)
{
    StoreSample();
    ASSERT_TRUE(StartServer()) << FServer->Error().toStdString();
    // Answers a request from revision 5 with a page leading to 9: message 4 is new and message 1
    // is withdrawn. That gives the counts 1, 0, 1 and the list 4, 2, 3.
    FServer->AnswerMessages(
        5,
        MessagesPage(
            Product, 5, 9, false,
            {ServerMessage(4, QStringLiteral("Z serwera"), QStringLiteral("2024-05-20T08:00:00Z")),
             QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("withdrawn"), true}}}));
    TfrmAppMessages form(nullptr, Settings(QStringLiteral("token")), 0);
    int changes = 0;
    form.OnChanged = [&] { ++changes; };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Whatever was reported while the window opened is discarded, so the later check concerns the
    // download alone.
    changes = 0;
    QTest::mouseClick(form.DownloadButton(), Qt::LeftButton);
    // No event has been processed since the click, so this is the state while the work still runs:
    // the button is disabled and a second download cannot be started.
    EXPECT_TRUE(form.IsDownloading());
    EXPECT_FALSE(form.DownloadButton()->isEnabled());
    EXPECT_EQ(form.StatusText(), QStringLiteral("Pobieranie wiadomości z serwera QVR..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.IsDownloading(); }, Patience));
    EXPECT_EQ(form.StatusText(),
              QStringLiteral("Pobrano wiadomości: nowe 1, zmienione 0, wycofane 1."));
    EXPECT_FALSE(form.StatusIsError());
    EXPECT_TRUE(form.DownloadButton()->isEnabled());
    EXPECT_EQ(ShownTitles(form.View()),
              QStringList({QStringLiteral("Z serwera"), QStringLiteral("Nowy limit"),
                           QString::fromUtf8("Żółć i kopia")}));
    EXPECT_GE(changes, 1);
    EXPECT_EQ(FRepository->Revision(), 9);

    // Nothing new: the next download says so; a refused one gives its reason.
    FServer->AnswerMessages(9, MessagesPage(Product, 9, 9, false, {}));
    QTest::mouseClick(form.DownloadButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.IsDownloading(); }, Patience));
    EXPECT_EQ(form.StatusText(), QStringLiteral("Nie ma nowych wiadomości."));
    // The empty page left the revision at 9, so this is the second request from 9, and the ".2" in
    // the key refers to it.
    FServer->Server().SetAnswer(QStringLiteral("messages-9.2"), 403,
                                R"({"ok":false,"error":"Token wygasł."})");
    QTest::mouseClick(form.DownloadButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.IsDownloading(); }, Patience));
    EXPECT_EQ(form.StatusText(), QStringLiteral("Nie pobrano wiadomości: Token wygasł."));
    EXPECT_TRUE(form.StatusIsError());
}

// The server's refusal is not signed: whatever markup it carries reads as it stands in the
// status line and its tooltip, and loads nothing.
TEST_F(MessagesWindow, AServersRefusalThatLooksLikeMarkupReadsAsItStands)
{
    ASSERT_TRUE(StartServer()) << FServer->Error().toStdString();
    TfrmAppMessages form(nullptr, Settings(QStringLiteral("token")), 0);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // No messages were stored in this test, so the first request asks from revision 0.
    FServer->Server().SetAnswer(
        QStringLiteral("messages-0"), 403,
        R"({"ok":false,"error":"<img src=\"file:///etc/hostname\"> <b>Token</b> wygasł."})");
    QTest::mouseClick(form.DownloadButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.IsDownloading(); }, Patience));
    const QString expected = QStringLiteral(
        "Nie pobrano wiadomości: <img src=\"file:///etc/hostname\"> <b>Token</b> wygasł.");
    EXPECT_EQ(form.StatusText(), expected);
    // The text is checked three times: as the form holds it, as the label shows it and as the
    // tooltip shows it. A widget that guessed rich text would lose the tags in the last two.
    EXPECT_EQ(ShownLabelText(form.StatusLabel()), expected);
    EXPECT_EQ(ShownToolTip(form.StatusLabel()), expected);
}

TEST_F(MessagesWindow, ClosingWhileADownloadRunsDropsItsResult)
{
    StoreSample();
    ASSERT_TRUE(StartServer()) << FServer->Error().toStdString();
    // Sets a known time of the last check, equal to Day(1). If the dropped download had been
    // recorded, this value would change.
    FDb.Connection().Exec(
        QStringLiteral("UPDATE wiadomosc_stan SET sprawdzono = '2024-05-01 10:00:00.000'"));
    FServer->Server().SetHanging(QStringLiteral("messages-5"));
    auto form = std::make_unique<TfrmAppMessages>(nullptr, Settings(QStringLiteral("token")), 0);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(form->DownloadButton(), Qt::LeftButton);
    // Closing earlier could come before the request was sent; waiting for it makes sure the
    // download is really under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FServer->Server().Requests().isEmpty(); }, Patience));
    QTest::mouseClick(form->CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    form.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return TAppBackgroundWork::Running() == 0; }, Patience));
    // A finished worker may have left its result in the event queue. It is delivered now, so the
    // checks below would notice a result that was still applied.
    QCoreApplication::processEvents();
    EXPECT_EQ(FRepository->Revision(), 5);
    EXPECT_EQ(FRepository->LastCheck(), Day(1));
}

// A missing connection is reported in a dialog and in the log, and Execute returns false without
// reaching Exec.
TEST_F(MessagesWindow, ExecuteWithoutADatabaseSaysSoAndOpensNothing)
{
    const TTestDataDirectory data;
    // Takes the place of the message boxes and records them, so the test does not wait for someone
    // to close one.
    TDialogScript dialogs;
    TAppMessageSettings settings = Settings();
    settings.Connection = [] { return static_cast<TDbConnection *>(nullptr); };
    int shown = 0;
    TfrmAppMessages::Exec = [&](TfrmAppMessages &) {
        ++shown;
        return 0;
    };
    EXPECT_FALSE(TfrmAppMessages::Execute(settings, 0, {}));
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(dialogs.Shown.size(), 1);
    const QString message = QStringLiteral(
        "Wiadomości wymagają połączenia z bazą danych programu (SQL Server albo SQLite).");
    EXPECT_EQ(dialogs.Shown[0].Message, message);
    EXPECT_EQ(dialogs.Titles(), QStringList({QStringLiteral("Wiadomości")}));
    EXPECT_TRUE(data.LogText().contains(QStringLiteral("Nie otwarto wiadomości: ") + message));

    // Execute returns true although the hook returned 0: the result says whether the window was
    // opened, not how it was closed.
    EXPECT_TRUE(TfrmAppMessages::Execute(Settings(), 0, {}));
    EXPECT_EQ(shown, 1);
}

// Fixture for the button, the counter and the timers. Nothing here opens a real messages window;
// FWindows records the focus id of each opening and FCounts each reported number of unread
// messages.
class MessagesNotifier : public MessagesFeature
{
protected:
    void SetUp() override
    {
        MessagesFeature::SetUp();
        FRibbon = std::make_unique<TAppRibbon>();
        FHelp = FRibbon->AddTab(QStringLiteral("Pomoc"))->AddGroup(QStringLiteral("Pomoc"));
        FNotifier = TAppMessagesNotifier::Attach(FRibbon.get(), FHelp);
        // Acts as the window: it notes the id, checks that the settings belong to the current user
        // and, if FReadInWindow is set, marks that message read and reports it while still "open",
        // as the real window does.
        FNotifier->ExecuteWindow = [this](const TAppMessageSettings &ASettings, int AFocusId,
                                          std::function<void()> AOnChanged) {
            FWindows << AFocusId;
            EXPECT_EQ(ASettings.UserId, FUser);
            if (FReadInWindow != 0) {
                FRepository->SetRead(FReadInWindow, FUser, true);
                AOnChanged();
            }
            return true;
        };
        FNotifier->OnUnreadChanged = [this](int AUnread) { FCounts << AUnread; };
        FRibbon->show();
    }

    void TearDown() override
    {
        // The ribbon goes first, and the notifier with it, so that no timer can start new work
        // while the base class waits for the background to become idle.
        FRibbon.reset();
        MessagesFeature::TearDown();
    }

    // Takes the user from FUser at the time of the call, so a test that changes the user has to do
    // so before calling this.
    TAppMessageSettings UserSettings(const QString &AToken = QString())
    {
        TAppMessageSettings settings = Settings(AToken);
        settings.UserId = FUser;
        return settings;
    }

    std::unique_ptr<TAppRibbon> FRibbon;
    TAppRibbonGroup *FHelp = nullptr;
    // Not owned here. It must not be used once FRibbon has been reset.
    TAppMessagesNotifier *FNotifier = nullptr;
    QList<int> FWindows;
    QList<int> FCounts;
    int FUser = 7;
    // Id of the message the replaced window marks as read; 0 means that it reads nothing.
    int FReadInWindow = 0;
};

TEST_F(MessagesNotifier, AttachesItsButtonAndCountsTheUnread)
{
    try {
        // A missing group is refused with an exception, and the list of actions checked below
        // shows that no second button was left behind.
        TAppMessagesNotifier::Attach(FRibbon.get(), nullptr);
        ADD_FAILURE() << "a notifier without a group was made";
    } catch (const EArgumentError &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Wiadomości wymagają menedżera pasków i grupy wstążki."));
    }
    ASSERT_NE(FNotifier->Button(), nullptr);
    EXPECT_EQ(FHelp->Actions(), QList<QAction *>{FNotifier->Button()});
    EXPECT_EQ(FNotifier->Button()->text(), QStringLiteral("Wiadomości"));
    EXPECT_FALSE(FNotifier->CheckTimer()->isActive());
    EXPECT_EQ(FNotifier->CheckTimer()->interval(), 3600000);
    EXPECT_EQ(FNotifier->ImportantTimer()->interval(), 2000);

    // Before the first login the button opens nothing.
    QTest::mouseClick(FHelp->ButtonOf(FNotifier->Button()), Qt::LeftButton);
    EXPECT_TRUE(FWindows.isEmpty());

    StoreSample();
    FNotifier->Start(UserSettings());
    EXPECT_TRUE(FNotifier->CheckTimer()->isActive());
    EXPECT_EQ(FNotifier->Button()->text(), QStringLiteral("Wiadomości (3)"));
    // Reading in the window lowers the count at once, and again when it closes.
    FReadInWindow = 1;
    QTest::mouseClick(FHelp->ButtonOf(FNotifier->Button()), Qt::LeftButton);
    EXPECT_EQ(FWindows, QList<int>{0});
    EXPECT_EQ(FNotifier->Button()->text(), QStringLiteral("Wiadomości (2)"));
    // The last two reports are both 2: one from the callback while the window is open and one
    // after it has closed. The focus id 0 above means that the button asks for no particular
    // message.
    EXPECT_EQ(FCounts.mid(FCounts.size() - 2), QList<int>({2, 2}));

    FRepository->SetRead(2, FUser, true);
    FRepository->SetRead(3, FUser, true);
    FNotifier->RefreshUnread();
    // With nothing unread the caption drops the number altogether and does not show "(0)".
    EXPECT_EQ(FNotifier->ButtonCaption(), QStringLiteral("Wiadomości"));

    // The ribbon may free the button first; the notifier then only counts.
    delete FNotifier->Button();
    EXPECT_EQ(FNotifier->Button(), nullptr);
    FNotifier->RefreshUnread();
}

TEST_F(MessagesNotifier, WithoutATokenOrADatabaseNothingIsDownloaded)
{
    StoreSample();
    ASSERT_TRUE(StartServer()) << FServer->Error().toStdString();
    FNotifier->Start(UserSettings());
    // Passing true does not get round a missing token: no check starts, while the stored messages
    // are still counted.
    FNotifier->CheckInBackground(true);
    EXPECT_FALSE(FNotifier->IsChecking());
    EXPECT_EQ(FNotifier->Unread(), 3);

    // The reverse case: there is a token, but no database to count in or to store into. The
    // caption loses its number and no request is sent.
    TAppMessageSettings noDatabase = UserSettings(QStringLiteral("token"));
    noDatabase.Connection = [] { return static_cast<TDbConnection *>(nullptr); };
    FNotifier->Start(noDatabase);
    FNotifier->CheckInBackground(true);
    EXPECT_FALSE(FNotifier->IsChecking());
    EXPECT_EQ(FNotifier->ButtonCaption(), QStringLiteral("Wiadomości"));
    EXPECT_TRUE(FServer->Server().Requests().isEmpty());
}

TEST_F(MessagesNotifier, DownloadsWhenFourHoursHavePassed)
{
    StoreSample();
    ASSERT_TRUE(StartServer()) << FServer->Error().toStdString();
    FServer->AnswerMessages(
        5, MessagesPage(
               Product, 5, 6, false,
               {ServerMessage(4, QStringLiteral("Nowa"), QStringLiteral("2024-05-20T08:00:00Z"))}));
    // The clock lambda holds a reference, so changing now moves the program's time. Timers of Qt
    // still run on real time, which is why their intervals are shortened below.
    QDateTime now(QDate(2024, 6, 1), QTime(12, 0));
    TDateUtils::SetClockForTests([&now] { return now; });
    FDb.Connection().Exec(
        QStringLiteral("UPDATE wiadomosc_stan SET sprawdzono = '2024-06-01 09:00:00.000'"));

    // Checked 3 hours ago: nothing at start.
    FNotifier->Start(UserSettings(QStringLiteral("token")));
    EXPECT_FALSE(FNotifier->IsChecking());
    EXPECT_TRUE(FServer->Server().Requests().isEmpty());

    // An hour later the hourly timer finds the download due.
    now = now.addSecs(3600);
    FNotifier->CheckTimer()->setInterval(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FNotifier->IsChecking(); }, Patience));
    // The normal interval is put back at once, or the timer would keep firing every 10 ms during
    // the wait.
    FNotifier->CheckTimer()->setInterval(TAppMessagesNotifier::CheckIntervalMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FNotifier->IsChecking(); }, Patience));
    EXPECT_EQ(FNotifier->LastResult().Error, QString());
    EXPECT_EQ(FNotifier->LastResult().Applied.Added, 1);
    EXPECT_EQ(FNotifier->Unread(), 4);
    EXPECT_EQ(FServer->RequestsOf(QStringLiteral("messages")).size(), 1);

    // A failing server is asked at most once every 4 hours.
    FServer->Server().SetAnswer(QStringLiteral("messages-6"), 500, "awaria");
    now = now.addSecs(4 * 3600);
    FNotifier->CheckInBackground(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FNotifier->IsChecking(); }, Patience));
    EXPECT_EQ(FNotifier->LastResult().Error,
              QStringLiteral("Nieprawidłowa odpowiedź serwera QVR (kod HTTP 500)."));
    // The failed attempt was at 17:00 and it is now 20:00. Only three hours have passed, so no new
    // request goes out; the failure counts as an attempt, and the total stays at 2.
    now = now.addSecs(3 * 3600);
    FNotifier->CheckInBackground(false);
    EXPECT_FALSE(FNotifier->IsChecking());
    EXPECT_EQ(FServer->RequestsOf(QStringLiteral("messages")).size(), 2);
}

// Start picks the oldest unread important message not yet shown to this user, and a timer opens it
// once no modal window is in the way. The replaced window marks nothing as read here, so it is the
// list in Shown() that prevents a repeat.
TEST_F(MessagesNotifier, PopsUpTheOlderImportantMessageWhenNoModalWindowIsOpen)
{
    FRepository->Apply({Message(1, QStringLiteral("Zwykła"), Day(1)),
                        Message(2, QStringLiteral("Starsza ważna"), Day(2), true),
                        Message(3, QStringLiteral("Nowsza ważna"), Day(3), true)},
                       3);
    FNotifier->Start(UserSettings());
    EXPECT_EQ(FNotifier->PendingImportant(), 2);
    EXPECT_TRUE(FNotifier->ImportantTimer()->isActive());

    QDialog modal;
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    // While the dialog is open the call does nothing and leaves the timer running, so the message
    // is put off and not lost.
    EXPECT_FALSE(FNotifier->ShowImportantIfIdle());
    EXPECT_TRUE(FNotifier->ImportantTimer()->isActive());
    EXPECT_TRUE(FWindows.isEmpty());
    modal.close();

    FNotifier->ImportantTimer()->setInterval(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FWindows.isEmpty(); }, Patience));
    EXPECT_EQ(FWindows, QList<int>{2});
    EXPECT_FALSE(FNotifier->ImportantTimer()->isActive());
    EXPECT_EQ(FNotifier->Shown(), QList<int>{2});
    EXPECT_FALSE(FNotifier->ShowImportantIfIdle());

    // The newer one waits for the next login; neither pops up twice for the same user.
    FNotifier->Start(UserSettings());
    EXPECT_EQ(FNotifier->PendingImportant(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FWindows.size() == 2; }, Patience));
    EXPECT_EQ(FWindows, QList<int>({2, 3}));
    FNotifier->Start(UserSettings());
    EXPECT_EQ(FNotifier->PendingImportant(), 0);
    EXPECT_FALSE(FNotifier->ImportantTimer()->isActive());

    // Another user sees them again; one read in the window does not pop up.
    FUser = 8;
    FRepository->SetRead(2, 8, true);
    FNotifier->Start(UserSettings());
    EXPECT_TRUE(FNotifier->Shown().isEmpty());
    EXPECT_EQ(FNotifier->PendingImportant(), 3);
}

TEST_F(MessagesNotifier, ADownloadThatEndsAfterTheNotifierIsDropped)
{
    StoreSample();
    ASSERT_TRUE(StartServer()) << FServer->Error().toStdString();
    FServer->Server().SetHanging(QStringLiteral("messages-5"));
    // The last check lies far more than four hours back, so Start begins a download by itself.
    FDb.Connection().Exec(
        QStringLiteral("UPDATE wiadomosc_stan SET sprawdzono = '2024-05-01 10:00:00.000'"));
    FNotifier->Start(UserSettings(QStringLiteral("token")));
    ASSERT_TRUE(FNotifier->IsChecking());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FServer->Server().Requests().isEmpty(); }, Patience));
    // Destroys the notifier while its request is unanswered. The worker must end without touching
    // it, and revision 5 shows that nothing was stored.
    FRibbon.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return TAppBackgroundWork::Running() == 0; }, Patience));
    QCoreApplication::processEvents();
    EXPECT_EQ(FRepository->Revision(), 5);
}

} // namespace
