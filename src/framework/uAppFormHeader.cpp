/*
 * Turns the logo, title and subtitle of a form into one compact line and keeps it so when a
 * label's text changes later. Sync finds the labels by name or by their place in the layouts,
 * corrects the properties that differ and attaches a hook to title and subtitle. A hook compares
 * its label's text with the last one seen, before a paint and from an idle callback, and then fits
 * the width or cleans the subtitle again. The company text is one value for the whole process;
 * setting it touches no label by itself, so it has to be set before Sync.
 */
#include "uAppFormHeader.h"

#include "uAppIdle.h"
#include "uAppScale.h"
#include "uAppWindows.h"
#include "uStringUtils.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace {

// Built on first use, so it is ready whatever the order in which the program's static objects are
// constructed.
QString &Company()
{
    static QString text;
    return text;
}

QList<QPointer<TAppLabelHook>> &LabelHooks()
{
    static QList<QPointer<TAppLabelHook>> hooks;
    return hooks;
}

const QString FirmaPrefix = QStringLiteral("Firma: ");

bool IsSeparator(QChar AChar)
{
    switch (AChar.unicode()) {
    case u',':
    case u'-':
    case u':':
    case u';':
    case 0x0096:
    case 0x2013: // en dash
    case 0x2014: // em dash
        return true;
    default:
        return false;
    }
}

bool IsWordChar(QChar AChar)
{
    return AChar.isLetterOrNumber() || AChar == QLatin1Char('_');
}

// The first occurrence of ANeedle that is not part of a longer word: a company called "Ala"
// must not cut "Alan" out of a subtitle.
qsizetype WholeWordIndex(const QString &AText, const QString &ANeedle)
{
    // ANeedle must not be empty, as its first and last characters are read below. Looking for
    // "Ala" in "Alan, Ala", index 0 fails because "n" follows, the search goes on from 1 and index
    // 6 is returned.
    qsizetype from = 0;
    while (true) {
        const qsizetype index = AText.indexOf(ANeedle, from, Qt::CaseSensitive);
        if (index < 0)
            return -1;
        const qsizetype end = index + ANeedle.size();
        // A boundary is demanded only where the needle itself begins or ends with a word
        // character: a company ending in a dot matches even with a letter right behind it.
        const bool startsWord =
            index == 0 || !IsWordChar(AText[index - 1]) || !IsWordChar(ANeedle.front());
        const bool endsWord =
            end >= AText.size() || !IsWordChar(AText[end]) || !IsWordChar(ANeedle.back());
        if (startsWord && endsWord)
            return index;
        from = index + 1;
    }
}

void CheckLabelHooks()
{
    QList<QPointer<TAppLabelHook>> &hooks = LabelHooks();
    hooks.removeAll(QPointer<TAppLabelHook>());
    // Check runs TextChanged, which may lead to hooks being added or removed. The loop walks a
    // copy and tests each pointer again.
    const QList<QPointer<TAppLabelHook>> copy = hooks;
    for (const QPointer<TAppLabelHook> &hook : copy) {
        if (hook)
            hook->Check();
    }
}

// Compares with isHidden, the widget's own flag: isVisible would be false for every label of a
// form that is not shown yet.
bool SetHidden(QWidget *AWidget, bool AHidden)
{
    if (AWidget->isHidden() == AHidden)
        return false;
    AWidget->setHidden(AHidden);
    return true;
}

} // namespace

QString TAppFormHeader::CompanyText()
{
    return Company();
}

void TAppFormHeader::SetCompanyText(const QString &AText)
{
    Company() = AText;
}

QString TAppFormHeader::StripCompany(const QString &AText)
{
    const QString company = TStringUtils::Trim(Company());
    // Without a company the text comes back untouched, neither trimmed nor capitalised.
    if (company.isEmpty())
        return AText;
    const qsizetype index = WholeWordIndex(AText, company);
    if (index < 0)
        return AText;
    qsizetype start = index;
    qsizetype length = company.size();
    // The prefix has 7 characters, so it can stand only before an index of 7 or more. In "Raport -
    // Firma: Ala" the company is at 16, the cut runs from 9 for 10 characters, and "Raport" is
    // left once the dash is gone.
    if (index >= FirmaPrefix.size()
        && AText.mid(index - FirmaPrefix.size(), FirmaPrefix.size())
                   .compare(FirmaPrefix, Qt::CaseInsensitive)
               == 0) {
        start -= FirmaPrefix.size();
        length += FirmaPrefix.size();
    }
    QString rest = TStringUtils::Trim(QString(AText).remove(start, length));
    while (!rest.isEmpty() && IsSeparator(rest.front()))
        rest = TStringUtils::Trim(rest.mid(1));
    while (!rest.isEmpty() && IsSeparator(rest.back()))
        rest = TStringUtils::Trim(rest.left(rest.size() - 1));
    if (!rest.isEmpty())
        rest[0] = rest[0].toUpper();
    return rest;
}

