/*
 * Shows stored messages in a modal window and keeps a ribbon button with the number of unread
 * ones. In the window LoadList fills the grid through the filters and ends in OpenMessage, which
 * builds the page, marks the message as read and passes the page to ShowHtml for the text browser.
 * The notifier checks the server on a timer, counts unread messages and opens the window for an
 * important one when no other modal window is active. Both download through TAppMessageUpdater
 * with a cancel flag that their destructors set, so a late result does not reach a destroyed
 * object.
 */
#include "uAppMessagesForm.h"

#include "uAppPrivateFolder.h"
#include "uAppRibbon.h"

#include <framework/uAppDateRange.h>
#include <framework/uAppDateText.h>
#include <framework/uAppDialog.h>
#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppGuard.h>
#include <framework/uAppPrinting.h>
#include <framework/uAppScale.h>
#include <framework/uDateUtils.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <platform/uPlatform.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int ClientWidth = 1120;
constexpr int ClientHeight = 660;
constexpr int SearchWidth = 260;
constexpr int SearchLength = 100;
constexpr int ListHeight = 420;
constexpr int ListWidth = 600;
constexpr int HostWidth = 560;
// Typing restarts this delay, so the list is read once after a pause and not at each letter.
constexpr int SearchDelayMs = 400;

// The values are the grid's column indexes, 0 to 5, so their order must match the calls that add
// the columns in the constructor.
enum TMessageColumn { mcId, mcDate, mcTitle, mcCategory, mcPriority, mcState };

const QString WindowTitle = QStringLiteral("Wiadomości");

// Errors of handlers that the window does not report itself go to the program's handler of
// unhandled exceptions, like any other error that reaches the event loop.
template <typename Body> void Unguarded(Body &&ABody)
{
    try {
        ABody();
    } catch (...) {
        // The exception is handed over here because Qt does not support exceptions that leave a
        // slot and travel through its signal dispatch.
        TAppGuard::HandleUnhandled(std::current_exception());
    }
}

// The page's sizes are those of 100 %; the window shows it at the window scale like every
// other text of the program, while the printout keeps the page's own sizes.
QString ScaledPage(const QString &AHtml, int APercent)
{
    // Only the text between the style tags is scaled, so "12 px" in the words of a message stays
    // as written. A page without a style block is returned unchanged.
    const qsizetype start = AHtml.indexOf(QStringLiteral("<style>"));
    const qsizetype end = AHtml.indexOf(QStringLiteral("</style>"));
    if (APercent == 100 || start < 0 || end < start)
        return AHtml;
    static const QRegularExpression size(QStringLiteral("(\\d+(?:\\.\\d+)?)(pt|px)"));
    const QString style = AHtml.mid(start, end - start);
    QString scaled;
    // Marks the end of the part already copied. Text between two sizes is taken over as it is, and
    // the rest after the last size is added behind the loop.
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = size.globalMatch(style);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        scaled += QStringView(style).mid(last, match.capturedStart() - last);
        // At 150 %, "10pt" becomes 10 * 150 / 100 = "15pt" and "10.5px" becomes "15.75px". The
        // format keeps four significant digits and the unit is put back unchanged.
        scaled += QString::number(match.captured(1).toDouble() * APercent / 100.0, 'g', 4)
                  + match.captured(2);
        last = match.capturedEnd();
    }
    scaled += QStringView(style).mid(last);
    return AHtml.left(start) + scaled + AHtml.mid(end);
}

QString ReadText(bool ARead)
{
    return ARead ? QStringLiteral("Przeczytana") : QStringLiteral("Nowa");
}

} // namespace

