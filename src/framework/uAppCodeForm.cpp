/*
 * Builds a window in code from a header with logo and titles, a body for the controls and a footer
 * with the status line and buttons. The Add methods create a control, size it and place it in a
 * group, the body when none is given; editors are also watched, so that the user's next change
 * ends an error shown about them. Button handlers run under a guard that puts a failure in the
 * status line, and a footer button closes the window with its result unless its handler failed.
 * When the window is shown it connects the remaining editors, arranges the header, scales, fits
 * its size to the content and sets the focus, in that order, because each step builds on the ones
 * before.
 */
#include "uAppCodeForm.h"

#include "uAppDateEdit.h"
#include "uAppFormFit.h"
#include "uAppFormHeader.h"
#include "uAppGrid.h"
#include "uAppGridColumns.h"
#include "uAppGridGrouping.h"
#include "uAppGuard.h"
#include "uAppLogo.h"
#include "uAppMoneyEdit.h"
#include "uAppPlainText.h"
#include "uAppScale.h"
#include "uAppSearchCombo.h"
#include "uAppTheme.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace {

// Design sizes at 100 %.
constexpr int ClientWidth = 640;
// FitToContent starts from this size and only grows it, unless the screen's work area is smaller.
constexpr int ClientHeight = 480;
constexpr int LogoSize = 52;
constexpr int TitlePoints = 18;
constexpr int RootMargin = 10;
constexpr int HeaderSpacing = 10;
constexpr int ButtonHeight = 32;
// Added to the caption's width when a button is given no width of its own: a caption of 60 pixels
// makes a button of 116 at 100 %.
constexpr int ButtonTextRoom = 56;
constexpr int FooterButtonWidth = 120;
constexpr int DateWidth = 120;
constexpr int SummaryWidth = 120;
constexpr int SummaryHeight = 21;

// Set on a widget once WatchEditor has connected it, so a second pass over the same widget
// connects nothing twice.
const char *const WatchedProperty = "appCodeFormWatched";

// Changes a copy of the palette and sets it back, so the widget's other colours stay as they were.
void SetTextColor(QWidget *AWidget, const QColor &AColor)
{
    QPalette palette = AWidget->palette();
    palette.setColor(QPalette::WindowText, AColor);
    AWidget->setPalette(palette);
}

} // namespace

TAppEllipsisLabel::TAppEllipsisLabel(QWidget *AParent)
    : QLabel(AParent)
{
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize TAppEllipsisLabel::sizeHint() const
{
    return minimumSizeHint();
}

QSize TAppEllipsisLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return QSize(fontMetrics().averageCharWidth() * 4 + margins.left() + margins.right(),
                 fontMetrics().height() + margins.top() + margins.bottom());
}

bool TAppEllipsisLabel::event(QEvent *AEvent)
{
    // A label without a tool tip of its own shows its whole text as one, since the painted text
    // may be cut. A tip that was set goes the usual way through QLabel.
    if (AEvent->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (text().isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent *>(AEvent)->globalPos(),
                               TAppPlainText::ToolTip(text()), this);
        return true;
    }
    return QLabel::event(AEvent);
}

// Worked out from the current width at each call, so it follows a resize. A text that fits comes
// back unchanged.
QString TAppEllipsisLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// Takes the place of QLabel's painting, which would draw the text uncut. Drawing through the style
// keeps the look of a disabled label and the palette's text colour.
void TAppEllipsisLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                          ShownText(), foregroundRole());
}

namespace {

// Counts real text measurements of all wrapping labels together; a height taken from the kept ones
// does not raise it.
quint64 GWrapLayouts = 0;

} // namespace

