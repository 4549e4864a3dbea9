/*
 * Chains two handlers onto the hooks of TAppScale: one restores a form after the earlier handler
 * has run, the other saves it when it is hidden. A marker object, a child of the form, links the
 * two: restoring sets its flag and key, and saving does nothing until that has happened. Bounds
 * and splitter sizes go through TAppFormState under the marker's key, the splitter sizes converted
 * to 100 percent scale when written and back when read. Initialize has to run after the handler it
 * wraps is assigned, because it copies the hook's value at that moment.
 */
#include "uAppWindowState.h"

#include "uAppDataDirectory.h"
#include "uAppFormFit.h"
#include "uAppFormState.h"
#include "uAppScale.h"
#include "uAppWindows.h"
#include "uFormat.h"

#include <QGuiApplication>
#include <QSplitter>
#include <QWidget>

#include <algorithm>

namespace {

bool Initialized = false;

// The name is part of the stored state: the first handle is kept as Rozdzielacz1. Another text or
// another numbering would leave sizes already stored unread.
QString SplitterValueName(int ANumber)
{
    return Format(QStringLiteral("Rozdzielacz%d"), {ANumber});
}

int StretchOf(const QSplitter *ASplitter, int AIndex)
{
    const QSizePolicy policy = ASplitter->widget(AIndex)->sizePolicy();
    return ASplitter->orientation() == Qt::Horizontal ? policy.horizontalStretch()
                                                      : policy.verticalStretch();
}

// The least extent along the splitter's direction: the larger of what the content asks for and the
// minimum set on the widget. A widget without a size hint reports -1, which the comparison with
// the set minimum replaces.
int MinimumOf(const QSplitter *ASplitter, int AIndex)
{
    const QWidget *widget = ASplitter->widget(AIndex);
    const QSize minimum = widget->minimumSizeHint().expandedTo(widget->minimumSize());
    return ASplitter->orientation() == Qt::Horizontal ? minimum.width() : minimum.height();
}

} // namespace

TAppWindowStateMarker::TAppWindowStateMarker(QWidget *AForm)
    : QObject(AForm)
{
    setObjectName(QStringLiteral("AppWindowStateMarker"));
}

TAppWindowStateMarker *TAppWindowStateMarker::Find(const QWidget *AForm)
{
    // Direct children only, so that a form nested in this one does not lend its marker to the
    // outer form.
    return AForm ? AForm->findChild<TAppWindowStateMarker *>(QStringLiteral("AppWindowStateMarker"),
                                                             Qt::FindDirectChildrenOnly)
                 : nullptr;
}

TAppWindowStateMarker *TAppWindowStateMarker::Ensure(QWidget *AForm)
{
    if (TAppWindowStateMarker *marker = Find(AForm))
        return marker;
    return new TAppWindowStateMarker(AForm);
}

void TAppWindowState::Initialize()
{
    if (Initialized)
        return;
    Initialized = true;
    TAppScale::TFormHook fitted = TAppScale::OnFormScaled;
    TAppScale::OnFormScaled = [fitted](QWidget *AForm) {
        if (fitted)
            fitted(AForm);
        const QRect fittedBounds = AForm->geometry();
        RestoreOnShow(AForm);
        // Restored bounds change what the content needs (a wider window wraps less). Fitting
        // them at once, while the window is not on screen yet, gives the window manager the
        // final size to map; the queued fit would otherwise resize and repaint it after.
        const auto *fit = fitted.target<void (*)(QWidget *)>();
        // target gives null when the wrapped handler is a lambda or another callable, so the
        // second fit runs only where FormScaled itself was wrapped and the restore changed the
        // geometry.
        if (fit && *fit == &TAppFormFit::FormScaled && AForm->geometry() != fittedBounds)
            TAppFormFit::Fit(AForm);
    };
    TAppScale::TFormHook hidden = TAppScale::OnFormHidden;
    // The earlier handler runs first, so anything it changes on the form is already in place when
    // the state is saved.
    TAppScale::OnFormHidden = [hidden](QWidget *AForm) {
        if (hidden)
            hidden(AForm);
        Save(AForm);
    };
}

bool TAppWindowState::Enabled()
{
    return TAppWindows::IsGuiProcess();
}

