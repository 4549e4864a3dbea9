#pragma once

#include "uAppIcons.h"
#include "uAppLayout.h"
#include "uAppStatusLabel.h"
#include "uAppWindows.h"

#include <QDialog>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class TAppDateEdit;
class TAppGridView;
class TAppMoneyEdit;

// A one-line label that shows as much of its text as fits, with "…" at the end, and the
// whole text as its tooltip. It never asks for the width of its whole text, so a long
// message does not widen its window.
class TAppEllipsisLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TAppEllipsisLabel(QWidget *AParent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as the label draws it: what fits, with "…" at the end when that is not all.
    QString ShownText() const;

protected:
    bool event(QEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;
};

// A label whose text wraps. While a window is laid out its height is asked for at a few
// widths again and again, and each answer lays the whole text out anew; the label keeps its
// answers for as long as the text and everything else its height depends on stay as they
// were when it found them.
class TAppWrapLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TAppWrapLabel(const QString &AText = QString(), QWidget *AParent = nullptr);

    int heightForWidth(int AWidth) const override;
    // How many times a wrapping label of this kind laid its text out for a height.
    static quint64 TextLayouts();

private:
    // What the height depends on besides the width.
    struct TShape
    {
        QString Text;
        QFont Font;
        QMargins Contents;
        int Margin = 0;
        int Indent = 0;
        int Alignment = 0;
        bool WordWrap = false;
        const QStyle *Style = nullptr;
        int Dpi = 0;
        bool operator==(const TShape &) const = default;
    };
    TShape Shape() const;

    mutable TShape FShape;
    mutable TAppHeightsForWidths FHeights;
};

class TAppCodeForm;

// Called by a window with a compact footer whenever its status changes; the tabbed window
// registry of the main window shows the status in the main window's status bar.
inline std::function<void(TAppCodeForm *AForm)> OnCodeFormStatusChanged;

// Properties of a footer button: the result it closes the window with, and whether it has a
// handler of its own.
inline constexpr char FooterResultProperty[] = "appFooterResult";
inline constexpr char FooterHandlerProperty[] = "appFooterHandler";

// The base of the windows built in code: a header with the logo, a title and a subtitle; a
// body that the window fills with the builder operations; a footer with a status line and
// buttons. Like every window it is scaled, fitted and restored by the show chain at its first
// showing, so every size given to a builder is a size at 100 %.
//
// Results and errors go to the status line, coloured by their kind (an error in the theme's
// error colour, the whole text also as the line's tooltip); an error raised by a button's
// handler lands there too.
// Enter presses the focused button, and in any other control that leaves Enter alone the
// window's main button, the one marked as default. Esc is the window's "Anuluj"; in a tab of
// the main window it does nothing.
class TAppCodeForm : public QDialog
{
    Q_OBJECT

public:
    TAppCodeForm(QWidget *AOwner, const QString &ATitle, const QString &ASubtitle);
    ~TAppCodeForm() override;

    // The frameless scroll area that holds the content ("lcMain").
    QScrollArea *Layout() const { return FlcMain; }
    TAppLayoutGroup *Root() const { return FRoot; }
    TAppLayoutGroup *Header() const { return FHeader; }
    TAppLayoutGroup *Body() const { return FBody; }
    TAppLayoutGroup *Footer() const { return FFooter; }
    QLabel *TitleLabel() const { return FlblTitle; }
    QLabel *SubtitleLabel() const { return FlblSubtitle; }
    TAppStatusLabel *StatusLabel() const { return FlblStatus; }

    QString TitleText() const;
    QString SubtitleText() const;
    QString StatusText() const;
    TAppStatusKind StatusKind() const { return FlblStatus->Kind(); }
    bool StatusIsError() const { return StatusKind() == TAppStatusKind::Error; }
    bool IsFooterCompact() const { return FCompactFooter; }