TfrmAppMessages::TfrmAppMessages(QWidget *AOwner, const TAppMessageSettings &ASettings,
                                 int AFocusId)
    : TAppCodeForm(AOwner, WindowTitle, QStringLiteral("Poradniki i komunikaty QVR Software"))
    , FSettings(ASettings)
{
    setObjectName(QStringLiteral("frmAppMessages"));
    // Checked before any control is built: the repository needs an open connection of a supported
    // kind. Execute catches the exception and shows its text.
    TDbConnection *connection = FSettings.Database();
    if (!connection)
        throw EAppMessageError(QStringLiteral(
            "Wiadomości wymagają połączenia z bazą danych programu (SQL Server albo SQLite)."));
    FRepository = std::make_unique<TAppMessageRepository>(connection, FSettings.Product);
    // The tables must exist before LoadList at the end of the constructor reads them.
    FRepository->CreateSchema();
    FCancel = TAppMessageUpdater::NewCancel();
    resize(ClientWidth, ClientHeight);

    TAppLayoutGroup *filters = TAppDateRangeFilter::AddPanel(Body());
    FSearch = AddText(filters, QStringLiteral("Szukaj:"), SearchLength, SearchWidth);
    FSearch->setObjectName(QStringLiteral("edtSearch"));
    // Lets eventFilter see the Enter key before the search field does.
    FSearch->installEventFilter(this);
    FDates = new TAppDateRangeFilter(this, filters, QStringLiteral("Data:"), drpAll, {},
                                     TDateUtils::Today());
    FUnreadOnly = AddCheck(filters, QStringLiteral("Tylko nieprzeczytane"));
    FUnreadOnly->setObjectName(QStringLiteral("chkUnreadOnly"));

    TAppLayoutGroup *content = AddPanel(Body(), ldHorizontal);
    content->SetAlignVert(avClient);
    FView = AddGrid(content, ListHeight);
    FView->setObjectName(QStringLiteral("tvMessages"));
    FView->setMinimumWidth(ListWidth);
    FView->setMaximumWidth(ListWidth);
    TAppLayoutItem::Of(FView)->SetAlignHorz(ahLeft);
    TAppLayoutItem::Of(FView)->SetAlignVert(avClient);
    FView->SetEmptyText(QStringLiteral("<Brak wiadomości>"));
    GridAddColumn(FView, QStringLiteral("Id"), TAppGridValueType::Integer, 0, true);
    GridAddDateColumn(FView, QStringLiteral("Data"), 90);
    GridAddColumn(FView, QStringLiteral("Tytuł"), TAppGridValueType::String, 230, false);
    GridAddColumn(FView, QStringLiteral("Kategoria"), TAppGridValueType::String, 100, false);
    GridAddColumn(FView, QStringLiteral("Priorytet"), TAppGridValueType::String, 70, false);
    GridAddColumn(FView, QStringLiteral("Stan"), TAppGridValueType::String, 100, false);

    FHost = new QWidget;
    FHost->setObjectName(QStringLiteral("pnlBrowser"));
    FHost->setMinimumSize(HostWidth, ListHeight);
    auto *hostLayout = new QVBoxLayout(FHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    AddItem(content, FHost, QString(), ahClient);
    TAppLayoutItem::Of(FHost)->SetAlignVert(avClient);

    FDownloadButton =
        AddFooterButton(QStringLiteral("Pobierz teraz"), aiDownload, [this] { StartDownload(); });
    FDownloadButton->setObjectName(QStringLiteral("btnDownload"));
    FUnreadButton = AddFooterButton(QStringLiteral("Oznacz jako nieprzeczytaną"), aiMail,
                                    [this] { MarkUnread(); });
    FUnreadButton->setObjectName(QStringLiteral("btnUnread"));
    FPrintButton = AddFooterButton(QStringLiteral("Drukuj..."), aiPrint, [this] { Print(); });
    FPrintButton->setObjectName(QStringLiteral("btnPrint"));
    FCloseButton = AddFooterButton(QStringLiteral("Zamknij"), aiExit, nullptr, mrCancel);
    FCloseButton->setObjectName(QStringLiteral("btnClose"));

    // One shot per pause: each change of the text starts the interval anew, and Enter in
    // eventFilter stops it.
    FSearchTimer = new QTimer(this);
    FSearchTimer->setObjectName(QStringLiteral("tmrSearch"));
    FSearchTimer->setInterval(SearchDelayMs);
    FSearchTimer->setSingleShot(true);
    connect(FSearchTimer, &QTimer::timeout, this, [this] {
        FSearchTimer->stop();
        Unguarded([this] { LoadList(0); });
    });
    connect(FSearch, &QLineEdit::textChanged, this, [this] { FSearchTimer->start(); });
    FDates->OnChange = [this] { Unguarded([this] { LoadList(0); }); };
    connect(FUnreadOnly, &QCheckBox::toggled, this, [this] { Unguarded([this] { LoadList(0); }); });
    connect(FView, &TAppGridView::FocusedRecordChanged, this,
            [this] { Unguarded([this] { FocusedRowChanged(); }); });

    // Kept as a replaceable function, so LinkClicked does not depend on the desktop directly;
    // unset, links do nothing.
    OnOpenLink = [](const QUrl &AUrl) { QDesktopServices::openUrl(AUrl); };
    // Gives the browser a valid page to show should nothing replace it.
    FHtml = MessageHtmlPage(QString(), QString(), QString());
    // Comes last because it runs through OpenMessage to UpdateState, which uses the grid, the
    // filters and the footer buttons. The browser does not exist yet, so the page only waits in
    // FHtml.
    LoadList(AFocusId);
}

TfrmAppMessages::~TfrmAppMessages()
{
    // Cancelling ends a running request and makes the updater drop its result, whose handler holds
    // a pointer to this window.
    FCancel->Cancel();
    FRepository.reset();
    if (!FTempFile.isEmpty())
        QFile::remove(FTempFile);
}

QString TfrmAppMessages::NoMessagesText(const TAppMessageSettings &ASettings)
{
    // When downloading is impossible, the text gives the reason in place of advice to press a
    // button that could not help.
    const QString unavailable = ASettings.DownloadUnavailableText();
    if (!unavailable.isEmpty())
        return QStringLiteral("Nie ma jeszcze żadnych wiadomości. ") + unavailable;
    return QStringLiteral("Nie ma jeszcze żadnych wiadomości. Program pobiera je z serwera QVR "
                          "przy uruchomieniu i co kilka godzin; możesz też kliknąć „Pobierz "
                          "teraz”.");
}

bool TfrmAppMessages::Execute(const TAppMessageSettings &ASettings, int AFocusId,
                              std::function<void()> AOnChanged)
{
    // A window that cannot be opened is logged, shown as an error and reported by false; true
    // means that it was opened and has been closed again.
    std::unique_ptr<TfrmAppMessages> form;
    try {
        form = std::make_unique<TfrmAppMessages>(nullptr, ASettings, AFocusId);
    } catch (...) {
        const QString message = TAppGuard::ErrorText(std::current_exception());
        TLogger::Error(QStringLiteral("Nie otwarto wiadomości: ") + message);
        TAppDialog::Error(message, WindowTitle);
        return false;
    }
    // Set after construction, so a message marked as read by the constructor does not call it. The
    // notifier makes up for this by counting again once the window closes.
    form->OnChanged = std::move(AOnChanged);
    // When set, Exec runs the window in place of the modal loop.
    if (Exec)
        Exec(*form);
    else
        form->exec();
    return true;
}

QWidget *TfrmAppMessages::InitialFocusControl() const
{
    return FSearch;
}

void TfrmAppMessages::showEvent(QShowEvent *AEvent)
{
    // The browser is created at the first showing only; later showings find it and leave it alone.
    TAppCodeForm::showEvent(AEvent);
    if (!FBrowser)
        CreateBrowser();
}

bool TfrmAppMessages::eventFilter(QObject *AObject, QEvent *AEvent)
{
    if (AObject == FSearch && AEvent->type() == QEvent::KeyPress) {
        // Enter searches at once. The waiting timer is stopped so that the same text is not
        // searched twice, and returning true keeps the key from the field and from the dialog's
        // default button.
        const int key = static_cast<QKeyEvent *>(AEvent)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            FSearchTimer->stop();
            Unguarded([this] { LoadList(0); });
            return true;
        }
    }
    return TAppCodeForm::eventFilter(AObject, AEvent);
}