// Builds a key such as Okna\program\TMainForm from the program's base name and the class name, so
// two programs with a form of the same class keep separate states. Two windows of one class share
// a key, and the last one saved wins.
QString TAppWindowState::FormKey(const QWidget *AForm)
{
    return QStringLiteral("Okna\\") + TAppDataDirectory::ExeBaseName() + QLatin1Char('\\')
           + QString::fromLatin1(AForm->metaObject()->className());
}

bool TAppWindowState::CanRestore(const QWidget *AForm)
{
    return TAppWindows::IsRealWindow(AForm) && !TAppFormFit::IsAppDialog(AForm)
           && TAppFormFit::IsSizeable(AForm);
}

bool TAppWindowState::IsResetKeyDown()
{
    if (ResetKeyProbe)
        return ResetKeyProbe();
    // Asks for the keys held at this moment; keyboardModifiers would give the state as of the last
    // event received, which may be older than the opening of the window.
    const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
    return (modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier);
}

void TAppWindowState::Save(QWidget *AForm)
{
    // A form whose first showing was not handled has no restored marker, and saving it would
    // overwrite the stored place with its default one. A minimised window keeps what was stored
    // before.
    const TAppWindowStateMarker *marker = TAppWindowStateMarker::Find(AForm);
    if (!Enabled() || !marker || !marker->Restored || !AForm->isWindow()
        || (AForm->windowState() & Qt::WindowMinimized))
        return;
    TAppFormState::SaveBounds(AForm, marker->Key);
    SaveSplitters(AForm);
}

void TAppWindowState::RestoreOnShow(QWidget *AForm)
{
    if (!Enabled() || !CanRestore(AForm))
        return;
    TAppWindowStateMarker *marker = TAppWindowStateMarker::Ensure(AForm);
    if (marker->Restored)
        return;
    // Set before the reset keys are checked: an opening that skips the restore still counts as
    // handled, so the later hide saves the new place over the old one.
    marker->Restored = true;
    // The class name is only right while the whole object exists: a window deleted while it
    // is visible is hidden by the base class destructor.
    marker->Key = FormKey(AForm);
    if (IsResetKeyDown())
        return;
    RestoreBounds(AForm);
    RestoreSplitters(AForm);
}

bool TAppWindowState::RestoreBounds(QWidget *AForm)
{
    const TAppWindowStateMarker *marker = TAppWindowStateMarker::Find(AForm);
    // Called on its own, without a marker or before its key is set, the method works out the key
    // from the live form.
    const QString key = marker && !marker->Key.isEmpty() ? marker->Key : FormKey(AForm);
    QRect stored;
    bool maximized = false;
    if (!TAppFormState::LoadBounds(AForm, key, stored, maximized))
        return false;
    if (AForm->windowState() & Qt::WindowMaximized) {
        // The stored rectangle becomes the normal one; the window is maximised again only
        // when it was stored so.
        AForm->setWindowState(AForm->windowState() & ~Qt::WindowMaximized);
        AForm->setGeometry(stored);
        if (maximized)
            TAppFormState::PostMaximize(AForm);
        return true;
    }
    // The minimum is applied first and the work area last, so the area wins: with a minimum of 400
    // and an area of 1000, a stored width of 300 becomes 400 and one of 1200 becomes 1000. A form
    // whose content cannot stretch keeps the height it has now, since a stored one would leave a
    // gap or cut it off.
    const bool hasLayout = TAppFormFit::MainLayout(AForm) != nullptr;
    const QSize minimum = hasLayout ? TAppFormFit::MinWindowSize(AForm) : QSize(0, 0);
    const QRect area = TAppWindows::ClientWorkAreaAt(stored, AForm);
    const int width = std::min(std::max(minimum.width(), stored.width()), area.width());
    const int height = !hasLayout || TAppFormFit::HasStretchableContent(AForm)
                           ? std::min(std::max(minimum.height(), stored.height()), area.height())
                           : AForm->height();
    const QPoint centre = TAppWindows::Centre(stored);
    // The window keeps its stored centre and is then pushed inside the area. Stored at left 1800
    // with width 400, its centre is 2000; in an area from 0 to 1920 wide the left edge moves to
    // 1520. The outer max favours the left and top edges.
    const int left =
        std::max(area.left(), std::min(centre.x() - width / 2, area.left() + area.width() - width));
    const int top = std::max(
        area.top(), std::min(centre.y() - height / 2, area.top() + area.height() - height));
    TAppFormFit::SetBounds(AForm, QRect(left, top, width, height));
    if (maximized)
        TAppFormState::PostMaximize(AForm);
    return true;
}

