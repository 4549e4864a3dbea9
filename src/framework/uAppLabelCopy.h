#pragma once

#include <QLabel>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class QTimer;
class QWidget;

// Watches the whole application: a double click on a label copies its text to the clipboard
// and shows "Skopiowano do schowka" beside the mouse pointer for a moment. The double click
// itself still reaches the label.
class TAppLabelCopyEvents : public QObject
{
    Q_OBJECT

public:
    TAppLabelCopyEvents();
    ~TAppLabelCopyEvents() override;

    bool eventFilter(QObject *AObject, QEvent *AEvent) override;
    // Shows AText 12 pixels right of and 16 pixels below APoint; it disappears 1,500 ms after
    // the last call. The hint belongs to AOwner's window, so that it goes with the window.
    void ShowHint(const QPoint &APoint, const QString &AText, QWidget *AOwner = nullptr);

    // Created on the first hint.
    QLabel *Hint() const { return FHint; }
    QTimer *Timer() const { return FTimer; }

private:
    // Destroyed with the window it was shown for.
    QPointer<QLabel> FHint;
    QTimer *FTimer = nullptr;
};

class TAppLabelCopy
{
public:
    // Starts watching once; the UI framework start-up calls it.
    static void Initialize();
    static TAppLabelCopyEvents *Events();

    // The text a double click on AControl copies: the shown text of a label, without blanks
    // at either end; empty for anything else, for a blank label and for a label that handles
    // double clicks itself (the property "appOwnDoubleClick").
    static QString CopyableText(const QWidget *AControl);
    static void CopyText(const QString &AText, const QPoint &AGlobalPos, QWidget *AOwner = nullptr);
    static QString CopiedHintText(); // "Skopiowano do schowka"
};
