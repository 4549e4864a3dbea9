/*
 * Builds and runs the program's message dialog: the static functions turn options into a question
 * or notice, and one window class draws them and hands back a modal result. Show picks an owner,
 * constructs the window, lets Prepare fill it in, runs it through RunModal and passes the outcome
 * through MapResult, so callers get only the result of a button that was offered. Blank titles and
 * captions, an empty button set and a default button that is not offered are resolved by the same
 * small helpers on both sides, so the window and the returned result agree. The window keeps its
 * own copy of the options, which its clipboard text, colours, sound and Esc handling read later.
 * Exec and OnSound are shared static hooks that replace the modal loop and the bell.
 */
#include "uAppDialog.h"

#include "uAppFormFit.h"
#include "uAppScale.h"
#include "uAppTheme.h"
#include "uAppWindowHeader.h"
#include "uStringUtils.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>

namespace {

const QString ShowDetailsCaption = QStringLiteral("Pokaż szczegóły");
const QString HideDetailsCaption = QStringLiteral("Ukryj szczegóły");

// Design sizes at 100 %.
constexpr int IconSize = 48;
constexpr int TextWidth = 380;
constexpr int ClientWidth = 480;
constexpr int ButtonHeight = 32;
constexpr int DetailsWidth = 438;
constexpr int DetailsHeight = 140;
// Taken off the design width before the message is measured and added to the measured height
// afterwards.
constexpr int MessageMargin = 6;

// Gives the caption as it is drawn, for measuring: a single & only marks the accelerator, a double
// one shows as one &. "A && &B" becomes "A & B".
QString WithoutAccelerators(QString AText)
{
    // The pairs are parked as a control character first; removing every & straight away would lose
    // the ones meant to be seen. The caption itself must not contain that character.
    AText.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    AText.remove(QLatin1Char('&'));
    AText.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return AText;
}

// Makes every line break CR LF. All forms are reduced to LF first, so an existing CR LF is not
// doubled: "a\r\nb\rc" goes through "a\nb\nc" to "a\r\nb\r\nc".
QString WithCrLf(QString AText)
{
    AText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    AText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    AText.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return AText;
}

// The area belongs to AParent, which deletes it. Being resizable, it stretches its widget to the
// viewport's width, which lets a wrapping label break its lines there.
QScrollArea *FramelessScrollArea(QWidget *AParent, const QString &AName)
{
    auto *area = new QScrollArea(AParent);
    area->setObjectName(AName);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // The fitting treats the framework's own scroll areas as part of the window, not as
    // content that stretches with it.
    area->setProperty("appNotStretchable", true);
    return area;
}

// The details keep the size they were designed at, multiplied by the window scale. The
// toolkit's own preferred size of a text area is a fixed number of pixels, which would make
// the details as high at 100 % as at 125 %.
class TDetailsMemo : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;

    // Reads the current minimum instead of the design constants, so the hint follows when the
    // minimum is changed with the scale.
    QSize sizeHint() const override { return minimumSize(); }
};

// Changes a copy of the widget's palette and sets it back, so the other colour roles stay as they
// were. WindowText is the role a label draws its text with.
void SetTextColor(QWidget *AWidget, const QColor &AColor)
{
    QPalette palette = AWidget->palette();
    palette.setColor(QPalette::WindowText, AColor);
    AWidget->setPalette(palette);
}

} // namespace

// Fills in only what the kind decides; details, captions and icons keep their defaults for the
// caller to change. A confirmation gets Yes and No with Yes as default, every other kind OK alone.
TAppDialogOptions TAppDialog::MakeOptions(TAppDialogKind AKind, const QString &AMessage,
                                          const QString &ATitle)
{
    TAppDialogOptions options;
    options.Kind = AKind;
    options.Message = AMessage;
    options.Title = ATitle;
    if (AKind == dkConfirmation) {
        options.Buttons = {dbYes, dbNo};
        options.DefaultButton = dbYes;
    } else {
        options.Buttons = {dbOk};
        options.DefaultButton = dbOk;
    }
    return options;
}

