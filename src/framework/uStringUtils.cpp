/*
 * Cleans, splits, decodes and compares text. The trimming, splitting and ASCII functions walk the
 * UTF-16 units themselves and depend on no locale, while the Polish comparisons, sort keys and
 * case changes go through the fixed locale and the collators of the unnamed namespace. Those are
 * built on first use and are the only state kept between calls. The three comparisons return
 * exactly -1, 0 or 1.
 */
#include "uStringUtils.h"

#include <QCollator>
#include <QLocale>
#include <QStringDecoder>

namespace {

// The length of the valid unit at AIndex: 2 for a pair, 1 for any other character, 0 for a
// surrogate without its partner.
int Utf16UnitLength(const QString &AText, qsizetype AIndex)
{
    const QChar c = AText.at(AIndex);
    if (c.isHighSurrogate())
        return AIndex + 1 < AText.size() && AText.at(AIndex + 1).isLowSurrogate() ? 2 : 0;
    // A low surrogate met here has no partner, since WithValidUtf16 steps over whole pairs.
    return c.isLowSurrogate() ? 0 : 1;
}

// Narrower than QString::trimmed() and IsWhiteSpaceOrControl: a no-break space (U+00A0) at the
// edge of a text stays.
bool IsTrimmed(QChar AChar)
{
    return AChar.unicode() <= 0x20;
}

const QLocale &PolishLocale()
{
    static const QLocale locale(QLocale::Polish, QLocale::Poland);
    return locale;
}

// QCollator is not safe to share between threads; each thread keeps its own pair.
QCollator &Collator(bool ACaseSensitive)
{
    // Both collators are built at a thread's first call, whichever is asked for. The returned
    // reference belongs to that thread and must not be handed to another.
    thread_local QCollator sensitive = [] {
        QCollator c(PolishLocale());
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    thread_local QCollator insensitive = [] {
        QCollator c(PolishLocale());
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return ACaseSensitive ? sensitive : insensitive;
}

int Sign(int AValue)
{
    return AValue < 0 ? -1 : (AValue > 0 ? 1 : 0);
}

} // namespace

QString TStringUtils::Trim(const QString &AText)
{
    qsizetype start = 0;
    qsizetype end = AText.size();
    while (start < end && IsTrimmed(AText.at(start)))
        ++start;
    // In a text of blanks only, start has already reached end, so this loop does not run and the
    // result is empty.
    while (end > start && IsTrimmed(AText.at(end - 1)))
        --end;
    return AText.mid(start, end - start);
}

QString TStringUtils::TrimLeft(const QString &AText)
{
    qsizetype start = 0;
    while (start < AText.size() && IsTrimmed(AText.at(start)))
        ++start;
    return AText.mid(start);
}

QString TStringUtils::TrimRight(const QString &AText)
{
    qsizetype end = AText.size();
    while (end > 0 && IsTrimmed(AText.at(end - 1)))
        --end;
    return AText.left(end);
}

// The control category also takes in U+007F to U+009F, which Trim leaves alone.
bool TStringUtils::IsWhiteSpaceOrControl(QChar AChar)
{
    return AChar.isSpace() || AChar.category() == QChar::Other_Control || AChar.unicode() <= 0x20;
}

bool TStringUtils::HasWhiteSpaceOrControl(const QString &AText)
{
    for (const QChar c : AText) {
        if (IsWhiteSpaceOrControl(c))
            return true;
    }
    return false;
}

bool TStringUtils::HasControlChars(const QString &AText)
{
    for (const QChar c : AText) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

QString TStringUtils::DecodeWithByteOrderMark(const QByteArray &ABytes, bool AWithoutMarkLatin1)
{
    // A mark outweighs AWithoutMarkLatin1, which counts only when none of the three is found.
    // Bytes that are not valid UTF-8 raise no error but become replacement characters.
    if (ABytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(ABytes.mid(3));
    if (ABytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return decoder(ABytes.mid(2));
    }
    if (ABytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        return decoder(ABytes.mid(2));
    }
    return AWithoutMarkLatin1 ? QString::fromLatin1(ABytes) : QString::fromUtf8(ABytes);
}

QStringList TStringUtils::SplitOutsideQuotes(const QString &AText, QChar ASeparator)
{
    QStringList parts;
    QString current;
    // Null outside quotes; inside, the character that will close them, so an apostrophe between
    // double quotes is plain text. Split at commas, a,"b,c",d gives a, "b,c" and d.
    QChar quote;
    for (const QChar c : AText) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            current += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            current += c;
        } else if (c == ASeparator) {
            parts.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // Added even when empty: "a," gives "a" and an empty part, and an empty text gives one empty
    // part.
    parts.append(current);
    return parts;
}

QString TStringUtils::Squeeze(const QString &AText)
{
    QString result;
    result.reserve(AText.size());
    bool pendingBlank = false;
    for (const QChar c : AText) {
        if (IsWhiteSpaceOrControl(c)) {
            // The blank is only noted here and written before the next kept character, so a run at
            // the end is dropped. A run at the start is not noted, as result is still empty.
            pendingBlank = !result.isEmpty();
            continue;
        }
        if (pendingBlank)
            result += QLatin1Char(' ');
        pendingBlank = false;
        result += c;
    }
    return result;
}

QString TStringUtils::AsciiUpper(const QString &AText)
{
    QString result = AText;
    for (QChar &c : result) {
        // Letters outside a to z, such as "ł", stay as they are, and the length does not change.
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 32);
    }
    return result;
}

QString TStringUtils::AsciiLower(const QString &AText)
{
    QString result = AText;
    for (QChar &c : result) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    }
    return result;
}

bool TStringUtils::SameTextAscii(const QString &A, const QString &B)
{
    // Comparing sizes first spares two copies and loses no match, because AsciiUpper keeps the
    // length.
    return A.size() == B.size() && AsciiUpper(A) == AsciiUpper(B);
}

int TStringUtils::ComparePolish(const QString &A, const QString &B)
{
    const int result = Sign(Collator(true).compare(A, B));
    // The collator may rank different texts as equal; comparing code units then breaks the tie, so
    // 0 means identical texts and a sort has one fixed order.
    return result != 0 ? result : Sign(A.compare(B));
}

QString TStringUtils::WithValidUtf16(const QString &AText)
{
    qsizetype i = 0;
    // Finds the first surrogate without a partner; a valid text is returned as it is, without
    // being rebuilt.
    while (i < AText.size() && Utf16UnitLength(AText, i) > 0)
        i += Utf16UnitLength(AText, i);
    if (i >= AText.size())
        return AText;
    QString result = AText.left(i);
    result.reserve(AText.size());
    while (i < AText.size()) {
        const int length = Utf16UnitLength(AText, i);
        if (length == 0) {
            // One unit replaces one unit, so the result is as long as AText and the reserved space
            // suffices.
            result += QChar(QChar::ReplacementCharacter);
            ++i;
        } else {
            result += QStringView(AText).mid(i, length);
            i += length;
        }
    }
    return result;
}

int TStringUtils::ComparePolishCI(const QString &A, const QString &B)
{
    return Sign(Collator(false).compare(A, B));
}

int TStringUtils::ComparePolishCIAI(const QString &A, const QString &B)
{
    // "Łódź" and "lodz" reach the collator as "Lodz" and "lodz", which differ only in case.
    return Sign(Collator(false).compare(Unaccent(A), Unaccent(B)));
}

QCollatorSortKey TStringUtils::PolishSortKeyCI(const QString &AText)
{
    return Collator(false).sortKey(AText);
}

QString TStringUtils::PolishUpper(const QString &AText)
{
    return PolishLocale().toUpper(AText);
}

QString TStringUtils::PolishLower(const QString &AText)
{
    return PolishLocale().toLower(AText);
}

QString TStringUtils::Unaccent(const QString &AText)
{
    // "ł" and "Ł" have no decomposition; every other Latin diacritic goes with NFD.
    QString decomposed = AText.normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : std::as_const(decomposed)) {
        // After the decomposition "ó" is "o" followed by U+0301; dropping the mark leaves the base
        // letter.
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        if (c == QChar(0x0142))
            result += QLatin1Char('l');
        else if (c == QChar(0x0141))
            result += QLatin1Char('L');
        else
            result += c;
    }
    return result;
}

QString TStringUtils::PolishPlural(qint64 ACount, const QString &AOne, const QString &AFew,
                                   const QString &AMany)
{
    // The magnitude's last digits decide; the minimum of qint64 has no magnitude of its type.
    const quint64 count = ACount < 0 ? 0 - static_cast<quint64>(ACount) : quint64(ACount);
    // Only 1 itself takes AOne: 21 also ends in 1 but goes on to AMany.
    if (count == 1)
        return AOne;
    const quint64 ones = count % 10;
    const quint64 tens = count % 100;
    // tens holds the last two digits: 22 gives 2 and 22 and takes AFew, while 112 gives 2 and 12
    // and takes AMany.
    if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14))
        return AFew;
    return AMany;
}
