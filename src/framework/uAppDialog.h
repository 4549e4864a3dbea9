#pragma once

#include "uAppIcons.h"
#include "uAppWindows.h"

#include <QColor>
#include <QDialog>
#include <QString>

#include <array>
#include <functional>
#include <initializer_list>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

enum TAppDialogKind { dkInformation, dkSuccess, dkWarning, dkError, dkConfirmation };
enum TAppDialogButton { dbYes, dbNo, dbOk, dbCancel };

constexpr std::array<TAppDialogButton, 4> AppDialogButtonOrder = {dbYes, dbNo, dbOk, dbCancel};

// A set of dialog buttons.
class TAppDialogButtons
{
public:
    constexpr TAppDialogButtons() = default;
    constexpr TAppDialogButtons(std::initializer_list<TAppDialogButton> AButtons)
    {
        for (const TAppDialogButton button : AButtons)
            FBits |= 1u << button;
    }
    constexpr bool Contains(TAppDialogButton AButton) const { return FBits & (1u << AButton); }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr void Add(TAppDialogButton AButton) { FBits |= 1u << AButton; }
    constexpr bool operator==(const TAppDialogButtons &) const = default;

private:
    unsigned FBits = 0;
};

using TAppDialogCaptions = std::array<QString, 4>;
using TAppDialogIcons = std::array<TAppIcon, 4>;

// What a message dialog shows. Blank texts mean the kind's or the button's default; no buttons
// mean "OK" alone.
struct TAppDialogOptions
{
    TAppDialogKind Kind = dkInformation;
    QString Title;
    QString Message;
    QString Details;
    TAppDialogButtons Buttons;
    TAppDialogButton DefaultButton = dbOk;
    TAppDialogCaptions Captions;
    TAppDialogIcons Icons = {aiOk, aiNo, aiOk, aiCancel};
    TAppDialogButtons CustomIcons;
};

class TfrmAppDialog;

// The program's message boxes and questions: one modal dialog with the kind's icon, a
// coloured title, the message (scrolling when it is taller than half the work area), the
// buttons and optional details; Ctrl+C copies all of it.
class TAppDialog
{
public:
    static TAppDialogOptions MakeOptions(TAppDialogKind AKind, const QString &AMessage,
                                         const QString &ATitle = QString());
    // Shows the dialog modally and returns the result of the button pressed; closing the
    // window gives the result of the cancel button. Starts the UI framework first. Before the
    // main window exists the dialog has no owner and its own taskbar entry.
    static TModalResult Show(const TAppDialogOptions &AOptions);
    static void Information(const QString &AMessage, const QString &ATitle = QString());
    static void Success(const QString &AMessage, const QString &ATitle = QString());
    static void Error(const QString &AMessage, const QString &ATitle = QString(),
                      const QString &ADetails = QString());
    // True only for yes. The default button is yes when ADefaultYes, else no; a non-blank
    // AYesCaption replaces "Tak".
    static bool Confirm(const QString &AMessage, const QString &ATitle = QString(),
                        bool ADefaultYes = true, const QString &AYesCaption = QString());

    static TAppDialogButtons EffectiveButtons(const TAppDialogOptions &AOptions);
    static TAppDialogButton EffectiveDefault(const TAppDialogOptions &AOptions);
    // The button that Esc and the close box press.
    static TAppDialogButton CancelButton(const TAppDialogOptions &AOptions);
    static QString EffectiveTitle(const TAppDialogOptions &AOptions);
    static QString ButtonCaption(const TAppDialogOptions &AOptions, TAppDialogButton AButton);
    static TAppIcon ButtonIcon(const TAppDialogOptions &AOptions, TAppDialogButton AButton);
    static TModalResult MapResult(const TAppDialogOptions &AOptions, int AResult);

    static QString DefaultTitle(TAppDialogKind AKind);
    static TAppIcon KindIcon(TAppDialogKind AKind);
    static QColor KindColor(TAppDialogKind AKind);
    static QString DefaultCaption(TAppDialogButton AButton);
    static TAppIcon DefaultIcon(TAppDialogButton AButton);
    static TModalResult ButtonResult(TAppDialogButton AButton);

    // Runs a prepared dialog modally and returns the window's result (QDialog::exec when
    // empty). Tests put an answer here instead of a real modal loop.
    static inline std::function<int(TfrmAppDialog &ADialog)> Exec;
    // Information, warnings and errors are announced with a sound; success and questions
    // are not.
    static bool PlaysSound(TAppDialogKind AKind);
    // Plays that sound (the desktop's bell when empty).
    static inline std::function<void(TAppDialogKind AKind)> OnSound;

    static int RunModal(TfrmAppDialog &ADialog);
    // The window a new dialog belongs to: the active modal window, else the active window,
    // else the main window.
    static QWidget *DialogParent();
};

class TfrmAppDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAppDialog(QWidget *AParent = nullptr);
    ~TfrmAppDialog() override;

    void Prepare(const TAppDialogOptions &AOptions);
    const TAppDialogOptions &Options() const { return FOptions; }
    QPushButton *ButtonControl(TAppDialogButton AButton) const;
    bool IsButtonVisible(TAppDialogButton AButton) const;
    QString ClipboardText() const;
    bool DetailsVisible() const;
    void SetDetailsVisible(bool AVisible);
    // Replaces the message while the dialog is open (the idle countdown rewrites it).
    void SetMessageText(const QString &AText);
    // Sizes the message area: its text's height, at most half the work area; a longer text
    // scrolls inside it.
    void UpdateMessageHeight();
    int MessageAreaHeight() const;

    // Esc and the close box press the cancel button.
    void reject() override;

protected:
    void showEvent(QShowEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
    static bool IsCopyKey(const QKeyEvent *AEvent);
    void ThemeChanged();
    void ScaleChanged();
    void SizeButton(QPushButton *AButton, const QStringList &ACaptions);
    void Refit();

    TAppDialogOptions FOptions;
    QScrollArea *FlcMain = nullptr;
    QLabel *FimgIcon = nullptr;
    QLabel *FlblTitle = nullptr;
    QScrollArea *FscrMessage = nullptr;
    QLabel *FlblMessage = nullptr;
    QPlainTextEdit *FmemDetails = nullptr;
    QPushButton *FbtnDetails = nullptr;
    std::array<QPushButton *, 4> FButtons = {};
    int FMessageScale = 0;
};
