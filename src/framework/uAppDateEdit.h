#pragma once

#include <QDate>
#include <QDateTime>
#include <QFrame>
#include <QLineEdit>
#include <QString>

class QAction;
class QCalendarWidget;
class QPushButton;
class QTimeEdit;

enum TAppDateEditKind { dekDate, dekDateTime };

class TAppDateEdit;

// The drop-down of a date edit: a calendar and the buttons "Dziś" (date edits) or "Teraz"
// (date and time edits), "Wyczyść" and "Anuluj"; a date and time edit also has a time box
// and "OK".
class TAppDatePopup : public QFrame
{
    Q_OBJECT

public:
    explicit TAppDatePopup(TAppDateEdit *AEdit);

    QCalendarWidget *Calendar() const { return FcalDate; }
    QTimeEdit *TimeEdit() const { return FtmeTime; }
    QPushButton *Button(const char *AName) const;
    // Shows the edit's value (today when it is empty) before the drop-down opens.
    void Prepare();

private:
    TAppDateEdit *FEdit = nullptr;
    QCalendarWidget *FcalDate = nullptr;
    QTimeEdit *FtmeTime = nullptr;
};

// A date (or date and time) edit that can be empty, as the program's dates can: the zero
// date is an empty box. The user types a date in the Polish order ("15.02.2025", "15.02.25",
// "15.02", "15022025" or "2025-02-15") or picks one from the drop-down (F4 or Alt+Down). What
// was typed is taken when the box is left or Enter is pressed; text that is no date stays in
// the box, the value stays as it was and InvalidInput reports "Niepoprawna data", so nothing
// typed is lost.
class TAppDateEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TAppDateEdit(QWidget *AParent = nullptr, TAppDateEditKind AKind = dekDate);

    TAppDateEditKind Kind() const { return FKind; }
    // Null when the box is empty.
    QDate Date() const;
    QDateTime DateTime() const { return FValue; }
    bool IsEmpty() const { return !FValue.isValid(); }
    // A null or zero date empties the box; a date edit keeps no time.
    void SetDate(const QDate &ADate);
    void SetDateTime(const QDateTime &AValue);
    void Clear();

    // True when the box holds a date or nothing.
    bool IsTextValid() const;
    // Takes what was typed; false (and InvalidInput) when it is no date.
    bool Commit();

    void ShowPopup();
    void HidePopup();
    TAppDatePopup *Popup() const { return FPopup; }

    // Reads a date as a user types it. Empty text gives an invalid value and true; text that
    // is no date gives false. Two-digit years lie within fifty years of ATodays's year, a
    // missing year is ATodays's.
    static bool ParseText(const QString &AText, TAppDateEditKind AKind, const QDate &AToday,
                          QDateTime &AValue);
    static QString FormatValue(const QDateTime &AValue, TAppDateEditKind AKind);
    static QString InvalidDateText();

signals:
    // The value changed, by the user or by the program.
    void DateChanged();
    void InvalidInput(const QString &AMessage);

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void focusOutEvent(QFocusEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;

private:
    friend class TAppDatePopup;
    void Pick(const QDateTime &AValue);
    void ShowValue();
    void UpdateDropIcon();

    TAppDateEditKind FKind = dekDate;
    QAction *FactDropDown = nullptr;
    QDateTime FValue;
    TAppDatePopup *FPopup = nullptr;
};