TAppWrapLabel::TAppWrapLabel(const QString &AText, QWidget *AParent)
    : QLabel(AText, AParent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

// Gathers what the height of a plain text depends on besides the width. Anything left out here
// could change without the kept heights being dropped, and the label would then report an outdated
// height.
TAppWrapLabel::TShape TAppWrapLabel::Shape() const
{
    return {text(),           font(),     contentsMargins(), margin(),     indent(),
            int(alignment()), wordWrap(), style(),           logicalDpiY()};
}

// Layouts ask for the same widths again and again, so heights of plain text are kept per width and
// QLabel measures only when none is at hand.
int TAppWrapLabel::heightForWidth(int AWidth) const
{
    // Rich text, a picture or a film measure in ways of their own; they are not kept.
    if (textFormat() != Qt::PlainText || !pixmap().isNull() || movie()) {
        ++GWrapLayouts;
        return QLabel::heightForWidth(AWidth);
    }
    const TShape shape = Shape();
    // One change of text, font or any other part of the shape makes the heights of all widths
    // invalid, so they go together.
    if (!(shape == FShape)) {
        FShape = shape;
        FHeights.Clear();
    }
    return FHeights.Height(AWidth, [this, AWidth] {
        // Counted inside the callback, so only the measurements that Height asks for are counted.
        ++GWrapLayouts;
        return QLabel::heightForWidth(AWidth);
    });
}

quint64 TAppWrapLabel::TextLayouts()
{
    return GWrapLayouts;
}

TAppCodeForm::TAppCodeForm(QWidget *AOwner, const QString &ATitle, const QString &ASubtitle)
    : QDialog(AOwner)
{
    TAppTheme::Initialize();
    setWindowTitle(ATitle);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowCloseButtonHint, true);
    setSizeGripEnabled(false);
    resize(ClientWidth, ClientHeight);

    FlcMain = TAppFormFit::CreateMainLayout(this);
    auto *content = new QVBoxLayout(FlcMain->widget());
    content->setContentsMargins(0, 0, 0, 0);
    FRoot = new TAppLayoutGroup(nullptr, ldVertical);
    FRoot->setObjectName(QStringLiteral("grpRoot"));
    FRoot->ElementLayout()->setContentsMargins(RootMargin, RootMargin, RootMargin, RootMargin);
    content->addWidget(FRoot);
    FRoot->setVisible(true);

    // The parent is named here because the body, which AddPanel takes by default, does not exist
    // yet.
    FHeader = AddPanel(FRoot, ldHorizontal);
    FHeader->setObjectName(QStringLiteral("grpHeader"));
    FHeader->ElementLayout()->setSpacing(HeaderSpacing);
    FimgLogo = new QLabel;
    FimgLogo->setObjectName(QStringLiteral("imgLogo"));
    FimgLogo->setFixedSize(LogoSize, LogoSize);
    // The picture is stretched to the fixed square, whatever size it comes in.
    FimgLogo->setScaledContents(true);
    FimgLogo->setFocusPolicy(Qt::NoFocus);
    FimgLogo->setPixmap(TAppLogo::CreateImage());
    FHeader->AddItem(FimgLogo, QString(), ahLeft, avCenter);

    // Title and subtitle share one layout of their own, which the header arrangement turns
    // into one line.
    auto *titles = new QWidget;
    titles->setObjectName(QStringLiteral("pnlTitles"));
    auto *titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    FlblTitle = new QLabel(ATitle, titles);
    FlblTitle->setObjectName(QStringLiteral("lblTitle"));
    FlblTitle->setTextFormat(Qt::PlainText);
    FlblTitle->setWordWrap(false);
    // Starts from the window's font, so the title keeps its family and differs only in size and
    // weight.
    QFont titleFont = font();
    titleFont.setPointSizeF(TitlePoints);
    titleFont.setBold(true);
    FlblTitle->setFont(titleFont);
    titleColumn->addWidget(FlblTitle);
    // Without a subtitle the application's title stands in for it.
    FlblSubtitle =
        new QLabel(ASubtitle.isEmpty() ? TAppWindows::ApplicationTitle() : ASubtitle, titles);
    FlblSubtitle->setObjectName(QStringLiteral("lblSubtitle"));
    FlblSubtitle->setTextFormat(Qt::PlainText);
    titleColumn->addWidget(FlblSubtitle);
    FlblTitle->setVisible(true);
    FlblSubtitle->setVisible(true);
    FHeader->AddItem(titles, QString(), ahClient, avCenter);

    FBody = AddPanel(FRoot, ldVertical);
    FBody->setObjectName(QStringLiteral("grpBody"));
    // The body takes the height left over by the header and the footer.
    FBody->SetAlignVert(avClient);

    FFooter = AddPanel(FRoot, ldHorizontal);
    FFooter->setObjectName(QStringLiteral("grpFooter"));
    // The status line carries the window's messages, errors above all: it wraps to show the
    // whole message, and the window grows to it.
    FlblStatus = new TAppStatusLabel;
    FlblStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FFooter->AddItem(FlblStatus, QString(), ahClient, avCenter);

    TAppTheme::AddListener(this, &TAppCodeForm::ThemeChanged);
}