TModalResult TAppDialog::Show(const TAppDialogOptions &AOptions)
{
    TAppTheme::Initialize();
    // Before the main window exists (the start, the login) a message stands on its own with
    // a taskbar entry of its own, so that it can be found behind the start windows.
    TfrmAppDialog dialog(TAppWindows::MainWindow() ? DialogParent() : nullptr);
    dialog.Prepare(AOptions);
    // The loop can also end with a number that belongs to no visible button, above all when Exec
    // supplies it, so the result is mapped before the caller sees it.
    return MapResult(AOptions, RunModal(dialog));
}

void TAppDialog::Information(const QString &AMessage, const QString &ATitle)
{
    Show(MakeOptions(dkInformation, AMessage, ATitle));
}

void TAppDialog::Success(const QString &AMessage, const QString &ATitle)
{
    Show(MakeOptions(dkSuccess, AMessage, ATitle));
}

void TAppDialog::Error(const QString &AMessage, const QString &ATitle, const QString &ADetails)
{
    TAppDialogOptions options = MakeOptions(dkError, AMessage, ATitle);
    options.Details = ADetails;
    Show(options);
}

// Closing the window counts as a refusal: with Yes and No on offer, Esc gives mrNo whichever
// button is the default. ADefaultYes changes only the button that Enter presses at first.
bool TAppDialog::Confirm(const QString &AMessage, const QString &ATitle, bool ADefaultYes,
                         const QString &AYesCaption)
{
    TAppDialogOptions options = MakeOptions(dkConfirmation, AMessage, ATitle);
    options.DefaultButton = ADefaultYes ? dbYes : dbNo;
    if (!AYesCaption.trimmed().isEmpty())
        options.Captions[dbYes] = AYesCaption;
    return Show(options) == mrYes;
}

// The other helpers ask here instead of reading Buttons, so an empty set means OK for the display,
// the default, Esc and the result alike.
TAppDialogButtons TAppDialog::EffectiveButtons(const TAppDialogOptions &AOptions)
{
    return AOptions.Buttons.IsEmpty() ? TAppDialogButtons{dbOk} : AOptions.Buttons;
}

// Keeps the requested default if it is on offer, else takes the first offered button in display
// order. With No and Cancel offered and the default left at dbOk, the answer is dbNo.
TAppDialogButton TAppDialog::EffectiveDefault(const TAppDialogOptions &AOptions)
{
    const TAppDialogButtons buttons = EffectiveButtons(AOptions);
    if (buttons.Contains(AOptions.DefaultButton))
        return AOptions.DefaultButton;
    for (const TAppDialogButton button : AppDialogButtonOrder) {
        if (buttons.Contains(button))
            return button;
    }
    return dbOk;
}

// Looks for the most cautious button on offer: Cancel, then No, and only then OK or Yes. A box
// with OK alone therefore closes as OK, and one with Yes and No closes as No.
TAppDialogButton TAppDialog::CancelButton(const TAppDialogOptions &AOptions)
{
    const TAppDialogButtons buttons = EffectiveButtons(AOptions);
    for (const TAppDialogButton button : {dbCancel, dbNo, dbOk, dbYes}) {
        if (buttons.Contains(button))
            return button;
    }
    return dbOk;
}

QString TAppDialog::EffectiveTitle(const TAppDialogOptions &AOptions)
{
    return AOptions.Title.trimmed().isEmpty() ? DefaultTitle(AOptions.Kind) : AOptions.Title;
}

QString TAppDialog::ButtonCaption(const TAppDialogOptions &AOptions, TAppDialogButton AButton)
{
    const QString &caption = AOptions.Captions[AButton];
    return caption.trimmed().isEmpty() ? DefaultCaption(AButton) : caption;
}

