#pragma once

#include <QObject>
#include <QString>

class QBoxLayout;
class QLayout;
class QLabel;
class QWidget;

// The header at the top of a window: a logo ("imgLogo" or "liLogo"), a title ("lblTitle")
// and the subtitle beside it. At every showing the header becomes one compact line: the logo
// is hidden, title and subtitle share a baseline, the title font is capped and the title is
// exactly as wide as its text. The subtitle never repeats the company the shell shows
// elsewhere, and a subtitle that then says nothing specific is hidden.
class TAppFormHeader
{
public:
    // The text by which subtitles would name the chosen company; set by the shell.
    static QString CompanyText();
    static void SetCompanyText(const QString &AText);

    // True when it changed anything. Leaves the main window and forms without a logo alone.
    static bool Sync(QWidget *AForm);
    // Removes the first whole-word occurrence of the company text, with a "Firma: " right
    // before it, and the separators left at either end; the rest starts with a capital.
    static QString StripCompany(const QString &AText);
    // Nothing specific left: empty, the program's title or "QVR Software".
    static bool IsGenericSubtitle(const QString &AText);

    static QWidget *FindLogo(const QWidget *AForm);
    static QLabel *FindTitle(const QWidget *AForm);
    static QLabel *FindSubtitle(const QLabel *ATitle);
    // The layout that holds AWidget directly, and its index there.
    static QLayout *LayoutOf(const QWidget *AWidget, int *AIndex = nullptr);
    static QBoxLayout *BoxLayoutOf(const QWidget *AWidget);
    static int TitleWidth(const QLabel *ALabel);
    static void FitTitleWidth(QLabel *ALabel);
    static int TextDescent(const QLabel *ALabel);
    // Applies the subtitle rules to a label: its text without the company, shown only when
    // something specific is left.
    static void CleanSubtitle(QLabel *ALabel);
};

// Watches a header label for a changed text. Qt does not announce a changed label text, so
// the hook looks before the label paints and, for a label that is hidden or not painted yet,
// when the program is idle.
class TAppLabelHook : public QObject
{
    Q_OBJECT

public:
    ~TAppLabelHook() override;

    bool eventFilter(QObject *AObject, QEvent *AEvent) override;
    // Acts when the text changed since the last look.
    void Check();

protected:
    explicit TAppLabelHook(QLabel *ALabel);
    virtual void TextChanged() = 0;

    QLabel *FLabel = nullptr;

private:
    QString FText;
};

// Keeps a title label as wide as its text when the text changes later.
class TTitleHook : public TAppLabelHook
{
    Q_OBJECT

public:
    static TTitleHook *Attach(QLabel *ALabel);

protected:
    void TextChanged() override;

private:
    using TAppLabelHook::TAppLabelHook;
};

// Cleans a subtitle label again whenever its text changes.
class TSubtitleHook : public TAppLabelHook
{
    Q_OBJECT

public:
    static TSubtitleHook *Attach(QLabel *ALabel);

protected:
    void TextChanged() override;

private:
    using TAppLabelHook::TAppLabelHook;
};
