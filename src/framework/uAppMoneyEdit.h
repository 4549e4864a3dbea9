#pragma once

#include "uMoney.h"

#include <QLineEdit>
#include <QString>

// An amount box on the program's money value: right-aligned, shown as "1 234,50" with a
// plain space between thousands and a minus sign before negative amounts. Keys that cannot
// make an amount (letters, a second comma, more decimals than the box has) are refused as
// they are typed; what was typed is taken when the box is left or Enter is pressed. Text that
// is still no amount (a lone minus sign, a number beyond the money range) stays in the box,
// the value stays as it was and InvalidInput reports "Niepoprawna kwota".
class TAppMoneyEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TAppMoneyEdit(int ADecimals = 2, QWidget *AParent = nullptr);

    int Decimals() const { return FDecimals; }
    // 0 for an empty box.
    TMoney Value() const { return FValue; }
    bool IsEmpty() const { return FEmpty; }
    // The box shows the value rounded to its decimals; the value itself is kept whole until
    // the user types another one.
    void SetValue(TMoney AValue);
    void Clear();

    bool IsTextValid() const;
    bool Commit();

    // The amount as the box shows it: grouped thousands, ADecimals decimals.
    static QString FormatValue(TMoney AValue, int ADecimals);
    static QString InvalidAmountText();

signals:
    void ValueChanged();
    void InvalidInput(const QString &AMessage);

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void focusOutEvent(QFocusEvent *AEvent) override;

private:
    void ShowValue();
    QString ShownText() const;

    int FDecimals = 2;
    TMoney FValue;
    bool FEmpty = true;
};
