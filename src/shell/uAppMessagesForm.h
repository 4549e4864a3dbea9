#pragma once

#include "uAppMessageRepository.h"
#include "uAppMessageUpdater.h"

#include <framework/uAppBackgroundWork.h>
#include <framework/uAppCodeForm.h>
#include <register/uPrintReport.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class QTimer;
class TAppDateRangeFilter;
class TAppGridView;
class TAppRibbon;
class TAppRibbonGroup;

// The messages of the maker's server: a list with search, date range and unread filter, the
// chosen message as a page, read marks, printing and a download on demand. Modal; its
// downloads end with it.
class TfrmAppMessages : public TAppCodeForm
{
    Q_OBJECT

public:
    // Raises EAppMessageError without a usable database connection.
    TfrmAppMessages(QWidget *AOwner, const TAppMessageSettings &ASettings, int AFocusId);
    ~TfrmAppMessages() override;

    // Shows the window modally; false (after an error dialog) when it cannot be made.
    static bool Execute(const TAppMessageSettings &ASettings, int AFocusId,
                        std::function<void()> AOnChanged);
    // Runs the modal window; tests replace it so that nothing waits in exec().
    static inline std::function<int(TfrmAppMessages &AForm)> Exec;

    void LoadList(int AFocusId);
    void OpenMessage(int AId);
    void MarkUnread();
    void StartDownload();
    TAppMessageFilter Filter() const;
    void ShowHtml();
    void UpdateState();
    void Print();
    QWidget *InitialFocusControl() const override;

    // Called after every read mark changed here and every applied download.
    std::function<void()> OnChanged;
    // Opens a web or mail address outside the window; by default the desktop's browser or
    // mail program.
    std::function<void(const QUrl &AUrl)> OnOpenLink;
    // The program's print dialog; tests replace it.
    TPrintReportHooks PrintHooks = TPrintReport::DefaultHooks();

    QLineEdit *SearchEdit() const { return FSearch; }
    TAppDateRangeFilter *Dates() const { return FDates; }
    QCheckBox *UnreadOnlyCheck() const { return FUnreadOnly; }
    TAppGridView *View() const { return FView; }
    QTextBrowser *Browser() const { return FBrowser; }
    QPushButton *DownloadButton() const { return FDownloadButton; }
    QPushButton *UnreadButton() const { return FUnreadButton; }
    QPushButton *PrintButton() const { return FPrintButton; }
    QPushButton *CloseButton() const { return FCloseButton; }
    QTimer *SearchTimer() const { return FSearchTimer; }
    const TAppMessages &Messages() const { return FMessages; }
    const TAppMessage &Current() const { return FCurrent; }
    const QString &Html() const { return FHtml; }
    const QString &TempFile() const { return FTempFile; }
    bool IsDownloading() const { return FDownloading; }
    // How many times the list was read from the database.
    int ListLoads() const { return FListLoads; }

    // The page of an empty list: how messages arrive, or why none can.
    static QString NoMessagesText(const TAppMessageSettings &ASettings);

protected:
    void showEvent(QShowEvent *AEvent) override;
    bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
    void CreateBrowser();
    void FocusedRowChanged();
    void DownloadDone(const TAppMessageDownload &ADownload);
    void SetRowRead(int AIndex, bool ARead);
    void LinkClicked(const QUrl &AUrl);

    TAppMessageSettings FSettings;
    std::unique_ptr<TAppMessageRepository> FRepository;
    TAppMessages FMessages;
    TAppMessage FCurrent;
    QString FHtml;
    QLineEdit *FSearch = nullptr;
    QTimer *FSearchTimer = nullptr;
    TAppDateRangeFilter *FDates = nullptr;
    QCheckBox *FUnreadOnly = nullptr;
    TAppGridView *FView = nullptr;
    QWidget *FHost = nullptr;
    QTextBrowser *FBrowser = nullptr;
    QString FTempFile;
    QPushButton *FDownloadButton = nullptr;
    QPushButton *FUnreadButton = nullptr;
    QPushButton *FPrintButton = nullptr;
    QPushButton *FCloseButton = nullptr;
    bool FDownloading = false;
    std::shared_ptr<IAppMessageCancel> FCancel;
    bool FLoading = false;
    int FListLoads = 0;
};

using TAppMessagesWindowFunc = std::function<bool(const TAppMessageSettings &ASettings,
                                                  int AFocusId, std::function<void()> AOnChanged)>;

// The "Wiadomości" button of the main window's ribbon with the count of unread messages. It
// checks every hour whether a download is due (4 hours after the last check), downloads in
// the background, and opens the messages window by itself on an unread important message as
// soon as no modal window is open. The ribbon owns it.
class TAppMessagesNotifier : public QObject
{
    Q_OBJECT

public:
    static constexpr int CheckIntervalMs = 3600000;
    static constexpr int ImportantIntervalMs = 2000;
    static constexpr qint64 DueSeconds = 4 * 3600;

    // Raises EArgumentError without a ribbon or a group.
    static TAppMessagesNotifier *Attach(TAppRibbon *ABarManager, TAppRibbonGroup *ABar);
    ~TAppMessagesNotifier() override;

    // After every login, with the settings of the logged-in user.
    void Start(const TAppMessageSettings &ASettings);
    void CheckInBackground(bool AForce);
    void RefreshUnread();
    void ShowWindow(int AFocusId);
    bool ShowImportantIfIdle();
    QString ButtonCaption() const;

    // The window the button and the pop-up open; by default the modal messages window.
    TAppMessagesWindowFunc ExecuteWindow;
    // Told after every change of the unread count.
    std::function<void(int AUnread)> OnUnreadChanged;

    QAction *Button() const { return FButton; }
    int Unread() const { return FUnread; }
    bool IsStarted() const { return FStarted; }
    bool IsChecking() const { return FChecking; }
    int PendingImportant() const { return FPendingImportant; }
    const QList<int> &Shown() const { return FShown; }
    const TAppMessageUpdateResult &LastResult() const { return FLastResult; }
    QTimer *CheckTimer() const { return FCheckTimer; }
    QTimer *ImportantTimer() const { return FImportantTimer; }

private:
    explicit TAppMessagesNotifier(TAppRibbon *ABarManager);
    std::unique_ptr<TAppMessageRepository> OpenRepository();
    void DownloadDone(const TAppMessageDownload &ADownload);
    void QueueImportant(TAppMessageRepository &ARepository);
    void UpdateCaption();

    QPointer<QAction> FButton;
    TAppMessageSettings FSettings;
    bool FStarted = false;
    bool FSchemaReady = false;
    bool FChecking = false;
    QDateTime FLastAttempt;
    int FUnread = 0;
    QList<int> FShown;
    int FPendingImportant = 0;
    TAppMessageUpdateResult FLastResult;
    std::shared_ptr<IAppMessageCancel> FCancel;
    QTimer *FCheckTimer = nullptr;
    QTimer *FImportantTimer = nullptr;
};
