/*
 * Filters the events of the whole application for left double clicks, works out the text of the
 * label that was hit, puts it on the clipboard and shows a timed hint. Initialize needs an
 * existing application object, which then owns the one filter. The filter passes the click to
 * CopyableText and CopyText, and the latter comes back to the same object through ShowHint. The
 * filter returns false on every path, so the event continues to its receiver.
 */
#include "uAppLabelCopy.h"

#include "uAppTheme.h"
#include "uStringUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTextDocumentFragment>
#include <QTimer>

namespace {

constexpr int HintMilliseconds = 1500;
constexpr int HintOffsetX = 12;
constexpr int HintOffsetY = 16;

// The pointer empties when the application destroys the filter, so Events() then gives null
// instead of a dangling address.
QPointer<TAppLabelCopyEvents> &Instance()
{
    static QPointer<TAppLabelCopyEvents> events;
    return events;
}

QString WithoutAccelerators(QString AText)
{
    // Doubled ampersands are parked as \x01 while the single ones are removed: "&Save && Exit"
    // becomes "Save & Exit".
    AText.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    AText.remove(QLatin1Char('&'));
    AText.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return AText;
}

} // namespace

TAppLabelCopyEvents::TAppLabelCopyEvents()
    : QObject(QCoreApplication::instance())
{
    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    FTimer->setTimerType(Qt::PreciseTimer);
    FTimer->setInterval(HintMilliseconds);
    connect(FTimer, &QTimer::timeout, this, [this] {
        FTimer->stop();
        if (FHint)
            FHint->hide();
    });
    QCoreApplication::instance()->installEventFilter(this);
}

TAppLabelCopyEvents::~TAppLabelCopyEvents()
{
    // A hint with a parent is destroyed by that window; one without has no other owner.
    if (FHint && !FHint->parent())
        delete FHint;
}

bool TAppLabelCopyEvents::eventFilter(QObject *AObject, QEvent *AEvent)
{
    if (AEvent->type() != QEvent::MouseButtonDblClick || !AObject->isWidgetType())
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(AEvent);
    if (mouse->button() != Qt::LeftButton)
        return false;
    // The event travels up from the widget under the pointer when that one ignores it (as a
    // disabled label does); only its first stop counts.
    auto *widget = static_cast<QWidget *>(AObject);
    const QPoint global = mouse->globalPosition().toPoint();
    // childAt gives the deepest child under the pointer, so a parent receiving a click its label
    // ignored is skipped. A window is exempt because childAt never returns the window itself,
    // which matters for a label that is its own window.
    if (widget->window()
        && widget->window()->childAt(widget->window()->mapFromGlobal(global)) != widget
        && widget->window() != widget)
        return false;
    const QString text = TAppLabelCopy::CopyableText(widget);
    if (!text.isEmpty())
        TAppLabelCopy::CopyText(text, global, widget);
    return false;
}

void TAppLabelCopyEvents::ShowHint(const QPoint &APoint, const QString &AText, QWidget *AOwner)
{
    QWidget *owner = AOwner ? AOwner->window() : nullptr;
    if (FHint && FHint->parentWidget() != owner) {
        if (FHint->parent())
            FHint->deleteLater();
        else
            delete FHint;
        // deleteLater leaves the object alive for now, so the pointer is cleared by hand to make
        // the next block build a new hint.
        FHint = nullptr;
    }
    if (!FHint) {
        FHint = new QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint);
        FHint->setObjectName(QStringLiteral("lblCopiedHint"));
        FHint->setMargin(4);
        FHint->setFrameShape(QFrame::Box);
        FHint->setAutoFillBackground(true);
    }
    // Colours are set on every call, so a reused hint follows the current theme.
    QPalette palette = FHint->palette();
    palette.setColor(QPalette::Window, TAppTheme::HintBackgroundColor());
    palette.setColor(QPalette::WindowText, TAppTheme::HintTextColor());
    FHint->setPalette(palette);
    FHint->setText(AText);
    if (const QScreen *screen = QGuiApplication::screenAt(APoint))
        FHint->setMaximumWidth(screen->geometry().width());
    FHint->adjustSize();
    FHint->move(APoint + QPoint(HintOffsetX, HintOffsetY));
    FHint->show();
    // Starting a running timer restarts it: a second copy after 1,000 ms keeps the hint until
    // 2,500 ms.
    FTimer->start();
}

void TAppLabelCopy::Initialize()
{
    if (!Instance() && QCoreApplication::instance())
        Instance() = new TAppLabelCopyEvents;
}

TAppLabelCopyEvents *TAppLabelCopy::Events()
{
    return Instance().data();
}

QString TAppLabelCopy::CopyableText(const QWidget *AControl)
{
    const auto *label = qobject_cast<const QLabel *>(AControl);
    if (!label || label->property("appOwnDoubleClick").toBool())
        return QString();
    QString text = label->text();
    // Rich text is reduced to what is displayed, so "<b>A</b>" gives "A". In plain text QLabel
    // treats an ampersand as a shortcut mark only when it has a buddy; without one, "R&D" is
    // copied unchanged.
    if (label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
        text = QTextDocumentFragment::fromHtml(text).toPlainText();
    else if (label->buddy())
        text = WithoutAccelerators(text);
    return TStringUtils::Trim(text);
}

void TAppLabelCopy::CopyText(const QString &AText, const QPoint &AGlobalPos, QWidget *AOwner)
{
    QGuiApplication::clipboard()->setText(AText);
    // Without a running filter the text is still copied, just with no hint.
    if (TAppLabelCopyEvents *events = Events())
        events->ShowHint(AGlobalPos, CopiedHintText(), AOwner);
}

QString TAppLabelCopy::CopiedHintText()
{
    return QStringLiteral("Skopiowano do schowka");
}