// Icons is filled from the start, so its content cannot tell whether the caller chose it. An entry
// counts only when its button is also in CustomIcons.
TAppIcon TAppDialog::ButtonIcon(const TAppDialogOptions &AOptions, TAppDialogButton AButton)
{
    return AOptions.CustomIcons.Contains(AButton) ? AOptions.Icons[AButton] : DefaultIcon(AButton);
}

// Lets a result through only if it belongs to an offered button; anything else becomes the result
// of the cancel button. With Yes and No on offer, mrYes stays mrYes, but mrOk turns into mrNo.
TModalResult TAppDialog::MapResult(const TAppDialogOptions &AOptions, int AResult)
{
    const TAppDialogButtons buttons = EffectiveButtons(AOptions);
    for (const TAppDialogButton button : AppDialogButtonOrder) {
        if (buttons.Contains(button) && ButtonResult(button) == AResult)
            return ButtonResult(button);
    }
    return ButtonResult(CancelButton(AOptions));
}

QString TAppDialog::DefaultTitle(TAppDialogKind AKind)
{
    switch (AKind) {
    case dkInformation:
        return QStringLiteral("Informacja");
    case dkSuccess:
        return QStringLiteral("Gotowe");
    case dkWarning:
        return QStringLiteral("Uwaga");
    case dkError:
        return QStringLiteral("Błąd");
    case dkConfirmation:
        return QStringLiteral("Potwierdzenie");
    }
    // Reached only by a value outside the enumeration. The switch has no default branch, so a
    // compiler can warn when a new kind is added without a title.
    return QString();
}

TAppIcon TAppDialog::KindIcon(TAppDialogKind AKind)
{
    switch (AKind) {
    case dkInformation:
        return aiInfo;
    case dkSuccess:
        return aiSuccess;
    case dkWarning:
        return aiWarning;
    case dkError:
        return aiError;
    case dkConfirmation:
        return aiQuestion;
    }
    return aiInfo;
}

// Only success, warning and error have a colour of their own; information and questions use the
// ordinary text colour.
QColor TAppDialog::KindColor(TAppDialogKind AKind)
{
    switch (AKind) {
    case dkSuccess:
        return TAppTheme::SuccessColor();
    case dkWarning:
        return TAppTheme::WarningColor();
    case dkError:
        return TAppTheme::ErrorColor();
    case dkInformation:
    case dkConfirmation:
        break;
    }
    return TAppTheme::TextColor();
}

QString TAppDialog::DefaultCaption(TAppDialogButton AButton)
{
    switch (AButton) {
    case dbYes:
        return QStringLiteral("Tak");
    case dbNo:
        return QStringLiteral("Nie");
    case dbOk:
        return QStringLiteral("OK");
    case dbCancel:
        return QStringLiteral("Anuluj");
    }
    return QString();
}

TAppIcon TAppDialog::DefaultIcon(TAppDialogButton AButton)
{
    switch (AButton) {
    case dbYes:
    case dbOk:
        return aiOk;
    case dbNo:
        return aiNo;
    case dbCancel:
        return aiCancel;
    }
    return aiOk;
}

// Used in both directions: a click ends the dialog with this value, and MapResult compares against
// it to find the button again. Each button therefore needs a value of its own.
TModalResult TAppDialog::ButtonResult(TAppDialogButton AButton)
{
    switch (AButton) {
    case dbYes:
        return mrYes;
    case dbNo:
        return mrNo;
    case dbOk:
        return mrOk;
    case dbCancel:
        return mrCancel;
    }
    return mrCancel;
}

bool TAppDialog::PlaysSound(TAppDialogKind AKind)
{
    return AKind == dkInformation || AKind == dkWarning || AKind == dkError;
}

// Exec receives a dialog that is prepared but not yet shown. Focus, final measuring and sound
// happen in showEvent, so they are skipped unless Exec shows the window.
int TAppDialog::RunModal(TfrmAppDialog &ADialog)
{
    if (Exec)
        return Exec(ADialog);
    return ADialog.exec();
}

