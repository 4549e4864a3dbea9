#pragma once

#include <QByteArray>
#include <QCollatorSortKey>
#include <QString>
#include <QStringList>

// Text helpers with the program's own rules: trimming removes every character up to U+0020
// (blanks and control characters), upper case of codes is ASCII only, and Polish order comes
// from a collator with a fixed Polish locale, whatever the user's locale.
class TStringUtils
{
public:
    static QString Trim(const QString &AText);
    static QString TrimLeft(const QString &AText);
    static QString TrimRight(const QString &AText);
    // Every run of white space or control characters becomes one blank; none at either end.
    static QString Squeeze(const QString &AText);
    // Splits at ASeparator except inside single or double quotes; the quotes stay in the
    // parts, and an unclosed quote runs to the end.
    static QStringList SplitOutsideQuotes(const QString &AText, QChar ASeparator);
    // Text of a file that may start with a byte-order mark (UTF-8, UTF-16 LE or BE); without
    // one the bytes are UTF-8, or Latin-1 when AWithoutMarkLatin1 says so.
    static QString DecodeWithByteOrderMark(const QByteArray &ABytes, bool AWithoutMarkLatin1);
    static QString AsciiUpper(const QString &AText);
    static QString AsciiLower(const QString &AText);
    static bool SameTextAscii(const QString &A, const QString &B);
    static bool IsWhiteSpaceOrControl(QChar AChar);
    static bool HasWhiteSpaceOrControl(const QString &AText);
    static bool HasControlChars(const QString &AText);
    // Every surrogate without its partner becomes U+FFFD. A lone high surrogate handed on as
    // UTF-16 would otherwise be paired with the next character by the reader, which then
    // loses that character.
    static QString WithValidUtf16(const QString &AText);

    // Polish order: case-sensitive, case-insensitive, and ignoring case and diacritics.
    static int ComparePolish(const QString &A, const QString &B);
    static int ComparePolishCI(const QString &A, const QString &B);
    static int ComparePolishCIAI(const QString &A, const QString &B);
    // The key of ComparePolishCI: keys compare as their texts do, much faster than the
    // texts themselves, so long lists are sorted on keys made once per text.
    static QCollatorSortKey PolishSortKeyCI(const QString &AText);
    static QString PolishUpper(const QString &AText);
    static QString PolishLower(const QString &AText);
    // Removes diacritics of Latin letters ("Łódź" gives "Lodz").
    static QString Unaccent(const QString &AText);
    // The form of a Polish noun that goes with a count: AOne for 1 ("kopię"), AFew for counts
    // ending in 2 to 4 except 12 to 14 ("kopie"), AMany for every other count ("kopii"). A
    // negative count takes the form of its magnitude.
    static QString PolishPlural(qint64 ACount, const QString &AOne, const QString &AFew,
                                const QString &AMany);
};
