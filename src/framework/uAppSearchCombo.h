#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <QPointer>

// A combo box with incremental filtering: typing into it lists the items that contain the
// text (without regard to case) below it, and only an item of its list can be chosen.
// TAppSearchCombo keeps the first of the listed items highlighted while the user types, so
// that Enter takes the first match; one the user highlighted with the arrow keys stays. The
// highlight never replaces the typed text, which goes on filtering key after key.
class TAppSearchCombo : public QObject
{
    Q_OBJECT

public:
    static void SetIncrementalFiltering(QComboBox *ACombo);
    static bool HasIncrementalFiltering(const QComboBox *ACombo);

    // Nothing for a combo box without incremental filtering; attaching again is harmless.
    static void Attach(QComboBox *ACombo);
    // Every combo box of the window.
    static void AttachAll(QWidget *AForm);
    static TAppSearchCombo *Find(const QComboBox *ACombo);

    QComboBox *Combo() const { return FCombo; }
    QLineEdit *SearchEdit() const { return FSearchEdit; }
    // Highlights the first listed item; with AOnlyWhenHidden only when no listed item is
    // highlighted. True when it highlighted one.
    bool SelectFirst(bool AOnlyWhenHidden);
    // The item of the combo's list that is highlighted among the listed ones; -1 for none.
    int HighlightedIndex() const;

protected:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
    explicit TAppSearchCombo(QComboBox *ACombo);
    void Popup();

    QPointer<QComboBox> FCombo;
    QPointer<QLineEdit> FSearchEdit;
    QPointer<QWidget> FPopup;
};