QWidget *TAppDialog::DialogParent()
{
    // An open modal window comes first because it blocks the windows beneath it; a message raised
    // from it has to belong to it.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow(); active && TAppWindows::IsRealWindow(active))
        return active;
    QWidget *main = TAppWindows::MainWindow();
    // A hidden main window is no use as an owner, so the dialog then has none.
    return main && main->isVisible() ? main : nullptr;
}

// Creates every control once, with all four buttons; Prepare later only changes texts, icons and
// visibility. The controls have Qt parents, so the destructor does not delete them.
TfrmAppDialog::TfrmAppDialog(QWidget *AParent)
    : QDialog(AParent)
{
    TAppTheme::Initialize();
    setObjectName(QStringLiteral("frmAppDialog"));
    setWindowTitle(TAppWindows::ApplicationTitle().trimmed().isEmpty()
                       ? QStringLiteral("QVR Software")
                       : TAppWindows::ApplicationTitle());
    setSizeGripEnabled(false);

    FlcMain = TAppFormFit::CreateMainLayout(this);
    QWidget *content = FlcMain->widget();
    content->setMinimumWidth(ClientWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    // The picture follows the kind of message and is drawn when the options come.
    TAppWindowHeaderOptions options;
    options.PictureName = QStringLiteral("imgIcon");
    options.PictureSize = IconSize;
    options.TitlePointSize = 14;
    options.WithText = false;
    options.TextSpacing = 4;
    const TAppWindowHeader header = TAppWindowHeader::Build(content, options);
    FimgIcon = header.Picture;
    FlblTitle = header.Title;
    FlblTitle->setMinimumWidth(TextWidth);
    QVBoxLayout *texts = header.Texts;

    FscrMessage = FramelessScrollArea(content, QStringLiteral("scrMessage"));
    FscrMessage->setMinimumWidth(TextWidth);
    FscrMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the scroll area out of the Tab order, so Tab moves among the buttons and the open
    // details.
    FscrMessage->setFocusPolicy(Qt::NoFocus);
    FscrMessage->viewport()->setAutoFillBackground(false);
    FlblMessage = new QLabel(FscrMessage);
    FlblMessage->setObjectName(QStringLiteral("lblMessage"));
    // Messages can contain < or & from data; as plain text they are shown literally and never read
    // as markup.
    FlblMessage->setTextFormat(Qt::PlainText);
    FlblMessage->setWordWrap(true);
    FlblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FlblMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FlblMessage->setAutoFillBackground(false);
    // A click into the message gives the label the focus, and a label that can be selected
    // takes Ctrl+C for its own selection: the filter makes Ctrl+C copy the whole message
    // there too.
    FlblMessage->installEventFilter(this);
    FscrMessage->setWidget(FlblMessage);
    texts->addWidget(FscrMessage);
    texts->addStretch(1);
    column->addLayout(header.Layout);

    FmemDetails = new TDetailsMemo(content);
    FmemDetails->setObjectName(QStringLiteral("memDetails"));
    FmemDetails->setReadOnly(true);
    FmemDetails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // This minimum is also the size hint of the details, so it decides how much room they ask for
    // when opened.
    FmemDetails->setMinimumSize(DetailsWidth, DetailsHeight);
    FmemDetails->hide();
    // The details are the only item here with a stretch factor, so spare height goes to them and
    // not to the header or the buttons.
    column->addWidget(FmemDetails, 1);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(6);
    FbtnDetails = new QPushButton(ShowDetailsCaption, content);
    FbtnDetails->setObjectName(QStringLiteral("btnDetails"));
    FbtnDetails->setAutoDefault(true);
    FbtnDetails->setFixedSize(140, ButtonHeight);
    TAppIcons::LoadGlyph(FbtnDetails, aiInfo, 16);
    connect(FbtnDetails, &QPushButton::clicked, this,
            [this] { SetDetailsVisible(!DetailsVisible()); });
    footer->addWidget(FbtnDetails);
    footer->addStretch(1);
    // Indexed by the button's enumeration value, as are FButtons and the arrays in the options.
    // The order must stay that of TAppDialogButton.
    const std::array<const char *, 4> names = {"btnYes", "btnNo", "btnOk", "btnCancel"};
    for (const TAppDialogButton button : AppDialogButtonOrder) {
        auto *control = new QPushButton(TAppDialog::DefaultCaption(button), content);
        control->setObjectName(QString::fromLatin1(names[button]));
        control->setFixedSize(110, ButtonHeight);
        TAppIcons::LoadGlyph(control, TAppDialog::DefaultIcon(button), 16);
        // Ends the dialog with the button's own result. The button is captured by value because
        // the loop variable is gone by the time of the click.
        connect(control, &QPushButton::clicked, this,
                [this, button] { done(TAppDialog::ButtonResult(button)); });
        footer->addWidget(control);
        FButtons[button] = control;
    }
    column->addLayout(footer);

    // Registered only after all controls exist, since both handlers work on them.
    TAppTheme::AddListener(this, &TfrmAppDialog::ThemeChanged);
    TAppScale::AddListener(this, &TfrmAppDialog::ScaleChanged);
    // Gives the window a consistent state, with OK alone and no details, before the caller's
    // options arrive.
    Prepare(TAppDialog::MakeOptions(dkInformation, QString()));
    // The message dialog keeps a fixed frame: the user cannot drag it, the program sizes it
    // to what it shows.
    setFixedSize(content->sizeHint());
}

// Both listeners are removed with the same object and method they were added with; a later theme
// or scale change would otherwise call into a destroyed window.
TfrmAppDialog::~TfrmAppDialog()
{
    TAppScale::RemoveListener(this, &TfrmAppDialog::ScaleChanged);
    TAppTheme::RemoveListener(this, &TfrmAppDialog::ThemeChanged);
}

// May be called repeatedly, as each call sets every control again. The options are stored first
// because ThemeChanged and SetDetailsVisible read them from FOptions, not from the argument.
void TfrmAppDialog::Prepare(const TAppDialogOptions &AOptions)
{
    FOptions = AOptions;
    const int scale = TAppScale::FormScale(this);
    FimgIcon->setPixmap(TAppIcons::CreateImage(TAppDialog::KindIcon(AOptions.Kind),
                                               TAppScale::Scaled(IconSize, 150),
                                               devicePixelRatioF()));
    FlblTitle->setText(TAppDialog::EffectiveTitle(AOptions));
    FlblMessage->setText(AOptions.Message);
    // Colours the title for the new kind; without this call it would keep the colour of the
    // previous options.
    ThemeChanged();

    const TAppDialogButtons buttons = TAppDialog::EffectiveButtons(AOptions);
    const TAppDialogButton defaultButton = TAppDialog::EffectiveDefault(AOptions);
    for (const TAppDialogButton button : AppDialogButtonOrder) {
        QPushButton *control = FButtons[button];
        control->setText(TAppDialog::ButtonCaption(AOptions, button));
        TAppIcons::LoadGlyph(control, TAppDialog::ButtonIcon(AOptions, button), 16);
        // Every button presses itself on Enter while it has the focus, as the user tabbed
        // to it; Enter elsewhere presses the default button.
        control->setDefault(button == defaultButton);
        control->setAutoDefault(true);
        control->setVisible(buttons.Contains(button));
        // Comes after setText, because the width is measured from the caption just set.
        SizeButton(control, {control->text()});
    }

    FmemDetails->setPlainText(AOptions.Details);
    FbtnDetails->setVisible(!AOptions.Details.trimmed().isEmpty());
    // Measured for both captions, so the button keeps its width when its text switches between
    // them.
    SizeButton(FbtnDetails, {ShowDetailsCaption, HideDetailsCaption});
    // Each preparation starts with the details closed, even if they were open before.
    SetDetailsVisible(false);
    Q_UNUSED(scale);
    UpdateMessageHeight();
}

QPushButton *TfrmAppDialog::ButtonControl(TAppDialogButton AButton) const
{
    return FButtons[AButton];
}

// Asks for the button's own hidden flag. isVisible would be false for every button until the
// dialog itself is on screen, so this also works on a prepared dialog.
bool TfrmAppDialog::IsButtonVisible(TAppDialogButton AButton) const
{
    return !FButtons[AButton]->isHidden();
}

// Puts the window title, a blank line, the heading and the message together. Non-blank details are
// added even while they are folded away.
QString TfrmAppDialog::ClipboardText() const
{
    QString text = windowTitle() + QStringLiteral("\r\n\r\n") + FlblTitle->text()
                   + QStringLiteral("\r\n") + FOptions.Message;
    if (!FOptions.Details.trimmed().isEmpty())
        text += QStringLiteral("\r\n\r\nSzczegóły:\r\n") + FOptions.Details;
    // Done last, on the joined text, so line breaks inside the message and the details are
    // converted too.
    return WithCrLf(text);
}

bool TfrmAppDialog::DetailsVisible() const
{
    return !FmemDetails->isHidden();
}

// A request to open blank details is treated as a request to close them, so the button's caption
// always matches what is shown.
void TfrmAppDialog::SetDetailsVisible(bool AVisible)
{
    const bool visible = AVisible && !FOptions.Details.trimmed().isEmpty();
    FmemDetails->setVisible(visible);
    FbtnDetails->setText(visible ? HideDetailsCaption : ShowDetailsCaption);
    Refit();
}

void TfrmAppDialog::SetMessageText(const QString &AText)
{
    // The stored copy changes along with the label because ClipboardText reads the message from
    // the options. The height of the area is left alone; UpdateMessageHeight measures it again.
    FOptions.Message = AText;
    FlblMessage->setText(AText);
}

// Measures the wrapped text at the width it will have, limits the height and fixes the area to it.
// The order matters: the layout and the window can be fitted only once the new height is set.
void TfrmAppDialog::UpdateMessageHeight()
{
    const int scale = TAppScale::FormScale(this);
    // Remembered so that ScaleChanged can tell whether this measurement is still valid.
    FMessageScale = scale;
    const int margin = TAppScale::Scaled(MessageMargin, scale);
    int width = FscrMessage->viewport()->width();
    // Until the dialog is shown and laid out the viewport's width means little, so the design
    // width stands in. At 100 % a viewport narrower than 380 - 2 * 6 = 368 is replaced by 380 - 6
    // = 374.
    if (!FscrMessage->isVisible() || width < TAppScale::Scaled(TextWidth, scale) - 2 * margin)
        width = TAppScale::Scaled(TextWidth, scale) - margin;
    width = std::max(1, width);
    const QFontMetrics metrics(FlblMessage->font());
    // An empty message still gets the height of one line.
    int height = std::max(FlblMessage->heightForWidth(width), metrics.height());
    height += margin;
    // The native window exists only once it has been created; before that the primary screen sets
    // the limit.
    const QScreen *screen = windowHandle() && windowHandle()->screen()
                                ? windowHandle()->screen()
                                : QGuiApplication::primaryScreen();
    if (screen)
        height = std::min(height, screen->availableGeometry().height() / 2);
    FscrMessage->setFixedHeight(height);
    // The content's layout is laid out again at once: the fit measures it, and a layout that
    // still placed the buttons for the old height would leave them over the message.
    if (QLayout *layout = FlcMain->widget()->layout())
        layout->activate();
    Refit();
}

int TfrmAppDialog::MessageAreaHeight() const
{
    return FscrMessage->height();
}

// QDialog calls this for Esc and the close box. Its own version would end with the fixed value
// Rejected, which need not belong to a button on offer.
void TfrmAppDialog::reject()
{
    done(TAppDialog::ButtonResult(TAppDialog::CancelButton(FOptions)));
}

void TfrmAppDialog::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    // Measured again because Prepare ran before the window was visible and had to assume the
    // design width.
    UpdateMessageHeight();
    // With the focus on the default button, Space presses it as well as Enter.
    QPushButton *defaultButton = FButtons[TAppDialog::EffectiveDefault(FOptions)];
    if (defaultButton->isVisible() && defaultButton->isEnabled())
        defaultButton->setFocus(Qt::OtherFocusReason);
    if (!TAppDialog::PlaysSound(FOptions.Kind))
        return;
    if (TAppDialog::OnSound)
        TAppDialog::OnSound(FOptions.Kind);
    else
        QApplication::beep();
}