QList<TAppWindowState::TSplitterHandle> TAppWindowState::Splitters(QWidget *AForm)
{
    QList<TSplitterHandle> handles;
    if (!AForm)
        return handles;
    const QList<QSplitter *> splitters = AForm->findChildren<QSplitter *>();
    for (QSplitter *splitter : splitters) {
        // findChildren also descends into nested forms, whose splitters belong to their own state.
        if (TAppWindows::FormOf(splitter) != AForm)
            continue;
        for (int i = 1; i < splitter->count(); ++i) {
            // A hidden handle is listed too, with Target at -1. Leaving it out would shift the
            // numbers of the handles after it, and their sizes would be read from the wrong
            // values.
            TSplitterHandle handle{splitter, i, -1, -1};
            const bool visible = splitter->isVisibleTo(AForm)
                                 && !splitter->widget(i - 1)->isHidden()
                                 && !splitter->widget(i)->isHidden();
            if (visible) {
                // The side that stretches with the window is not the one the user sized.
                const bool nearStretches = StretchOf(splitter, i - 1) > 0;
                // With a fixed list on the left and a stretching grid on the right, the list is
                // the target; the other way round, the right side is. When both stretch, the far
                // side is taken.
                handle.Target = nearStretches ? i : i - 1;
                handle.Other = nearStretches ? i - 1 : i;
            }
            handles.append(handle);
        }
    }
    return handles;
}

void TAppWindowState::SaveSplitters(QWidget *AForm)
{
    const TAppWindowStateMarker *marker = TAppWindowStateMarker::Find(AForm);
    if (!marker)
        return;
    // Keeps a scale of zero from becoming a divisor below.
    const int scale = std::max(1, TAppScale::FormScale(AForm));
    const QList<TSplitterHandle> handles = Splitters(AForm);
    for (qsizetype i = 0; i < handles.size(); ++i) {
        const TSplitterHandle &handle = handles[i];
        if (handle.Target < 0)
            continue;
        const int size = handle.Splitter->sizes().value(handle.Target);
        // Sizes are stored as at 100 percent: 300 pixels at scale 150 are written as 200, and come
        // back as 400 at scale 200.
        TAppFormState::WriteInteger(marker->Key, SplitterValueName(int(i) + 1),
                                    size < 1 ? 0 : TAppWindows::MulDiv(size, 100, scale));
    }
}

void TAppWindowState::RestoreSplitters(QWidget *AForm)
{
    const TAppWindowStateMarker *marker = TAppWindowStateMarker::Find(AForm);
    if (!marker)
        return;
    const int scale = std::max(1, TAppScale::FormScale(AForm));
    const QList<TSplitterHandle> handles = Splitters(AForm);
    for (qsizetype i = 0; i < handles.size(); ++i) {
        const TSplitterHandle &handle = handles[i];
        const int stored =
            TAppFormState::ReadInteger(marker->Key, SplitterValueName(int(i) + 1), 0);
        // Zero stands for both a missing value and a side saved as collapsed; either way the form
        // keeps its default split.
        if (stored <= 0 || handle.Target < 0)
            continue;
        // Read again for each handle, because an earlier handle of the same splitter may just have
        // moved.
        QList<int> sizes = handle.Splitter->sizes();
        const int pair = sizes[handle.Target] + sizes[handle.Other];
        // The other side keeps its minimum plus 60 scaled pixels. With a pair of 1000, a minimum
        // of 300 and scale 150, room is 1000 - 300 - 90 = 610, so a stored 500, scaled to 750, is
        // cut to 610.
        const int room =
            pair - MinimumOf(handle.Splitter, handle.Other) - TAppWindows::MulDiv(60, scale, 100);
        const int size = std::min(TAppWindows::MulDiv(stored, scale, 100), room);
        if (size <= 0)
            continue;
        // The sum of the pair stays the same, so the remaining widgets of the splitter are not
        // moved.
        sizes[handle.Other] = pair - size;
        sizes[handle.Target] = size;
        handle.Splitter->setSizes(sizes);
    }
}