TAppCodeForm::~TAppCodeForm()
{
    // The theme holds this object as a listener; left there, the next change of appearance would
    // call into a destroyed window.
    TAppTheme::RemoveListener(this, &TAppCodeForm::ThemeChanged);
}

QString TAppCodeForm::TitleText() const
{
    return FlblTitle->text();
}

QString TAppCodeForm::SubtitleText() const
{
    return FlblSubtitle->text();
}

QString TAppCodeForm::StatusText() const
{
    return FlblStatus->text();
}

TAppLayoutGroup *TAppCodeForm::AddGroup(TAppLayoutGroup *AParent, const QString &ACaption,
                                        TAppLayoutDirection ADirection)
{
    if (!AParent)
        AParent = FBody;
    // A set of tabs without a caption draws no frame of its own around the tabs.
    return AParent->AddGroup(ACaption, ADirection, ADirection != ldTabbed || !ACaption.isEmpty());
}

// A group without caption or frame, used just to arrange what is in it.
TAppLayoutGroup *TAppCodeForm::AddPanel(TAppLayoutGroup *AParent, TAppLayoutDirection ADirection)
{
    if (!AParent)
        AParent = FBody;
    return AParent->AddGroup(QString(), ADirection, false);
}

TAppLayoutItem *TAppCodeForm::AddItem(TAppLayoutGroup *AParent, QWidget *AControl,
                                      const QString &ACaption, TAppAlignHorz AAlignHorz)
{
    if (!AParent)
        AParent = FBody;
    TAppLayoutItem *item = AParent->AddItem(AControl, ACaption, AAlignHorz, avTop);
    // Buttons and summary labels are placed without this call; showEvent later goes over every
    // child, and the mark left on a watched widget keeps it from being connected again.
    WatchEditor(AControl);
    return item;
}

// A width above 0 is a design size, scaled and fixed, with the box at the left; otherwise the box
// stretches over the group. A maximum length of 0 leaves the limit of QLineEdit itself.
QLineEdit *TAppCodeForm::AddText(TAppLayoutGroup *AParent, const QString &ACaption, int AMaxLength,
                                 int AWidth)
{
    auto *edit = new QLineEdit;
    if (AMaxLength > 0)
        edit->setMaxLength(AMaxLength);
    if (AWidth > 0)
        edit->setFixedWidth(Px(AWidth));
    AddItem(AParent, edit, ACaption, AWidth > 0 ? ahLeft : ahClient);
    return edit;
}

QPlainTextEdit *TAppCodeForm::AddMemo(TAppLayoutGroup *AParent, const QString &ACaption,
                                      int AHeight)
{
    auto *memo = new QPlainTextEdit;
    memo->setFixedHeight(Px(AHeight));
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next control instead of being typed into the text.
    memo->setTabChangesFocus(true);
    AddItem(AParent, memo, ACaption, ahClient);
    return memo;
}

TAppDateEdit *TAppCodeForm::AddDate(TAppLayoutGroup *AParent, const QString &ACaption)
{
    auto *edit = new TAppDateEdit(nullptr, dekDate);
    edit->setFixedWidth(Px(DateWidth));
    AddItem(AParent, edit, ACaption, ahLeft);
    return edit;
}

// Stays at the left even without a width, unlike a text box, which then stretches.
TAppMoneyEdit *TAppCodeForm::AddNumber(TAppLayoutGroup *AParent, const QString &ACaption,
                                       int ADecimals, int AWidth)
{
    auto *edit = new TAppMoneyEdit(ADecimals);
    if (AWidth > 0)
        edit->setFixedWidth(Px(AWidth));
    AddItem(AParent, edit, ACaption, ahLeft);
    return edit;
}

