#pragma once

#include <framework/uMoney.h>

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

enum TIndicatorSource { isCatalog, isManual };

// One value fixed by law or by an official announcement, valid from a day until the next
// row of the same code. Rates are percentages (19.52 means 19.52 %), amounts are in złoty.
struct TIndicatorValue
{
    qint32 Id = 0;
    QString Code;
    QDate ValidFrom;
    TMoney Value;
    TIndicatorSource Source = isCatalog;
    QString LegalAct;
    QString EnteredBy;
    QDateTime EnteredAt;
};

using TIndicatorValues = QList<TIndicatorValue>;

// The built-in catalogue, built anew on every call; the caller owns the copy.
TIndicatorValues IndicatorCatalog();

// The row of the code valid on the day: the latest start not after the day, the earlier row
// winning between two of the same start. False and an empty record when there is none.
bool FindIndicator(const TIndicatorValues &ACatalog, const QString &ACode, const QDate &ADate,
                   TIndicatorValue &AValue);

QString NormalizeIndicatorCode(const QString &ACode);

void AddIndicator(TIndicatorValues &ACatalog, const QString &ACode, const QDate &AValidFrom,
                  TMoney AValue, const QString &ALegalAct);
// The interest rates that the law ties to the rates of the National Bank of Poland.
void AddStatutoryInterest(TIndicatorValues &ACatalog, const QDate &ADate, TMoney AReferenceRate,
                          const QString &ALegalAct);
void AddCommercialInterest(TIndicatorValues &ACatalog, const QDate &ADate, TMoney AReferenceRate,
                           const QString &ALegalAct);
void AddTaxInterest(TIndicatorValues &ACatalog, const QDate &ADate, TMoney ALombardRate,
                    const QString &ALegalAct);