bool TAppFormHeader::IsGenericSubtitle(const QString &AText)
{
    // Strips once more even when the caller has done so: "Ala Ala" cleaned to "Ala" still counts
    // as generic for the company "Ala".
    const QString text = TStringUtils::Trim(StripCompany(AText));
    return text.isEmpty()
           || text.compare(TStringUtils::Trim(TAppWindows::ApplicationTitle()), Qt::CaseInsensitive)
                  == 0
           || text.compare(QStringLiteral("QVR Software"), Qt::CaseInsensitive) == 0;
}

QWidget *TAppFormHeader::FindLogo(const QWidget *AForm)
{
    if (!AForm)
        return nullptr;
    if (auto *logo = AForm->findChild<QWidget *>(QStringLiteral("liLogo")))
        return logo;
    return AForm->findChild<QWidget *>(QStringLiteral("imgLogo"));
}

QLayout *TAppFormHeader::LayoutOf(const QWidget *AWidget, int *AIndex)
{
    if (!AWidget || !AWidget->parentWidget() || !AWidget->parentWidget()->layout())
        return nullptr;
    // Searches level by level through the parent's layout and the layouts nested in it. AIndex is
    // written only when the widget is found.
    QList<QLayout *> pending{AWidget->parentWidget()->layout()};
    while (!pending.isEmpty()) {
        QLayout *layout = pending.takeFirst();
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (item->widget() == AWidget) {
                if (AIndex)
                    *AIndex = i;
                return layout;
            }
            if (item->layout())
                pending.append(item->layout());
        }
    }
    return nullptr;
}

QBoxLayout *TAppFormHeader::BoxLayoutOf(const QWidget *AWidget)
{
    return qobject_cast<QBoxLayout *>(LayoutOf(AWidget));
}

QLabel *TAppFormHeader::FindTitle(const QWidget *AForm)
{
    if (!AForm)
        return nullptr;
    if (auto *title = AForm->findChild<QLabel *>(QStringLiteral("lblTitle")))
        return title;
    // Without a named title, the first label in a layout nested beside the logo is taken; labels
    // lying directly next to the logo are not considered.
    QLayout *group = LayoutOf(FindLogo(AForm));
    if (!group)
        return nullptr;
    for (int i = 0; i < group->count(); ++i) {
        QLayout *sub = group->itemAt(i)->layout();
        if (!sub)
            continue;
        for (int j = 0; j < sub->count(); ++j) {
            if (auto *label = qobject_cast<QLabel *>(sub->itemAt(j)->widget()))
                return label;
        }
    }
    return nullptr;
}

QLabel *TAppFormHeader::FindSubtitle(const QLabel *ATitle)
{
    QLayout *group = LayoutOf(ATitle);
    if (!group)
        return nullptr;
    for (int i = 0; i < group->count(); ++i) {
        auto *label = qobject_cast<QLabel *>(group->itemAt(i)->widget());
        if (label && label != ATitle)
            return label;
    }
    return nullptr;
}

int TAppFormHeader::TitleWidth(const QLabel *ALabel)
{
    if (!ALabel)
        return 0;
    // The spare room is 8 pixels at 100 % and 12 at 150 %.
    const int scale = TAppScale::FormScale(TAppWindows::FormOf(ALabel));
    return QFontMetrics(ALabel->font()).horizontalAdvance(ALabel->text())
           + TAppWindows::MulDiv(8, scale, 100);
}

void TAppFormHeader::FitTitleWidth(QLabel *ALabel)
{
    const int width = TitleWidth(ALabel);
    // A null label has width 0 and stops at the first test, before it is dereferenced.
    if (width >= 1 && (ALabel->minimumWidth() != width || ALabel->maximumWidth() != width))
        ALabel->setFixedWidth(width);
}

int TAppFormHeader::TextDescent(const QLabel *ALabel)
{
    return ALabel ? QFontMetrics(ALabel->font()).descent() : 0;
}

void TAppFormHeader::CleanSubtitle(QLabel *ALabel)
{
    if (!ALabel)
        return;
    const QString cleaned = StripCompany(ALabel->text());
    if (cleaned != ALabel->text())
        ALabel->setText(cleaned);
    // This also shows a label again once its text has become specific.
    SetHidden(ALabel, IsGenericSubtitle(cleaned));
}

