/*
 * Keeps an amount and the text of its box in step. The value, the empty flag and the shown text
 * change together in SetValue and Clear, and typed text reaches them through Commit, which runs on
 * Enter and when the focus leaves the box. The validator turns away impossible keys as they come;
 * Commit decides whether the finished text is an amount.
 */
#include "uAppMoneyEdit.h"

#include "uStringUtils.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QValidator>

#include <algorithm>

namespace {

// Lets through what can still become an amount with at most ADecimals decimals.
class TMoneyValidator : public QValidator
{
public:
    TMoneyValidator(int ADecimals, QObject *AParent)
        : QValidator(AParent)
        , FPattern(ADecimals > 0
                       ? QStringLiteral("^[+-]?[0-9 \\x{00A0}\\x{202F}]*(?:[.,][0-9]{0,%1})?"
                                        "(?: ?zł?)?\\z")
                             .arg(ADecimals)
                       : QStringLiteral("^[+-]?[0-9 \\x{00A0}\\x{202F}]*(?: ?zł?)?\\z"))
    {}

    State validate(QString &AInput, int &) const override
    {
        if (!FPattern.match(AInput).hasMatch())
            return Invalid;
        if (TStringUtils::Trim(AInput).isEmpty() || TMoney::Parse(AInput))
            return Acceptable;
        // A lone "-" fits the pattern but is no amount yet; Intermediate lets the key in so that
        // typing can go on.
        return Intermediate;
    }

private:
    QRegularExpression FPattern;
};

} // namespace

TAppMoneyEdit::TAppMoneyEdit(int ADecimals, QWidget *AParent)
    : QLineEdit(AParent)
    , FDecimals(std::clamp(ADecimals, 0, 4))
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValidator(new TMoneyValidator(FDecimals, this));
}

void TAppMoneyEdit::SetValue(TMoney AValue)
{
    // Compared before the fields change; the signal goes out last, so a listener reads the new
    // value and text.
    const bool changed = FEmpty || AValue != FValue;
    FValue = AValue;
    FEmpty = false;
    ShowValue();
    if (changed)
        emit ValueChanged();
}

void TAppMoneyEdit::Clear()
{
    const bool changed = !FEmpty;
    FValue = TMoney();
    FEmpty = true;
    ShowValue();
    if (changed)
        emit ValueChanged();
}

bool TAppMoneyEdit::IsTextValid() const
{
    return TStringUtils::Trim(text()).isEmpty() || TMoney::Parse(text()).has_value();
}

bool TAppMoneyEdit::Commit()
{
    // Untouched text is not read back, since it may be rounded: 1.2345 shown as "1,23" would
    // otherwise become 1.23.
    if (text() == ShownText())
        return true;
    if (TStringUtils::Trim(text()).isEmpty()) {
        Clear();
        return true;
    }
    const std::optional<TMoney> value = TMoney::Parse(text());
    if (!value) {
        emit InvalidInput(InvalidAmountText());
        return false;
    }
    SetValue(*value);
    return true;
}

QString TAppMoneyEdit::FormatValue(TMoney AValue, int ADecimals)
{
    return AValue.Text(std::clamp(ADecimals, 0, 4), true);
}

QString TAppMoneyEdit::InvalidAmountText()
{
    return QStringLiteral("Niepoprawna kwota");
}

void TAppMoneyEdit::keyPressEvent(QKeyEvent *AEvent)
{
    // Taken before the base class handles the key, so a returnPressed listener finds the new
    // value.
    if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter)
        Commit();
    QLineEdit::keyPressEvent(AEvent);
}

void TAppMoneyEdit::focusOutEvent(QFocusEvent *AEvent)
{
    QLineEdit::focusOutEvent(AEvent);
    // A context menu or a switch to another window takes the focus only for a while, so half-typed
    // text is left alone.
    if (AEvent->reason() != Qt::PopupFocusReason && AEvent->reason() != Qt::ActiveWindowFocusReason)
        Commit();
}

void TAppMoneyEdit::ShowValue()
{
    const QString shown = ShownText();
    if (text() != shown)
        setText(shown);
}

QString TAppMoneyEdit::ShownText() const
{
    return FEmpty ? QString() : FormatValue(FValue, FDecimals);
}
