#pragma once

#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class TAppGridView;
class TAppLayoutGroup;

// The "Szukaj:" box of a list window: 300 ms after the last keystroke (at once on Enter)
// every list given to it keeps only the rows where a shown column contains the text, without
// regard to case; Esc clears the box, and an Esc in an empty box is left to the window.
class TAppGridSearch : public QObject
{
    Q_OBJECT

public:
    // Raises EArgumentError without a layout group to put the box in.
    TAppGridSearch(QObject *AOwner, TAppLayoutGroup *AParent, const QList<TAppGridView *> &AViews,
                   int AWidth);

    static TAppGridSearch *Find(const QObject *AOwner);

    QLineEdit *Edit() const { return FEdit; }
    QTimer *Timer() const { return FTimer; }
    void AddView(TAppGridView *AView);
    void Apply();
    // The box's text without blanks at either end; writing it filters at once.
    QString Text() const;
    void SetText(const QString &AText);

protected:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
    void ApplyTo(TAppGridView *AView, const QString &AText);

    QPointer<QLineEdit> FEdit;
    QList<QPointer<TAppGridView>> FViews;
    QTimer *FTimer = nullptr;
};