bool TAppFormHeader::Sync(QWidget *AForm)
{
    if (!AForm || AForm == TAppWindows::MainWindow())
        return false;
    QWidget *logo = FindLogo(AForm);
    if (!logo || !LayoutOf(logo))
        return false;
    // A hidden logo keeps its item in the layout, so FindTitle can still reach the title through
    // it.
    bool changed = SetHidden(logo, true);

    QLabel *title = FindTitle(AForm);
    QBoxLayout *group = BoxLayoutOf(title);
    if (!group)
        return changed;
    QLabel *subtitle = FindSubtitle(title);

    // The cap is 13 points at 100 % and 26 at 200 %, but not below 8. A font set in pixels reports
    // a point size of -1 and is left as it is.
    const int cap = std::max(8, TAppWindows::MulDiv(13, TAppScale::FormScale(AForm), 100));
    if (title->font().pointSizeF() > cap) {
        QFont font = title->font();
        font.setPointSizeF(cap);
        title->setFont(font);
        changed = true;
    }
    if (group->direction() != QBoxLayout::LeftToRight) {
        group->setDirection(QBoxLayout::LeftToRight);
        changed = true;
    }
    // TTitleHook looks for the left flag before it fits a changed title.
    if (group->itemAt(group->indexOf(title))->alignment() != (Qt::AlignLeft | Qt::AlignBottom)) {
        group->setAlignment(title, Qt::AlignLeft | Qt::AlignBottom);
        changed = true;
    }
    // Measured after the font was capped, or the width would belong to the larger font.
    const int width = TitleWidth(title);
    if (width >= 1 && (title->minimumWidth() != width || title->maximumWidth() != width)) {
        title->setFixedWidth(width);
        changed = true;
    }
    TTitleHook::Attach(title);

    if (subtitle) {
        const int index = group->indexOf(subtitle);
        if (group->stretch(index) != 1) {
            group->setStretch(index, 1);
            changed = true;
        }
        if (group->itemAt(index)->alignment() != Qt::AlignBottom) {
            group->setAlignment(subtitle, Qt::AlignBottom);
            changed = true;
        }
        // Both labels stand on the bottom edge, so the one with the deeper descent has the higher
        // baseline. Descents of 6 and 4 give the subtitle a bottom margin of 2.
        const int offset = std::max(0, TextDescent(title) - TextDescent(subtitle));
        if (subtitle->contentsMargins().bottom() != offset) {
            QMargins margins = subtitle->contentsMargins();
            margins.setBottom(offset);
            subtitle->setContentsMargins(margins);
            changed = true;
        }
        const QString cleaned = StripCompany(subtitle->text());
        if (cleaned != subtitle->text()) {
            subtitle->setText(cleaned);
            changed = true;
        }
        // SetHidden stands first so that it runs even when changed is already true.
        changed = SetHidden(subtitle, IsGenericSubtitle(cleaned)) || changed;
        TSubtitleHook::Attach(subtitle);
    }
    return changed;
}

// The label is the parent and so destroys the hook together with itself.
TAppLabelHook::TAppLabelHook(QLabel *ALabel)
    : QObject(ALabel)
    , FLabel(ALabel)
    , FText(ALabel->text())
{
    ALabel->installEventFilter(this);
    LabelHooks().append(this);
    TAppIdle::Add(&LabelHooks(), &CheckLabelHooks);
}

TAppLabelHook::~TAppLabelHook()
{
    LabelHooks().removeAll(QPointer<TAppLabelHook>(this));
}

bool TAppLabelHook::eventFilter(QObject *AObject, QEvent *AEvent)
{
    if (AObject == FLabel && AEvent->type() == QEvent::Paint)
        Check();
    // The event goes on to the label, which then paints with what Check has set.
    return false;
}

void TAppLabelHook::Check()
{
    if (FLabel->text() == FText)
        return;
    // The text is remembered after TextChanged, because cleaning may set it anew; remembered
    // before, the hook's own change would count as another one.
    TextChanged();
    FText = FLabel->text();
}

TTitleHook *TTitleHook::Attach(QLabel *ALabel)
{
    if (!ALabel)
        return nullptr;
    // An empty name matches any object of the type, so repeated calls of Sync find the first hook
    // instead of stacking new ones.
    if (auto *hook = ALabel->findChild<TTitleHook *>(QString(), Qt::FindDirectChildrenOnly))
        return hook;
    return new TTitleHook(ALabel);
}

void TTitleHook::TextChanged()
{
    QLayout *group = TAppFormHeader::LayoutOf(FLabel);
    if (group && (group->itemAt(group->indexOf(FLabel))->alignment() & Qt::AlignLeft))
        TAppFormHeader::FitTitleWidth(FLabel);
}

TSubtitleHook *TSubtitleHook::Attach(QLabel *ALabel)
{
    if (!ALabel)
        return nullptr;
    if (auto *hook = ALabel->findChild<TSubtitleHook *>(QString(), Qt::FindDirectChildrenOnly))
        return hook;
    return new TSubtitleHook(ALabel);
}

void TSubtitleHook::TextChanged()
{
    TAppFormHeader::CleanSubtitle(FLabel);
}