QComboBox *TAppCodeForm::AddCombo(TAppLayoutGroup *AParent, const QString &ACaption,
                                  const QStringList &AItems, int AWidth)
{
    auto *combo = new QComboBox;
    combo->setEditable(false);
    combo->setMaxVisibleItems(20);
    combo->addItems(AItems);
    // Adding items to an empty box selects the first one; this takes the choice back, so that the
    // user has to make it.
    combo->setCurrentIndex(-1);
    if (AWidth > 0)
        combo->setFixedWidth(Px(AWidth));
    AddItem(AParent, combo, ACaption, AWidth > 0 ? ahLeft : ahClient);
    return combo;
}

QComboBox *TAppCodeForm::AddSearchCombo(TAppLayoutGroup *AParent, const QString &ACaption,
                                        const QStringList &AItems, int AWidth)
{
    QComboBox *combo = AddCombo(AParent, ACaption, AItems, AWidth);
    TAppSearchCombo::SetIncrementalFiltering(combo);
    TAppSearchCombo::Attach(combo);
    return combo;
}

QCheckBox *TAppCodeForm::AddCheck(TAppLayoutGroup *AParent, const QString &ACaption)
{
    auto *check = new QCheckBox(ACaption);
    AddItem(AParent, check, QString(), ahLeft);
    return check;
}

// An information label wraps and follows the theme's text colour; any other label stays on one
// line and keeps the colour of its palette.
QLabel *TAppCodeForm::AddLabel(TAppLayoutGroup *AParent, const QString &AText, bool AInfo)
{
    QLabel *label = AInfo ? new TAppWrapLabel(AText) : new QLabel(AText);
    label->setTextFormat(Qt::PlainText);
    if (AInfo) {
        SetTextColor(label, TAppTheme::TextColor());
        // ThemeChanged recolours the labels in this list; one that is not in it keeps the old
        // colour after a change of appearance.
        FInfoLabels.append(label);
    }
    AddItem(AParent, label, QString(), ahClient);
    return label;
}

// The size is fixed, so a longer text is cut and appears whole in the tool tip. It is placed
// directly in the group because AddItem aligns to the top and this label is centred.
QLabel *TAppCodeForm::AddSummaryLabel(TAppLayoutGroup *AParent)
{
    auto *label = new TAppEllipsisLabel;
    label->setFixedSize(Px(SummaryWidth), Px(SummaryHeight));
    SetTextColor(label, TAppTheme::TextColor());
    FInfoLabels.append(label);
    if (!AParent)
        AParent = FBody;
    AParent->AddItem(label, QString(), ahLeft, avCenter);
    return label;
}

QPushButton *TAppCodeForm::AddButton(TAppLayoutGroup *AParent, const QString &ACaption,
                                     TAppIcon AIcon, std::function<void()> AOnClick, int AWidth)
{
    if (!AParent)
        AParent = FBody;
    auto *button = new QPushButton(ACaption);
    // Otherwise a button with the focus would become the dialog's default; keyPressEvent decides
    // what Enter presses.
    button->setAutoDefault(false);
    const int width =
        AWidth >= 1 ? Px(AWidth) : TAppFormFit::CaptionWidth(ACaption, font()) + Px(ButtonTextRoom);
    button->setFixedSize(width, Px(ButtonHeight));
    TAppIcons::LoadGlyph(button, AIcon, 16);
    // An exception from the handler ends up as an error in the status line instead of leaving the
    // slot. An empty handler makes the click do nothing here.
    connect(button, &QPushButton::clicked, this, [this, AOnClick] {
        if (AOnClick)
            GuardSlot([this](const QString &AMessage) { SetStatus(AMessage, true); }, AOnClick);
    });
    // In a row the button is centred against its neighbours; in a column it keeps to the top.
    AParent->AddItem(button, QString(), ahLeft,
                     AParent->Direction() == ldHorizontal ? avCenter : avTop);
    return button;
}

