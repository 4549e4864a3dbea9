/*
 * Parses option text into an ordered list of name and value pairs, answers lookups from it and
 * writes it back. Lookups and Set go through IndexOf, so the earliest entry of a repeated name
 * decides, while Remove takes out every entry of the name.
 */
#include "uDbOptions.h"

#include <QRegularExpression>

TDbOptions TDbOptions::FromText(const QString &AText)
{
    TDbOptions result;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    const QStringList lines = AText.split(lineBreak, Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        // For "a=b=c" the position is 1, so the name is "a" and the value "b=c". Neither side is
        // trimmed: spaces around the sign stay in the name or value.
        result.FOptions.append({line.left(equals), line.mid(equals + 1)});
    }
    return result;
}

qsizetype TDbOptions::IndexOf(const QString &AName) const
{
    for (qsizetype i = 0; i < FOptions.size(); ++i) {
        if (FOptions.at(i).Name.compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool TDbOptions::Has(const QString &AName) const
{
    return IndexOf(AName) >= 0;
}

QString TDbOptions::Value(const QString &AName) const
{
    const qsizetype index = IndexOf(AName);
    return index >= 0 ? FOptions.at(index).Value : QString();
}

// A name that is present with an empty value ends the search too.
QString TDbOptions::FirstValue(const QStringList &ANames) const
{
    for (const QString &name : ANames) {
        const qsizetype index = IndexOf(name);
        if (index >= 0)
            return FOptions.at(index).Value;
    }
    return QString();
}

void TDbOptions::Set(const QString &AName, const QString &AValue)
{
    const qsizetype index = IndexOf(AName);
    if (index >= 0)
        FOptions[index].Value = AValue;
    else
        FOptions.append({AName, AValue});
}

void TDbOptions::Remove(const QString &AName)
{
    // Going from the end, a removal shifts only entries already looked at, so no duplicate is
    // skipped.
    for (qsizetype i = FOptions.size() - 1; i >= 0; --i) {
        if (FOptions.at(i).Name.compare(AName, Qt::CaseInsensitive) == 0)
            FOptions.removeAt(i);
    }
}

QString TDbOptions::ToText() const
{
    QString text;
    for (const TOption &option : FOptions)
        text += option.Name + QLatin1Char('=') + option.Value + QStringLiteral("\r\n");
    return text;
}
