#include "uAppSearchCombo.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

const char *const IncrementalProperty = "appIncrementalFiltering";

// The keys that the completer leaves to its list, which moves the highlight on them; Home and
// End without Ctrl move the cursor in the typed text.
bool MovesTheHighlight(const QKeyEvent *AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        return AEvent->modifiers().testFlag(Qt::ControlModifier);
    default:
        return false;
    }
}

} // namespace

void TAppSearchCombo::SetIncrementalFiltering(QComboBox *ACombo)
{
    if (!ACombo || HasIncrementalFiltering(ACombo))
        return;
    ACombo->setProperty(IncrementalProperty, true);
    const int current = ACombo->currentIndex();
    ACombo->setEditable(true);
    ACombo->setInsertPolicy(QComboBox::NoInsert);
    ACombo->setCurrentIndex(current);
    QCompleter *completer = ACombo->completer();
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setMaxVisibleItems(ACombo->maxVisibleItems());
    // Only an item of the list can be chosen: a typed text that is none goes back to the
    // chosen item.
    QObject::connect(ACombo->lineEdit(), &QLineEdit::editingFinished, ACombo, [ACombo] {
        const int index = ACombo->findText(ACombo->currentText(), Qt::MatchFixedString);
        if (index >= 0) {
            if (index != ACombo->currentIndex())
                ACombo->setCurrentIndex(index);
            ACombo->setEditText(ACombo->itemText(index));
        } else {
            ACombo->setEditText(
                ACombo->currentIndex() >= 0 ? ACombo->itemText(ACombo->currentIndex()) : QString());
        }
    });
}

bool TAppSearchCombo::HasIncrementalFiltering(const QComboBox *ACombo)
{
    return ACombo && ACombo->property(IncrementalProperty).toBool() && ACombo->completer();
}

TAppSearchCombo::TAppSearchCombo(QComboBox *ACombo)
    : QObject(ACombo)
    , FCombo(ACombo)
{
    setObjectName(QStringLiteral("AppSearchCombo"));
}

void TAppSearchCombo::Attach(QComboBox *ACombo)
{
    if (!HasIncrementalFiltering(ACombo) || Find(ACombo))
        return;
    auto *search = new TAppSearchCombo(ACombo);
    // The list of matches is the completer's popup; seeing it shown is the drop-down opening.
    search->FPopup = ACombo->completer()->popup();
    search->FPopup->installEventFilter(search);
}

void TAppSearchCombo::AttachAll(QWidget *AForm)
{
    if (!AForm)
        return;
    const QList<QComboBox *> combos = AForm->findChildren<QComboBox *>();
    for (QComboBox *combo : combos) {
        if (combo->window() == AForm->window())
            Attach(combo);
    }
}

TAppSearchCombo *TAppSearchCombo::Find(const QComboBox *ACombo)
{
    return ACombo ? ACombo->findChild<TAppSearchCombo *>(QString(), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void TAppSearchCombo::Popup()
{
    QLineEdit *edit = FCombo ? FCombo->lineEdit() : nullptr;
    if (edit && edit != FSearchEdit) {
        FSearchEdit = edit;
        // After the completer has listed the matches for the new text.
        connect(
            edit, &QLineEdit::textEdited, this, [this] { SelectFirst(false); },
            Qt::QueuedConnection);
    }
    SelectFirst(false);
}

bool TAppSearchCombo::SelectFirst(bool AOnlyWhenHidden)
{
    if (!FCombo || !FCombo->completer() || !FPopup || !FPopup->isVisible() || !FSearchEdit
        || FSearchEdit->text().isEmpty())
        return false;
    QCompleter *completer = FCombo->completer();
    auto *list = qobject_cast<QAbstractItemView *>(FPopup.data());
    if (!list || completer->completionCount() == 0)
        return false;
    if (AOnlyWhenHidden && list->currentIndex().isValid())
        return false;
    const QModelIndex first = list->model()->index(0, 0);
    if (list->currentIndex() != first) {
        // A line edit writes the item its completer highlights into its text, and the next
        // key would then be added to that item: the highlight only marks what Enter takes.
        const QSignalBlocker blocker(completer);
        list->setCurrentIndex(first);
    }
    return true;
}

int TAppSearchCombo::HighlightedIndex() const
{
    if (!FCombo || !FCombo->completer() || !FPopup)
        return -1;
    const auto *list = qobject_cast<const QAbstractItemView *>(FPopup.data());
    const auto *proxy =
        qobject_cast<const QAbstractProxyModel *>(FCombo->completer()->completionModel());
    if (!list || !proxy || !list->currentIndex().isValid())
        return -1;
    return proxy->mapToSource(list->currentIndex()).row();
}

bool TAppSearchCombo::eventFilter(QObject *AObject, QEvent *AEvent)
{
    if (AObject != FPopup)
        return false;
    if (AEvent->type() == QEvent::Show) {
        Popup();
    } else if (AEvent->type() == QEvent::KeyPress) {
        auto *keyEvent = static_cast<QKeyEvent *>(AEvent);
        const int key = keyEvent->key();
        // Before the completer takes the highlighted item: with none, the first match.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            SelectFirst(true);
        if (MovesTheHighlight(keyEvent) && FCombo && FCombo->completer()) {
            // The list moves the highlight itself, past the completer, whose signal would
            // write the highlighted item into the typed text.
            const QSignalBlocker blocker(FCombo->completer());
            static_cast<QObject *>(FPopup.data())->event(AEvent);
            return true;
        }
    }
    return false;
}
