/*
 * Judges e-mail addresses by their shape and takes address lists apart. Split alone knows the
 * separators; IsValidList and Join both work on its pieces, so surplus separators drop out before
 * either sees them.
 */
#include "uMailAddress.h"

#include "uStringUtils.h"

namespace {

constexpr int MaximumLength = 254;

} // namespace

bool TMailAddress::IsValid(const QString &AAddress)
{
    const QString address = TStringUtils::Trim(AAddress);
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at < 1 || address.lastIndexOf(QLatin1Char('@')) != at)
        return false;
    const qsizetype dot = address.indexOf(QLatin1Char('.'), at + 1);
    // A dot straight after the "@" fails even when another follows: in "a@.b.pl" the first dot
    // found is at at + 1.
    if (dot < 0 || dot == at + 1)
        return false;
    return !address.endsWith(QLatin1Char('.')) && !address.contains(QLatin1Char(' '))
           && address.size() <= MaximumLength;
}

bool TMailAddress::IsValidList(const QString &AList)
{
    const QStringList addresses = Split(AList);
    // A text of separators only, such as "; ,", has no pieces and would otherwise pass the loop
    // unchecked.
    if (addresses.isEmpty())
        return false;
    for (const QString &address : addresses) {
        if (!IsValid(address))
            return false;
    }
    return true;
}

QStringList TMailAddress::Split(const QString &AList)
{
    QString list = AList;
    list.replace(QLatin1Char(','), QLatin1Char(';'));
    QStringList result;
    for (const QString &piece : list.split(QLatin1Char(';'))) {
        const QString address = TStringUtils::Trim(piece);
        if (!address.isEmpty())
            result << address;
    }
    return result;
}

QString TMailAddress::Join(const QString &AList)
{
    return Split(AList).join(QStringLiteral("; "));
}