    TAppLayoutGroup *AddGroup(TAppLayoutGroup *AParent, const QString &ACaption,
                              TAppLayoutDirection ADirection);
    TAppLayoutGroup *AddPanel(TAppLayoutGroup *AParent, TAppLayoutDirection ADirection);
    TAppLayoutItem *AddItem(TAppLayoutGroup *AParent, QWidget *AControl, const QString &ACaption,
                            TAppAlignHorz AAlignHorz);
    // AWidth above 0 gives a field of that width at the left; otherwise it is as wide as the
    // group. AMaxLength 0 sets no limit.
    QLineEdit *AddText(TAppLayoutGroup *AParent, const QString &ACaption, int AMaxLength,
                       int AWidth);
    QPlainTextEdit *AddMemo(TAppLayoutGroup *AParent, const QString &ACaption, int AHeight);
    TAppDateEdit *AddDate(TAppLayoutGroup *AParent, const QString &ACaption);
    TAppMoneyEdit *AddNumber(TAppLayoutGroup *AParent, const QString &ACaption, int ADecimals,
                             int AWidth);
    // A fixed list with nothing chosen.
    QComboBox *AddCombo(TAppLayoutGroup *AParent, const QString &ACaption,
                        const QStringList &AItems, int AWidth);
    // AddCombo whose typed text lists the items containing it; Enter takes the first match.
    QComboBox *AddSearchCombo(TAppLayoutGroup *AParent, const QString &ACaption,
                              const QStringList &AItems, int AWidth);
    QCheckBox *AddCheck(TAppLayoutGroup *AParent, const QString &ACaption);
    // With AInfo the text wraps and has the information colour, which follows the theme.
    QLabel *AddLabel(TAppLayoutGroup *AParent, const QString &AText, bool AInfo);
    QLabel *AddSummaryLabel(TAppLayoutGroup *AParent);
    // AWidth below 1 makes the button as wide as its caption plus room for its icon.
    QPushButton *AddButton(TAppLayoutGroup *AParent, const QString &ACaption, TAppIcon AIcon,
                           std::function<void()> AOnClick, int AWidth);
    // A read-only list (GridSetup) at least AHeight high, as wide as the group; the list and
    // the groups around it take the height the window has to spare.
    TAppGridView *AddGrid(TAppLayoutGroup *AParent, int AHeight);
    // A button at the right of the footer. After its handler a result other than mrNone
    // closes the window with that result, unless the handler set another one with
    // SetModalResult (mrNone keeps the window open) or failed.
    QPushButton *AddFooterButton(const QString &ACaption, TAppIcon AIcon,
                                 std::function<void()> AOnClick,
                                 TModalResult AModalResult = mrNone);

    void SetControlVisible(QWidget *AControl, bool AVisible);
    void SetControlEnabled(QWidget *AControl, bool AEnabled);
    // An error, or else a notice in the normal text colour.
    void SetStatus(const QString &AText, bool AIsError = false);
    void SetStatus(const QString &AText, TAppStatusKind AKind);
    // Reports an error about a control and moves the focus to it; the error goes when the
    // control is changed.
    void ShowError(const QString &AText, QWidget *AControl);
    void CompactFooter(bool ACompact);
    void UpdateFooter();
    void SetTitle(const QString &ATitle, const QString &ASubtitle);
    // Grows the window to its content, never beyond the work area; true when it changed.
    bool FitToContent();
    static bool FocusControl(QWidget *AControl);
    // The shown button marked as the default (QPushButton::setDefault); none when no button is.
    QPushButton *MainButton() const;

    // Takes what was typed into the window's date and amount boxes; at the first that holds
    // no date or amount the status line says so, the focus goes there and the result is false.
    bool CommitEditors();
    // The result the window closes with after the running footer button's handler.
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int AResult) { FModalResult = AResult; }

    // Called after every change of appearance; re-colours the information labels (the status
    // line re-colours itself) and tells the main window of the status again.
    virtual void ThemeChanged();
    // The control that gets the focus when the window is shown; none here.
    virtual QWidget *InitialFocusControl() const;

protected:
    void showEvent(QShowEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void reject() override;

private:
    void WatchEditor(QWidget *AEditor);
    void ControlChanged(QWidget *AControl);
    void CloseWithResult(int AResult);
    bool IsOwnControl(const QWidget *AControl) const;
    bool IsFittedByShowChain() const;
    int Px(int AValue) const;

    QScrollArea *FlcMain = nullptr;
    TAppLayoutGroup *FRoot = nullptr;
    TAppLayoutGroup *FHeader = nullptr;
    TAppLayoutGroup *FBody = nullptr;
    TAppLayoutGroup *FFooter = nullptr;
    QLabel *FimgLogo = nullptr;
    QLabel *FlblTitle = nullptr;
    QLabel *FlblSubtitle = nullptr;
    TAppStatusLabel *FlblStatus = nullptr;
    bool FCompactFooter = false;
    QList<QPointer<QLabel>> FInfoLabels;
    QPointer<QWidget> FErrorControl;
    int FModalResult = mrNone;
};