TAppGridView *TAppCodeForm::AddGrid(TAppLayoutGroup *AParent, int AHeight)
{
    auto *view = new TAppGridView;
    // The height is a lower bound, so the grid can grow with the window.
    view->setMinimumHeight(Px(AHeight));
    GridSetup(view);
    AddItem(AParent, view, QString(), ahClient);
    TAppGridGrouping::StretchGridItem(view);
    return view;
}

QPushButton *TAppCodeForm::AddFooterButton(const QString &ACaption, TAppIcon AIcon,
                                           std::function<void()> AOnClick,
                                           TModalResult AModalResult)
{
    // The handler is not passed on, because AddButton would run it in a slot of its own. The
    // connection below runs it together with the closing, which depends on how it ended.
    auto *button = AddButton(FFooter, ACaption, AIcon, nullptr, FooterButtonWidth);
    TAppLayoutItem::Of(button)->SetAlignHorz(ahRight);
    // A button that only closes the window is not needed when the window is a tab of the
    // main window, whose tab has its own close button: the tab registry reads these.
    button->setProperty(FooterResultProperty, int(AModalResult));
    button->setProperty(FooterHandlerProperty, bool(AOnClick));
    connect(button, &QPushButton::clicked, this, [this, AOnClick, AModalResult] {
        // Set before the handler and read after it, so code that runs in between can choose
        // another result, such as mrNone to keep the window open.
        FModalResult = AModalResult;
        bool failed = false;
        GuardSlot(
            [this, &failed](const QString &AMessage) {
                failed = true;
                SetStatus(AMessage, true);
            },
            [&AOnClick] {
                if (AOnClick)
                    AOnClick();
            });
        // With mrOk and a handler that throws, the result becomes mrNone and the window stays open
        // with the message. Without a handler the button's own result closes it.
        const int result = failed ? int(mrNone) : FModalResult;
        // Cleared before the closing, which is the last step, so no member is touched after the
        // window may have gone.
        FModalResult = mrNone;
        if (result != mrNone)
            CloseWithResult(result);
    });
    UpdateFooter();
    return button;
}

// Hiding or showing a button can decide whether a compact footer is needed, so it is worked out
// again. Enabling one does not change that.
void TAppCodeForm::SetControlVisible(QWidget *AControl, bool AVisible)
{
    TAppLayout::SetVisible(AControl, AVisible);
    UpdateFooter();
}

void TAppCodeForm::SetControlEnabled(QWidget *AControl, bool AEnabled)
{
    TAppLayout::SetEnabled(AControl, AEnabled);
}

void TAppCodeForm::SetStatus(const QString &AText, bool AIsError)
{
    SetStatus(AText, AIsError ? TAppStatusKind::Error : TAppStatusKind::Info);
}

// Every message first cuts the tie to the control of the previous error. Callers that tie the new
// one to a control must set FErrorControl after this call, as ShowError does.
void TAppCodeForm::SetStatus(const QString &AText, TAppStatusKind AKind)
{
    FErrorControl = nullptr;
    FlblStatus->SetStatus(AText, AKind);
    UpdateFooter();
    // With a compact footer the message may be shown outside this window, so whoever listens is
    // told of each change, also when the text is cleared.
    if (FCompactFooter && OnCodeFormStatusChanged)
        OnCodeFormStatusChanged(this);
}

void TAppCodeForm::ShowError(const QString &AText, QWidget *AControl)
{
    SetStatus(AText, true);
    FErrorControl = AControl;
    // A null, hidden or disabled control is passed over here; the message stands either way.
    FocusControl(AControl);
}

void TAppCodeForm::CompactFooter(bool ACompact)
{
    // Leaving the compact state shows the footer whatever is in it, since UpdateFooter does
    // nothing from then on.
    FCompactFooter = ACompact;
    if (ACompact)
        UpdateFooter();
    else
        FFooter->setVisible(true);
}