void TfrmAppMessages::CreateBrowser()
{
    FBrowser = new QTextBrowser(FHost);
    FBrowser->setObjectName(QStringLiteral("brwMessage"));
    // QTextBrowser would otherwise follow a link inside itself and replace the message; now it
    // only reports the click to LinkClicked.
    FBrowser->setOpenLinks(false);
    FBrowser->setFrameShape(QFrame::NoFrame);
    // The page is paper in both appearances: its own colours are dark on white, so the
    // browser's list bullets and its background must not follow the dark palette.
    QPalette paper = FBrowser->palette();
    paper.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
    paper.setColor(QPalette::Text, QColor(0x20, 0x20, 0x20));
    paper.setColor(QPalette::Link, QColor(0x1A, 0x5F, 0xA8));
    FBrowser->setPalette(paper);
    FHost->layout()->addWidget(FBrowser);
    connect(FBrowser, &QTextBrowser::anchorClicked, this,
            [this](const QUrl &AUrl) { Unguarded([this, &AUrl] { LinkClicked(AUrl); }); });
    // The page file stays in a folder of the user's own: under a guessable name in the
    // shared temporary folder another account could read it or put a file of its own there.
    try {
        // The name is stored only after the folder is ready. If either step fails, FTempFile stays
        // empty and ShowHtml passes the page to the browser from memory. The new GUID gives each
        // window a file of its own.
        const QString folder = TAppPrivateFolder::InUserCache(QStringLiteral("Wiadomosci"));
        TAppPrivateFolder::Ensure(folder);
        FTempFile = QDir(folder).filePath(QStringLiteral("QVR-wiadomosc-")
                                          + TPlatform::NewGuidText() + QStringLiteral(".html"));
    } catch (const EAppError &e) {
        TLogger::Warning(QStringLiteral("Nie przygotowano pliku wiadomości: ") + e.Message());
    }
    // Shows the page that OpenMessage left in FHtml while there was no browser.
    ShowHtml();
}