void TfrmAppDialog::keyPressEvent(QKeyEvent *AEvent)
{
    // While the details have the focus, Ctrl+C is left to them, so the user can copy just a
    // selected part.
    if (IsCopyKey(AEvent) && !FmemDetails->hasFocus()) {
        QGuiApplication::clipboard()->setText(ClipboardText());
        AEvent->accept();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

bool TfrmAppDialog::eventFilter(QObject *AObject, QEvent *AEvent)
{
    // The event type is checked before the cast, since only key events may be treated as
    // QKeyEvent.
    if (AObject == FlblMessage
        && (AEvent->type() == QEvent::KeyPress || AEvent->type() == QEvent::ShortcutOverride)
        && IsCopyKey(static_cast<QKeyEvent *>(AEvent))) {
        // The same keystroke can arrive first as ShortcutOverride and then as KeyPress. Accepting
        // the first keeps it from being taken as a shortcut; copying waits for the second, so the
        // clipboard is written once.
        if (AEvent->type() == QEvent::KeyPress)
            QGuiApplication::clipboard()->setText(ClipboardText());
        AEvent->accept();
        return true;
    }
    return QDialog::eventFilter(AObject, AEvent);
}

bool TfrmAppDialog::IsCopyKey(const QKeyEvent *AEvent)
{
    // The modifiers must be exactly Ctrl; Ctrl+Shift+C does not match.
    return AEvent->key() == Qt::Key_C && AEvent->modifiers() == Qt::ControlModifier;
}

// Runs on a change of theme and also from Prepare, since the title's colour depends on the kind as
// well as on the theme.
void TfrmAppDialog::ThemeChanged()
{
    SetTextColor(FlblMessage, TAppTheme::TextColor());
    SetTextColor(FlblTitle, TAppDialog::KindColor(FOptions.Kind));
}

// Measures again only if the scale differs from the one last used; the text's height at an
// unchanged scale is already set.
void TfrmAppDialog::ScaleChanged()
{
    if (FMessageScale != TAppScale::FormScale(this))
        UpdateMessageHeight();
}

// Fits the button to the widest of the given captions, within limits. At 100 % a text of 40 pixels
// gives 92 and is raised to 110, one of 100 gives 152, and one of 300 gives 352 and is cut to 320.
void TfrmAppDialog::SizeButton(QPushButton *AButton, const QStringList &ACaptions)
{
    const int scale = TAppScale::FormScale(this);
    const QFontMetrics metrics(AButton->font());
    int widest = 0;
    for (const QString &caption : ACaptions)
        widest = std::max(widest, metrics.horizontalAdvance(WithoutAccelerators(caption)));
    const int width = std::clamp(widest + TAppScale::Scaled(52, scale),
                                 TAppScale::Scaled(110, scale), TAppScale::Scaled(320, scale));
    AButton->setFixedSize(width, TAppScale::Scaled(ButtonHeight, scale));
}

void TfrmAppDialog::Refit()
{
    // Before the first showing the show chain fits the dialog; afterwards a change of what
    // it shows (the details, a longer message) fits it again at once.
    if (isVisible())
        TAppFormFit::Fit(this);
}