void TAppCodeForm::UpdateFooter()
{
    if (!FCompactFooter)
        return;
    // The status text keeps the footer only when nobody else shows it, that is when no
    // OnCodeFormStatusChanged is set.
    bool visible = !StatusText().isEmpty() && !OnCodeFormStatusChanged;
    // Anything else shown in the footer keeps it, also a button put there by others.
    const QLayout *row = FFooter->ElementLayout();
    for (int i = 0; i < row->count(); ++i) {
        const QWidget *widget = row->itemAt(i)->widget();
        const auto *item = qobject_cast<const TAppLayoutItem *>(widget);
        // Spacers have no widget and are skipped, as is the status line, counted above. isHidden
        // is asked rather than isVisible, which would be false for everything until the window
        // itself is shown.
        if (!widget || widget->isHidden() || (item && item->Control() == FlblStatus))
            continue;
        // A layout item counts only while its control is not hidden; any other widget counts by
        // itself.
        if (!item || (item->Control() && !item->Control()->isHidden()))
            visible = true;
    }
    FFooter->setVisible(visible);
}

// An empty subtitle leaves the present one alone. A specific subtitle is always shown; a generic
// one is hidden only if removing the company changed it, and otherwise the visibility stays as it
// was.
void TAppCodeForm::SetTitle(const QString &ATitle, const QString &ASubtitle)
{
    setWindowTitle(ATitle);
    FlblTitle->setText(ATitle);
    if (ASubtitle.isEmpty())
        return;
    const QString stripped = TAppFormHeader::StripCompany(ASubtitle);
    FlblSubtitle->setText(stripped);
    if (!TAppFormHeader::IsGenericSubtitle(stripped))
        FlblSubtitle->setVisible(true);
    else if (stripped != ASubtitle)
        FlblSubtitle->setVisible(false);
}

// Enlarges the window until its content fits, within the work area, and returns true when the
// bounds were changed. It does not shrink a window to its content.
bool TAppCodeForm::FitToContent()
{
    // A window that is not shown yet has not told its layouts what changed since they last
    // measured: they measure afresh.
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *widget : widgets)
        widget->updateGeometry();
    const QList<QLayout *> layouts = findChildren<QLayout *>();
    for (QLayout *layout : layouts)
        layout->invalidate();
    TAppFormFit::LayoutAllTabs(this);
    if (QLayout *layout = this->layout())
        layout->activate();
    const QWidget *content = FlcMain->widget();
    QSize occupied = content->sizeHint().expandedTo(content->minimumSizeHint());
    // Wrapped texts need more lines in less width, so the height is asked again for the width just
    // found.
    if (content->hasHeightForWidth())
        occupied.setHeight(std::max(occupied.height(), content->heightForWidth(occupied.width())));
    if (occupied.width() < 1 || occupied.height() < 1)
        return false;
    // What lies around the content: the form's margins and the frame of the scroll area (the
    // viewport itself is measured only once the window is shown).
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    const int frame = 2 * FlcMain->frameWidth();
    const QSize needed =
        occupied
        + QSize(margins.left() + margins.right() + frame, margins.top() + margins.bottom() + frame);
    const QRect area = TAppWindows::ClientWorkAreaOf(this);
    // From 640 wide, content needing 900 in a work area of 800 gives 800, and content needing 500
    // leaves 640.
    const int width = std::min(std::max(this->width(), needed.width()), area.width());
    const int height = std::min(std::max(this->height(), needed.height()), area.height());
    // A window of the right size is not moved either, even if it lies partly outside the area.
    if (width == this->width() && height == this->height())
        return false;
    // Moves the window back just as far as needed: at x 1500 and 800 wide in an area from 0 to
    // 1920, the left edge becomes 1120.
    const int left = std::max(area.left(), std::min(x(), area.left() + area.width() - width));
    const int top = std::max(area.top(), std::min(y(), area.top() + area.height() - height));
    TAppFormFit::SetBounds(this, QRect(left, top, width, height));
    return true;
}

// Returns false, leaving the focus where it is, when the control is null or cannot take it at the
// moment, for instance before the window is shown.
bool TAppCodeForm::FocusControl(QWidget *AControl)
{
    if (!AControl || !AControl->isVisible() || !AControl->isEnabled()
        || AControl->focusPolicy() == Qt::NoFocus || !AControl->window()->isVisible())
        return false;
    AControl->setFocus(Qt::OtherFocusReason);
    return true;
}