void TfrmAppMessages::ShowHtml()
{
    // Before the first showing there is nothing to draw on; FHtml keeps the page until
    // CreateBrowser calls this method again.
    if (!FBrowser)
        return;
    // Stays false unless the commit succeeds. QSaveFile replaces the target only on commit, so a
    // failed write leaves the previous file whole and the page is shown from memory.
    bool written = false;
    if (!FTempFile.isEmpty()) {
        QSaveFile file(FTempFile);
        if (file.open(QIODevice::WriteOnly)) {
            // The UTF-8 byte order mark tells the reader of the file its encoding, so Polish
            // letters do not depend on a default.
            file.write("\xEF\xBB\xBF");
            file.write(ScaledPage(FHtml, TAppScale::Current()).toUtf8());
            written = file.commit();
        }
    }
    if (!written) {
        FBrowser->setHtml(ScaledPage(FHtml, TAppScale::Current()));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(FTempFile);
    // The file name stays the same for the life of the window, and setSource does not read an
    // unchanged address again; without reload the previous message would remain on screen.
    if (FBrowser->source() == url)
        FBrowser->reload();
    else
        FBrowser->setSource(url);
}

void TfrmAppMessages::LinkClicked(const QUrl &AUrl)
{
    // Web and mail addresses open outside; the window shows nothing but its own page.
    if (!IsSafeLinkUrl(AUrl.toString()) || !OnOpenLink)
        return;
    // Addresses other than mail go out whole, query included.
    if (AUrl.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0) {
        OnOpenLink(AUrl);
        return;
    }
    // The mail program takes a query as orders (attach a file, fill the text, add
    // recipients): from the maker's server only the address goes to it.
    QUrl address;
    address.setScheme(QStringLiteral("mailto"));
    // From "mailto:name?subject=x" only "mailto:name" remains. The path is read decoded and set in
    // DecodedMode, and the two must agree: a percent sign that came from "%25" would otherwise be
    // taken for the start of another escape.
    address.setPath(AUrl.path(QUrl::FullyDecoded), QUrl::DecodedMode);
    OnOpenLink(address);
}

TAppMessageFilter TfrmAppMessages::Filter() const
{
    TAppMessageFilter filter;
    // Trimming makes a field with nothing but spaces count as no query.
    filter.Query = FSearch->text().trimmed();
    const TAppDateRange range = FDates->Range();
    filter.DateFrom = range.DateFrom;
    filter.DateTo = range.DateTo;
    filter.UnreadOnly = FUnreadOnly->isChecked();
    return filter;
}

void TfrmAppMessages::LoadList(int AFocusId)
{
    // Zero means "stay where the user is". The number is taken now because OpenMessage clears
    // FCurrent.
    const int focus = AFocusId != 0 ? AFocusId : FCurrent.Id;
    ++FListLoads;
    try {
        FMessages = FRepository->List(Filter(), FSettings.UserId);
    } catch (...) {
        // After a failed read the method goes on with an empty list, so the grid does not keep
        // rows that FMessages no longer has.
        FMessages.clear();
        SetStatus(QStringLiteral("Nie odczytano wiadomości: ")
                      + TAppGuard::ErrorText(std::current_exception()),
                  true);
    }
    // Filling the grid moves its focus. Without this flag FocusedRowChanged would open the rows it
    // passes and mark those messages as read.
    FLoading = true;
    FView->BeginUpdate();
    GridSetRowCount(FView, static_cast<int>(FMessages.size()));
    for (int row = 0; row < FMessages.size(); ++row) {
        const TAppMessage &message = FMessages[row];
        GridSetValue(FView, row, mcId, message.Id);
        GridSetDate(FView, row, mcDate, message.PublishedAt.date());
        GridSetValue(FView, row, mcTitle, message.Title);
        GridSetValue(FView, row, mcCategory, message.Category);
        GridSetValue(FView, row, mcPriority,
                     message.Important ? QStringLiteral("Ważna") : QString());
        GridSetValue(FView, row, mcState, ReadText(message.Read));
    }
    FView->EndUpdate();
    // With 7, 5 and 3 in the list and 5 open, 5 stays; if the filter leaves only 7 and 3, the
    // first one, 7, is opened; an empty list leaves 0.
    int shown = 0;
    if (IndexOfMessage(FMessages, focus) >= 0)
        shown = focus;
    else if (!FMessages.isEmpty())
        shown = FMessages.first().Id;
    if (shown != 0)
        GridLocateId(FView, shown, mcId);
    FLoading = false;
    // Called even for the message that was already open, since a download may have changed or
    // withdrawn it. The flag is down by now because the choice of message is settled.
    OpenMessage(shown);
}

void TfrmAppMessages::FocusedRowChanged()
{
    if (FLoading)
        return;
    const int id = static_cast<int>(GridFocusedId(FView, mcId));
    // Focus that returns to the open message is ignored; opening it again would undo MarkUnread by
    // marking it as read.
    if (id != 0 && id != FCurrent.Id)
        OpenMessage(id);
}

void TfrmAppMessages::SetRowRead(int AIndex, bool ARead)
{
    // A message can be open without being in the filtered list, and then its index is negative.
    // Otherwise one index serves both FMessages and the grid, which LoadList fills in the same
    // order.
    if (AIndex < 0)
        return;
    FMessages[AIndex].Read = ARead;
    GridSetValue(FView, AIndex, mcState, ReadText(ARead));
}

void TfrmAppMessages::OpenMessage(int AId)
{
    FCurrent = TAppMessage();
    // The message is read anew from the repository, so one that has been removed since the list
    // was loaded ends in the branch below.
    if (AId != 0 && FRepository->Find(AId, FSettings.UserId, FCurrent)) {
        QString meta = TAppDateText::FormatDate(FCurrent.PublishedAt) + QStringLiteral("  ·  ")
                       + FCurrent.Category;
        if (FCurrent.Important)
            meta += QStringLiteral("  ·  Ważna");
        FHtml = MessageHtmlPage(FCurrent.Title, meta, FCurrent.Content);
        // Only the first opening writes anything. If that fails, the message is still shown and
        // stays unread, because FCurrent and the row change only after SetRead succeeds.
        if (!FCurrent.Read) {
            try {
                FRepository->SetRead(FCurrent.Id, FSettings.UserId, true);
                FCurrent.Read = true;
                SetRowRead(IndexOfMessage(FMessages, FCurrent.Id), true);
                if (OnChanged)
                    OnChanged();
            } catch (...) {
                TLogger::Warning(QStringLiteral("Nie zapisano przeczytania wiadomości: ")
                                 + TAppGuard::ErrorText(std::current_exception()));
            }
        }
    } else {
        // Clears whatever Find may have filled in; an Id of 0 is what disables the buttons for
        // marking and printing.
        FCurrent = TAppMessage();
        // The count ignores the filters: a filter that hides everything asks the user to choose a
        // message, while an empty repository explains how messages arrive.
        FHtml = FRepository->Count() != 0
                    ? MessageHtmlPage(QString(), QString(),
                                      QStringLiteral("Wybierz wiadomość z listy."))
                    : MessageHtmlPage(QString(), QString(), NoMessagesText(FSettings));
    }
    ShowHtml();
    UpdateState();
}

void TfrmAppMessages::MarkUnread()
{
    if (FCurrent.Id == 0)
        return;
    // The repository is written first, so if it raises, the window still shows the old state. The
    // message stays open and unread until it is opened again.
    FRepository->SetRead(FCurrent.Id, FSettings.UserId, false);
    FCurrent.Read = false;
    SetRowRead(IndexOfMessage(FMessages, FCurrent.Id), false);
    if (OnChanged)
        OnChanged();
    UpdateState();
}

void TfrmAppMessages::UpdateState()
{
    SetControlEnabled(FUnreadButton, FCurrent.Id != 0 && FCurrent.Read);
    SetControlEnabled(FPrintButton, FCurrent.Id != 0);
    SetControlEnabled(FDownloadButton, !FDownloading);
    // While a download runs the status line keeps its progress text; the counts return with the
    // first call after it ends.
    if (FDownloading)
        return;
    // Failing to count is only logged, so it does not disturb the message that is being read.
    try {
        const QDateTime checked = FRepository->LastCheck();
        SetStatus(Format(QStringLiteral("Wiadomości: %d, nieprzeczytane: %d. Ostatnie pobieranie "
                                        "z serwera QVR: %s."),
                         {FRepository->Count(), FRepository->UnreadCount(FSettings.UserId),
                          checked.isValid() ? TAppDateText::FormatDateTime(checked)
                                            : QStringLiteral("jeszcze nie pobierano")}));
    } catch (...) {
        TLogger::Warning(QStringLiteral("Wiadomości z serwera QVR - liczba wiadomości: ")
                         + TAppGuard::ErrorText(std::current_exception()));
    }
}

void TfrmAppMessages::StartDownload()
{
    if (FDownloading)
        return;
    const QString unavailable = FSettings.DownloadUnavailableText();
    if (!unavailable.isEmpty()) {
        SetStatus(unavailable + QStringLiteral(" Wiadomości już pobrane można nadal czytać."),
                  true);
        return;
    }
    // Set before UpdateState, which reads it to disable the button and to leave the status text
    // alone.
    FDownloading = true;
    SetStatus(QStringLiteral("Pobieranie wiadomości z serwera QVR..."));
    UpdateState();
    // The repository is asked for its product and revision here on the main thread, because the
    // worker must not touch the database.
    TAppMessageUpdater::StartDownload(
        this, FSettings.MessageServer(), FSettings.PublicKey, FRepository->Product(),
        FSettings.Token(), FRepository->Revision(), FCancel,
        [this](const TAppMessageDownload &ADownload) {
            Unguarded([this, &ADownload] { DownloadDone(ADownload); });
        });
}

void TfrmAppMessages::DownloadDone(const TAppMessageDownload &ADownload)
{
    // Cleared first: while it is set, UpdateState keeps the button disabled and does not refresh
    // the counts.
    FDownloading = false;
    const TAppMessageUpdateResult result =
        TAppMessageUpdater::ApplyDownload(*FRepository, ADownload);
    if (!result.Error.isEmpty()) {
        TLogger::Warning(result.Summary());
        // UpdateState writes the counts to the status line, so the error has to be set after it to
        // remain visible.
        UpdateState();
        SetStatus(QStringLiteral("Nie pobrano wiadomości: ") + result.Error, true);
        return;
    }
    if (result.Applied.Changed())
        TLogger::Info(result.Summary());
    // Runs even when nothing was applied, because another window or computer may have stored newer
    // messages meanwhile. It writes the status line too, so the result text follows it.
    LoadList(0);
    if (OnChanged)
        OnChanged();
    if (result.Applied.Changed())
        SetStatus(Format(QStringLiteral("Pobrano wiadomości: nowe %d, zmienione %d, wycofane %d."),
                         {result.Applied.Added, result.Applied.Updated, result.Applied.Removed}));
    else
        SetStatus(QStringLiteral("Nie ma nowych wiadomości."));
}

void TfrmAppMessages::Print()
{
    // The browser exists only after the first showing, and its empty document is the sign that
    // there is no page to print yet.
    if (!FBrowser || FBrowser->document()->isEmpty()) {
        SetStatus(QStringLiteral("Wiadomość jeszcze się wczytuje - spróbuj za chwilę."), true);
        return;
    }
    // Prints FHtml itself and not the browser's document, which holds sizes changed for the
    // screen. Without an open message the window's title names the printout.
    TAppPrinting::Functions().PrintHtml(FCurrent.Title.isEmpty() ? WindowTitle : FCurrent.Title,
                                        FHtml, this, PrintHooks.RunPrintDialog);
}

TAppMessagesNotifier::TAppMessagesNotifier(TAppRibbon *ABarManager)
    : QObject(ABarManager)
{
    setObjectName(QStringLiteral("AppMessagesNotifier"));
}

TAppMessagesNotifier *TAppMessagesNotifier::Attach(TAppRibbon *ABarManager, TAppRibbonGroup *ABar)
{
    if (!ABarManager || !ABar)
        throw EArgumentError(
            QStringLiteral("Wiadomości wymagają menedżera pasków i grupy wstążki."));
    // The ribbon manager becomes the parent and deletes the notifier, so the returned pointer must
    // not be deleted by the caller.
    auto *notifier = new TAppMessagesNotifier(ABarManager);
    // The button's handler may outlive the notifier, so it tests a guarded pointer at each click.
    QPointer<TAppMessagesNotifier> guard(notifier);
    notifier->FButton = ABarManager->AddButton(
        ABar, notifier->ButtonCaption(),
        QStringLiteral("Poradniki i komunikaty QVR Software pobierane z serwera producenta - "
                       "możesz je przeglądać i przeszukiwać."),
        aiMail, [guard] {
            if (guard)
                Unguarded([&guard] { guard->ShowWindow(0); });
        });
    notifier->FButton->setObjectName(QStringLiteral("btnMessages"));
    notifier->FCancel = TAppMessageUpdater::NewCancel();
    // Both timers are only prepared here: Start begins the checks and QueueImportant the pop-ups.
    // The notifier is the context of the connections, so they end with it and the plain pointer in
    // the handlers stays valid.
    notifier->FCheckTimer = new QTimer(notifier);
    notifier->FCheckTimer->setObjectName(QStringLiteral("tmrMessagesCheck"));
    notifier->FCheckTimer->setInterval(CheckIntervalMs);
    connect(notifier->FCheckTimer, &QTimer::timeout, notifier,
            [notifier] { Unguarded([notifier] { notifier->CheckInBackground(false); }); });
    notifier->FImportantTimer = new QTimer(notifier);
    notifier->FImportantTimer->setObjectName(QStringLiteral("tmrMessagesImportant"));
    notifier->FImportantTimer->setInterval(ImportantIntervalMs);
    connect(notifier->FImportantTimer, &QTimer::timeout, notifier,
            [notifier] { Unguarded([notifier] { notifier->ShowImportantIfIdle(); }); });
    // A replaceable function, through which ShowWindow opens the window.
    notifier->ExecuteWindow = &TfrmAppMessages::Execute;
    return notifier;
}

TAppMessagesNotifier::~TAppMessagesNotifier()
{
    // Ends a running request and drops its result, whose handler points to this object.
    if (FCancel)
        FCancel->Cancel();
}

QString TAppMessagesNotifier::ButtonCaption() const
{
    QString caption = QStringLiteral("Wiadomości");
    // Three unread messages give "Wiadomości (3)"; with none the caption has no number.
    if (FUnread >= 1)
        caption += Format(QStringLiteral(" (%d)"), {FUnread});
    return caption;
}

void TAppMessagesNotifier::UpdateCaption()
{
    if (FButton)
        FButton->setText(ButtonCaption());
}

std::unique_ptr<TAppMessageRepository> TAppMessagesNotifier::OpenRepository()
{
    // A repository is opened for each use and not kept, because the connection can close or change
    // between two timer ticks. Callers have to expect null when there is no usable database.
    TDbConnection *connection = FSettings.Database();
    if (!connection)
        return nullptr;
    auto repository = std::make_unique<TAppMessageRepository>(connection, FSettings.Product);
    // The flag is raised only after CreateSchema succeeds, so a failure is tried again at the next
    // use.
    if (!FSchemaReady) {
        repository->CreateSchema();
        FSchemaReady = true;
    }
    return repository;
}

void TAppMessagesNotifier::Start(const TAppMessageSettings &ASettings)
{
    // Compared before FSettings is replaced. Another user gets the pop-ups from the beginning,
    // while a restart for the same user does not repeat those already shown.
    if (FStarted && ASettings.UserId != FSettings.UserId)
        FShown.clear();
    FSettings = ASettings;
    FStarted = true;
    // The new settings may lead to another database, so its tables have to be checked again.
    FSchemaReady = false;
    // Runs even when downloading is impossible at the moment: each tick asks again, so a token
    // entered later takes effect without another Start.
    FCheckTimer->start();
    try {
        // Important messages stored earlier are queued before any download, so they appear without
        // a server as well.
        if (const std::unique_ptr<TAppMessageRepository> repository = OpenRepository())
            QueueImportant(*repository);
    } catch (...) {
        TLogger::Error(QStringLiteral("Wiadomości z serwera QVR: ")
                       + TAppGuard::ErrorText(std::current_exception()));
    }
    const QString unavailable = FSettings.DownloadUnavailableText();
    if (!unavailable.isEmpty())
        TLogger::Info(QStringLiteral("Wiadomości z serwera QVR nie są pobierane: ") + unavailable);
    RefreshUnread();
    CheckInBackground(false);
}

void TAppMessagesNotifier::RefreshUnread()
{
    // Zero comes first, so with no database or a failed count the button shows no number instead
    // of an outdated one.
    FUnread = 0;
    try {
        if (const std::unique_ptr<TAppMessageRepository> repository = OpenRepository())
            FUnread = repository->UnreadCount(FSettings.UserId);
    } catch (...) {
        TLogger::Warning(QStringLiteral("Wiadomości z serwera QVR - liczba nieprzeczytanych: ")
                         + TAppGuard::ErrorText(std::current_exception()));
    }
    UpdateCaption();
    if (OnUnreadChanged)
        OnUnreadChanged(FUnread);
}

void TAppMessagesNotifier::CheckInBackground(bool AForce)
{
    // AForce skips the waiting time below but not these conditions: a second download at the same
    // time is refused even then.
    if (!FStarted || FChecking || !FSettings.DownloadUnavailableText().isEmpty())
        return;
    qint64 revision = 0;
    try {
        const std::unique_ptr<TAppMessageRepository> repository = OpenRepository();
        if (!repository)
            return;
        // The later of the stored check and this object's own last attempt counts. A failed
        // download is not stored as a check, so without FLastAttempt each tick would try again: a
        // check at 8:00 and a failed attempt at 12:00 make the wait run from 12:00.
        QDateTime last = repository->LastCheck();
        if (FLastAttempt.isValid() && (!last.isValid() || FLastAttempt > last))
            last = FLastAttempt;
        const bool due = AForce || !last.isValid() || last.secsTo(TDateUtils::Now()) >= DueSeconds;
        revision = repository->Revision();
        if (!due)
            return;
    } catch (...) {
        TLogger::Warning(QStringLiteral("Wiadomości z serwera QVR: ")
                         + TAppGuard::ErrorText(std::current_exception()));
        return;
    }
    // Noted before the request starts, so the attempt counts whatever its result.
    FLastAttempt = TDateUtils::Now();
    FChecking = true;
    TAppMessageUpdater::StartDownload(
        this, FSettings.MessageServer(), FSettings.PublicKey, FSettings.Product, FSettings.Token(),
        revision, FCancel, [this](const TAppMessageDownload &ADownload) {
            Unguarded([this, &ADownload] { DownloadDone(ADownload); });
        });
}

void TAppMessagesNotifier::DownloadDone(const TAppMessageDownload &ADownload)
{
    // Cleared before anything can fail, otherwise no later check would start.
    FChecking = false;
    FLastResult = TAppMessageUpdateResult();
    try {
        // The repository is opened anew because the connection may have closed while the download
        // ran. Without one the messages are dropped and FLastResult stays empty.
        if (const std::unique_ptr<TAppMessageRepository> repository = OpenRepository()) {
            FLastResult = TAppMessageUpdater::ApplyDownload(*repository, ADownload);
            if (FLastResult.Error.isEmpty())
                QueueImportant(*repository);
        }
    } catch (...) {
        FLastResult.Error = TAppGuard::ErrorText(std::current_exception());
    }
    if (!FLastResult.Error.isEmpty())
        TLogger::Warning(FLastResult.Summary());
    else if (FLastResult.Applied.Changed())
        TLogger::Info(FLastResult.Summary());
    // Done after a failure too, since the count may have changed by other means in the meantime.
    RefreshUnread();
}

void TAppMessagesNotifier::QueueImportant(TAppMessageRepository &ARepository)
{
    // Only one message waits at a time: with 9 and 7 important and unread and 9 already shown, 7
    // is queued. The next one is chosen when this method runs again.
    FPendingImportant = 0;
    const TAppMessages important = ARepository.UnreadImportant(FSettings.UserId);
    for (const TAppMessage &message : important) {
        if (!FShown.contains(message.Id)) {
            FPendingImportant = message.Id;
            break;
        }
    }
    // The timer runs only while something waits to be shown.
    if (FPendingImportant != 0)
        FImportantTimer->start();
    else
        FImportantTimer->stop();
}

bool TAppMessagesNotifier::ShowImportantIfIdle()
{
    // While another modal window is open the method leaves the message queued and the timer
    // running, so each tick tries again until it can be shown.
    if (FPendingImportant == 0) {
        FImportantTimer->stop();
        return false;
    }
    // The pop-up is modal itself: over another modal window it would stack dialogs.
    if (QApplication::activeModalWidget())
        return false;
    // The queue, the timer and the list of shown messages are settled before ShowWindow, which
    // holds a modal event loop. Timers go on firing inside it and could otherwise open the same
    // message again.
    const int id = FPendingImportant;
    FPendingImportant = 0;
    FImportantTimer->stop();
    FShown.append(id);
    ShowWindow(id);
    return true;
}

void TAppMessagesNotifier::ShowWindow(int AFocusId)
{
    if (!FStarted || !ExecuteWindow)
        return;
    // The notifier can be destroyed while the window's event loop runs, so both the callback and
    // the code after the call test the guard before touching it.
    QPointer<TAppMessagesNotifier> guard(this);
    ExecuteWindow(FSettings, AFocusId, [guard] {
        if (guard)
            guard->RefreshUnread();
    });
    // Counts again after closing, which includes the message that the window's constructor marked
    // as read before its callback was set.
    if (guard)
        RefreshUnread();
}
