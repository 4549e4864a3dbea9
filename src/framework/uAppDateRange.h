#pragma once

#include "uAppLayout.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class TAppDateEdit;

enum TAppDateRangePreset {
    drpAll,
    drpThisMonth,
    drpLastMonth,
    drpThisQuarter,
    drpLastQuarter,
    drpThisYear,
    drpLastYear,
    drpCustom
};

constexpr int AppDateRangePresetCount = drpCustom + 1;

// A range of whole days; a null date leaves that side open, and both null is all dates.
struct TAppDateRange
{
    QDate DateFrom;
    QDate DateTo;

    static TAppDateRange All() { return {}; }
    // The zero date counts as an open side.
    static TAppDateRange Make(const QDate &ADateFrom, const QDate &ADateTo);
    // The calendar period of the preset around AToday; all dates for drpAll and drpCustom.
    static TAppDateRange ForPreset(TAppDateRangePreset APreset, const QDate &AToday);
    static QString PresetCaption(TAppDateRangePreset APreset);
    static QStringList PresetCaptions();

    bool IsAll() const { return DateFrom.isNull() && DateTo.isNull(); }
    // "wszystkie daty", "od …", "do …" or "… - …" with the user's short dates.
    QString Text() const;
    // Every moment of a day in the range; a moment without a date (the zero date) is in an
    // all-dates range only.
    bool Contains(const QDate &ADate) const;
    bool Contains(const QDateTime &AValue) const;

    bool operator==(const TAppDateRange &) const = default;
};

// A date filter above a list: an optional "Data:" combo of the kinds of date the list can be
// filtered by, a combo of ready periods captioned by the window and the boxes "Od:" and
// "Do:". OnChange is called once for every change of the range or the kind, by the user or
// the program, but never while the filter is being built.
class TAppDateRangeFilter : public QObject
{
    Q_OBJECT

public:
    // Raises EArgumentError when AParent is missing. A null AToday is today.
    TAppDateRangeFilter(QObject *AOwner, TAppLayoutGroup *AParent, const QString &ACaption,
                        TAppDateRangePreset APreset, const QStringList &ADateKinds,
                        const QDate &AToday = QDate());

    // None when fewer than two kinds were given.
    QComboBox *KindCombo() const { return FcmbKind; }
    QComboBox *PresetCombo() const { return FcmbPreset; }
    TAppDateEdit *FromEdit() const { return FedtFrom; }
    TAppDateEdit *ToEdit() const { return FedtTo; }

    QDate Today() const { return FToday; }
    void SetToday(const QDate &AToday);
    TAppDateRange Range() const;
    void SetRange(const TAppDateRange &ARange);
    TAppDateRangePreset Preset() const;
    void SetPreset(TAppDateRangePreset APreset);
    int DateKind() const;
    void SetDateKind(int AKind);
    void SetDateFrom(const QDate &ADate);
    void SetDateTo(const QDate &ADate);

    // A row for a filter: a hidden horizontal group across AParent at its top, at AIndex
    // when that is 0 or more.
    static TAppLayoutGroup *AddPanel(TAppLayoutGroup *AParent, int AIndex = -1);

    std::function<void()> OnChange;

private:
    // Raises the nesting counter for its lifetime: no OnChange, edit events ignored.
    class TUpdating
    {
    public:
        explicit TUpdating(TAppDateRangeFilter &AFilter)
            : FFilter(AFilter)
        {
            ++FFilter.FUpdating;
        }
        ~TUpdating() { --FFilter.FUpdating; }
        TUpdating(const TUpdating &) = delete;
        TUpdating &operator=(const TUpdating &) = delete;

    private:
        TAppDateRangeFilter &FFilter;
    };

    void Changed();
    void ShowRange(const TAppDateRange &ARange);
    void DateEdited(bool AFromChanged);
    void PresetChosen(int AIndex);

    QComboBox *FcmbKind = nullptr;
    QComboBox *FcmbPreset = nullptr;
    TAppDateEdit *FedtFrom = nullptr;
    TAppDateEdit *FedtTo = nullptr;
    QDate FToday;
    int FUpdating = 0;
};