// The first default button that would be seen in this window, or null. The search also reaches
// dialogs opened from here, so their buttons are sorted out by IsOwnControl.
QPushButton *TAppCodeForm::MainButton() const
{
    const QList<QPushButton *> buttons = findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->isDefault() && button->isVisibleTo(this) && IsOwnControl(button))
            return button;
    }
    return nullptr;
}

// Has each date and amount box take over its typed text and stops at the first that refuses; boxes
// after that one are not committed. Callers should read the values only after true.
bool TAppCodeForm::CommitEditors()
{
    const QList<QWidget *> editors = findChildren<QWidget *>();
    for (QWidget *editor : editors) {
        // Boxes that are disabled or not shown are left out, as the user could not correct them.
        if (!editor->isEnabled() || !TAppLayout::IsShownInLayout(editor))
            continue;
        bool committed = true;
        if (auto *date = qobject_cast<TAppDateEdit *>(editor)) {
            // A box that was never watched gets its InvalidInput connection before the commit, so
            // a refusal can reach the status line.
            WatchEditor(date);
            committed = date->Commit();
        } else if (auto *money = qobject_cast<TAppMoneyEdit *>(editor)) {
            WatchEditor(money);
            committed = money->Commit();
        }
        if (!committed)
            return false;
    }
    return true;
}

void TAppCodeForm::ThemeChanged()
{
    // A label that was deleted leaves a null pointer in the list; these go first because the loop
    // uses each entry without testing it.
    FInfoLabels.removeAll(QPointer<QLabel>());
    for (const QPointer<QLabel> &label : std::as_const(FInfoLabels))
        SetTextColor(label, TAppTheme::TextColor());
    // The main window colours the status it shows for a tab by the appearance too.
    if (FCompactFooter && OnCodeFormStatusChanged)
        OnCodeFormStatusChanged(this);
}

// No preference by default: showEvent hands the null to FocusControl, which ignores it, and the
// focus stays where Qt put it.
QWidget *TAppCodeForm::InitialFocusControl() const
{
    return nullptr;
}

void TAppCodeForm::showEvent(QShowEvent *AEvent)
{
    // The window system sends such an event when a minimised window comes back; the preparation
    // below is for showing by the program.
    if (AEvent->spontaneous()) {
        QDialog::showEvent(AEvent);
        return;
    }
    // Catches editors that were put in the window without AddItem.
    const QList<QWidget *> editors = findChildren<QWidget *>();
    for (QWidget *editor : editors)
        WatchEditor(editor);
    TAppFormHeader::Sync(this);
    // The marker tells that the window has been scaled, so showing it again does not enlarge it
    // twice. Scaling comes before the fitting, which has to measure the final sizes.
    if (!TAppScaleMarker::Find(this))
        TAppScale::ApplyTo(this);
    if (!IsFittedByShowChain())
        FitToContent();
    QDialog::showEvent(AEvent);
    // Comes after the base class because FocusControl accepts only a visible control.
    FocusControl(InitialFocusControl());
}

void TAppCodeForm::keyPressEvent(QKeyEvent *AEvent)
{
    // Enter on the numeric keypad carries the keypad modifier and must count as plain. With Shift,
    // Ctrl or Alt the keys go on to QDialog.
    const bool plain =
        AEvent->modifiers() == Qt::NoModifier || AEvent->modifiers() == Qt::KeypadModifier;
    if (AEvent->key() == Qt::Key_Escape && plain) {
        AEvent->accept();
        // Esc is the window's "Anuluj", as in every dialog. A tab of the main window is no
        // dialog: it is closed by its tab, and a stray Esc must not make it vanish.
        if (!TAppWindows::IsMdiChild(this))
            reject();
        return;
    }
    if ((AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) && plain) {
        // The buttons here never take the default while they have the focus (Qt does that
        // only in a window of its own, and a tab is none), so the window presses them itself.
        AEvent->accept();
        // The focused button comes first, then the default one. If the chosen button is disabled
        // nothing is pressed, yet the key is used up, so QDialog does not look for a button
        // itself.
        QPushButton *button = qobject_cast<QPushButton *>(focusWidget());
        if (!button || !IsOwnControl(button))
            button = MainButton();
        if (button && button->isEnabled())
            button->click();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

// Ends with mrCancel, the result a cancelling footer button would give, so callers need to know
// only one set of results.
void TAppCodeForm::reject()
{
    done(mrCancel);
}

// Every change the user makes to a control may end the error shown about it. The date and
// amount boxes also report text that is no date or amount in the status line, and the focus
// goes back to the box so that the text can be put right.
void TAppCodeForm::WatchEditor(QWidget *AEditor)
{
    if (!AEditor || AEditor->property(WatchedProperty).toBool())
        return;
    AEditor->setProperty(WatchedProperty, true);
    // The lambda keeps a bare pointer to the editor, which is also the sender, so the connection
    // ends with it.
    const auto changed = [this, AEditor] { ControlChanged(AEditor); };
    if (auto *edit = qobject_cast<QLineEdit *>(AEditor)) {
        // textEdited comes from the user's typing only; setText by the program leaves the error
        // standing.
        connect(edit, &QLineEdit::textEdited, this, changed);
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(AEditor)) {
        // A memo tells of every change, also of the program's own, which happen without the
        // focus.
        connect(memo, &QPlainTextEdit::textChanged, this, [this, memo] {
            if (memo->hasFocus())
                ControlChanged(memo);
        });
    } else if (auto *combo = qobject_cast<QComboBox *>(AEditor)) {
        connect(combo, &QComboBox::activated, this, changed);
    } else if (auto *button = qobject_cast<QAbstractButton *>(AEditor)) {
        // A plain push button holds no value, so pressing it does not count as correcting
        // anything.
        if (button->isCheckable())
            connect(button, &QAbstractButton::clicked, this, changed);
    }
    auto report = [this, AEditor](const QString &AMessage) {
        SetStatus(AMessage, true);
        // Set after SetStatus, which clears it.
        FErrorControl = AEditor;
        QPointer<QWidget> editor = AEditor;
        // The focus is moved once the current event is done, since the report can come while the
        // focus is just leaving the box. The box may be deleted before then, hence the guarded
        // pointer.
        QTimer::singleShot(0, this, [editor] {
            if (editor)
                FocusControl(editor);
        });
    };
    if (auto *date = qobject_cast<TAppDateEdit *>(AEditor))
        connect(date, &TAppDateEdit::InvalidInput, this, report);
    else if (auto *money = qobject_cast<TAppMoneyEdit *>(AEditor))
        connect(money, &TAppMoneyEdit::InvalidInput, this, report);
}

// Clears the error only for a change in the control it is about or in a part inside it, such as
// the edit line of a composite box. Typing in another field leaves the message.
void TAppCodeForm::ControlChanged(QWidget *AControl)
{
    if (FErrorControl && StatusIsError()
        && (AControl == FErrorControl || FErrorControl->isAncestorOf(AControl)))
        SetStatus(QString());
}

void TAppCodeForm::CloseWithResult(int AResult)
{
    // Set for both ways of closing: a tab is closed through its parent, without done, and would
    // otherwise keep no result.
    setResult(AResult);
    if (TAppWindows::IsMdiChild(this) && parentWidget())
        parentWidget()->close();
    else
        done(AResult);
}

// A control of this window, not of a window opened from it (whose parent it is too).
bool TAppCodeForm::IsOwnControl(const QWidget *AControl) const
{
    // The nearest dialog above the control decides. For a button in a dialog opened from this
    // window that is the other dialog, so the answer is false although this window is an ancestor
    // too.
    for (const QWidget *widget = AControl->parentWidget(); widget;
         widget = widget->parentWidget()) {
        if (qobject_cast<const QDialog *>(widget))
            return widget == this;
    }
    return false;
}

// True when the scaling hook works on this window and has a callback to run after it; the fitting
// is then left to that, and showEvent does not do it a second time.
bool TAppCodeForm::IsFittedByShowChain() const
{
    return TAppScale::HookInstalled() && TAppScale::OnFormScaled && TAppWindows::IsForm(this);
}

// Converts a design size to the scale the window has at this moment, so a control added after the
// scaling matches the ones already there: 120 becomes 180 at 150 %.
int TAppCodeForm::Px(int AValue) const
{
    return TAppScale::Scaled(AValue, TAppScale::FormScale(this));
}
