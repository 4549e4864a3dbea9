/*
 * Builds text from a pattern with percent placeholders and a list of typed arguments, with a
 * decimal comma and spaces between thousands. Format hands both to a TFormatter, whose Run copies
 * plain characters and passes each placeholder to FormatOne, which parses it, takes its arguments
 * and picks a text helper by the type letter. Arguments are taken in order through a cursor that
 * an explicit index can move. A malformed pattern, an argument of the wrong kind or a missing one
 * ends in EConvertError, so no partial text is returned; surplus arguments are ignored.
 */
#include "uFormat.h"

#include "uAppError.h"
#include "uMoney.h"

#include <cmath>
#include <cstdint>

// The size of unsigned long differs between platforms, so both 64-bit flags follow it. A 64-bit
// value above the signed range is held as the same bits, and FUnsigned64 tells the formatter to
// read them back as unsigned.
TFormatArg::TFormatArg(unsigned long AValue)
    : FKind(TKind::Integer)
    , FInteger(static_cast<std::int64_t>(AValue))
    , FIs64(sizeof(unsigned long) == 8)
    , FUnsigned64(sizeof(unsigned long) == 8)
{}

TFormatArg::TFormatArg(unsigned long long AValue)
    : FKind(TKind::Integer)
    , FInteger(static_cast<std::int64_t>(AValue))
    , FIs64(true)
    , FUnsigned64(true)
{}

// Keeps the raw integer, in ten-thousandths, so that the fixed forms can round without passing
// through a double.
TFormatArg::TFormatArg(TMoney AValue)
    : FKind(TKind::Currency)
    , FInteger(AValue.Raw())
    , FIs64(true)
{}

// The separate kind means that %p refuses a plain integer, and %d, %u and %x refuse a pointer.
TFormatArg TFormatArg::Pointer(const void *AValue)
{
    TFormatArg arg;
    arg.FKind = TKind::Pointer;
    arg.FInteger = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(AValue));
    arg.FIs64 = true;
    arg.FUnsigned64 = true;
    return arg;
}

namespace {

constexpr int DefaultFloatPrecision = 2;
constexpr int DefaultGeneralPrecision = 15;
const QChar DecimalSeparator = QLatin1Char(',');
const QChar ThousandSeparator = QLatin1Char(' ');

// Expects bare digits without a sign, which would be counted as a digit. A space goes wherever the
// number of digits left is a multiple of three: for "1234567" that is before 2 (six left) and
// before 5 (three left), giving "1 234 567".
QString GroupThousands(const QString &ADigits)
{
    QString result;
    const qsizetype count = ADigits.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0)
            result += ThousandSeparator;
        result += ADigits.at(i);
    }
    return result;
}

bool HasNonZeroDigit(const QString &AText)
{
    for (const QChar c : AText) {
        if (c >= QLatin1Char('1') && c <= QLatin1Char('9'))
            return true;
    }
    return false;
}

// A rounded value of zero carries no minus sign, as in the program's other number texts.
QString FixedText(double AValue, int APrecision, bool AGroup)
{
    if (std::isnan(AValue))
        return QStringLiteral("NAN");
    if (std::isinf(AValue))
        return AValue < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // The magnitude is formatted and the sign added afterwards, so grouping sees digits alone.
    // With two decimals -0.004 becomes "0.00", has no non-zero digit and is shown as "0,00".
    const QString text = QString::number(std::fabs(AValue), 'f', APrecision);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    QString intPart = dot < 0 ? text : text.left(dot);
    const QString fracPart = dot < 0 ? QString() : text.mid(dot + 1);
    if (AGroup)
        intPart = GroupThousands(intPart);
    QString result;
    if (std::signbit(AValue) && HasNonZeroDigit(text))
        result += QLatin1Char('-');
    result += intPart;
    if (!fracPart.isEmpty())
        result += DecimalSeparator + fracPart;
    return result;
}

// Money has four decimals in memory; the text rounds half away from zero on the integers.
QString CurrencyFixedText(std::int64_t ARaw, int APrecision, bool AGroup)
{
    if (APrecision > 4)
        APrecision = 4;
    return TMoney::FromRaw(ARaw).Text(APrecision, AGroup);
}

// Unlike GeneralText, this clamps a precision outside 1 to 18 to the nearest bound. 1234.5 with
// precision 5 is asked for with four decimals, comes back as "1.2345e+03" and leaves as
// "1,2345E+003".
QString ScientificText(double AValue, int APrecision)
{
    if (std::isnan(AValue))
        return QStringLiteral("NAN");
    if (std::isinf(AValue))
        return AValue < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (APrecision < 1)
        APrecision = 1;
    if (APrecision > 18)
        APrecision = 18;
    // "d.ddd…E+ddd": the precision counts all significant digits, the exponent has three.
    const QString text = QString::number(AValue, 'e', APrecision - 1);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    QString mantissa = text.left(e);
    mantissa.replace(QLatin1Char('.'), DecimalSeparator);
    const int exponent = text.mid(e + 1).toInt();
    return mantissa + QLatin1Char('E') + (exponent < 0 ? QLatin1Char('-') : QLatin1Char('+'))
           + QStringLiteral("%1").arg(std::abs(exponent), 3, 10, QLatin1Char('0'));
}

QString GeneralText(double AValue, int APrecision)
{
    if (std::isnan(AValue))
        return QStringLiteral("NAN");
    if (std::isinf(AValue))
        return AValue < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // An unusable precision falls back to 15 instead of being clamped, so "%.0g" gives up to
    // fifteen significant digits.
    if (APrecision < 1 || APrecision > 18)
        APrecision = DefaultGeneralPrecision;
    QString text = QString::number(AValue, 'g', APrecision);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    // The exponent is present when the value is very small or too large for the precision; it is
    // rewritten with at least two digits, so 1e20 gives "1E+20".
    if (e >= 0) {
        QString mantissa = text.left(e);
        const int exponent = text.mid(e + 1).toInt();
        text = mantissa + QLatin1Char('E') + (exponent < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               + QStringLiteral("%1").arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
    }
    text.replace(QLatin1Char('.'), DecimalSeparator);
    return text;
}

QString UnsignedText(const TFormatArg &AArg, int ABase)
{
    std::uint64_t bits = static_cast<std::uint64_t>(AArg.Integer());
    // The argument is held in 64 bits, so a negative 32-bit value has its upper half filled with
    // ones. Cutting it makes -1 print as FFFFFFFF in hexadecimal instead of sixteen F's.
    if (!AArg.Is64() && !AArg.IsUnsigned64())
        bits &= 0xFFFFFFFFull;
    return QString::number(static_cast<qulonglong>(bits), ABase).toUpper();
}

// Holds references to the pattern and the arguments, so it must not outlive them; Format uses it
// within a single expression. One object serves one Run, because the argument cursor is not reset.
class TFormatter
{
public:
    TFormatter(const QString &AFormat, const TFormatArgs &AArgs)
        : FFormat(AFormat)
        , FArgs(AArgs)
    {}

    QString Run()
    {
        QString out;
        out.reserve(FFormat.size() + 16);
        const qsizetype n = FFormat.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = FFormat.at(i);
            if (c != QLatin1Char('%')) {
                out += c;
                ++i;
                continue;
            }
            ++i;
            if (i >= n)
                RaiseInvalid();
            if (FFormat.at(i) == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            // FormatOne moves i past the type letter, so the loop resumes at the first character
            // after the placeholder.
            out += FormatOne(i);
        }
        return out;
    }

private:
    [[noreturn]] void RaiseInvalid() const
    {
        throw EConvertError(
            QStringLiteral("Format '%1' nieprawidłowy lub niezgodny z argumentem").arg(FFormat));
    }

    [[noreturn]] void RaiseMissing() const
    {
        throw EConvertError(QStringLiteral("Brak argumentu dla formatu '%1'").arg(FFormat));
    }

    const TFormatArg &NextArg()
    {
        if (FNext < 0 || FNext >= FArgs.size())
            RaiseMissing();
        return FArgs.at(FNext++);
    }

    // A number written in the pattern, or "*" taken from the arguments; -1 when absent.
    int ReadNumber(qsizetype &AIndex)
    {
        const qsizetype n = FFormat.size();
        // The star consumes an argument before the value itself is taken: "%*d" with 5 and 42
        // gives 42 padded to five characters.
        if (AIndex < n && FFormat.at(AIndex) == QLatin1Char('*')) {
            ++AIndex;
            const TFormatArg &arg = NextArg();
            // The same bounds as a number written in the pattern, checked on the 64-bit value:
            // a width or precision of billions would try to build a text of gigabytes, and a
            // negative one cut to 32 bits can be any of them.
            if (arg.Kind() != TFormatArg::TKind::Integer || arg.Integer() < 0
                || arg.Integer() > 1'000'000)
                RaiseInvalid();
            return static_cast<int>(arg.Integer());
        }
        if (AIndex >= n || !FFormat.at(AIndex).isDigit() || FFormat.at(AIndex).unicode() > 127)
            return -1;
        qint64 value = 0;
        while (AIndex < n && FFormat.at(AIndex).unicode() >= '0'
               && FFormat.at(AIndex).unicode() <= '9') {
            value = value * 10 + (FFormat.at(AIndex).unicode() - '0');
            // Checked after every digit, so a long run of digits is rejected before the value can
            // overflow.
            if (value > 1'000'000)
                RaiseInvalid();
            ++AIndex;
        }
        return static_cast<int>(value);
    }

    QString FormatOne(qsizetype &AIndex)
    {
        const qsizetype n = FFormat.size();
        bool leftAlign = false;
        int width = -1;
        int precision = -1;

        // A leading number is ambiguous until the next character is seen: in "%1:8d" it is the
        // zero-based index of an argument, in "%8d" the width. A colon without a number means
        // index 0.
        int number = ReadNumber(AIndex);
        if (AIndex < n && FFormat.at(AIndex) == QLatin1Char(':')) {
            if (number < 0)
                number = 0;
            // Later placeholders go on from here: after "%0:s" a plain "%s" takes argument 1. The
            // range is checked when NextArg is called.
            FNext = number;
            ++AIndex;
            number = -1;
        }
        // The minus sign is accepted only before the width, thus "%-8s" or "%0:-8s". A leading
        // zero is just part of the number, so "%08d" pads with spaces; zeros come from the
        // precision, as in "%.8d".
        if (number < 0) {
            if (AIndex < n && FFormat.at(AIndex) == QLatin1Char('-')) {
                leftAlign = true;
                ++AIndex;
            }
            width = ReadNumber(AIndex);
        } else {
            width = number;
        }
        if (AIndex < n && FFormat.at(AIndex) == QLatin1Char('.')) {
            ++AIndex;
            precision = ReadNumber(AIndex);
            // A dot without digits means precision 0, which differs from no dot at all, where the
            // type's default applies.
            if (precision < 0)
                precision = 0;
        }
        if (AIndex >= n)
            RaiseInvalid();
        // Type letters are case-insensitive, so "%x" and "%X" both give upper-case digits.
        const QChar type = FFormat.at(AIndex).toLower();
        ++AIndex;

        QString text;
        switch (type.unicode()) {
        case 'd': {
            const TFormatArg &arg = NextArg();
            if (arg.Kind() != TFormatArg::TKind::Integer)
                RaiseInvalid();
            QString digits;
            bool negative = false;
            if (arg.IsUnsigned64()) {
                digits = QString::number(static_cast<qulonglong>(arg.Integer()));
            } else {
                negative = arg.Integer() < 0;
                // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose
                // magnitude does not fit the signed type.
                const std::uint64_t magnitude = negative
                                                    ? 0 - static_cast<std::uint64_t>(arg.Integer())
                                                    : static_cast<std::uint64_t>(arg.Integer());
                digits = QString::number(static_cast<qulonglong>(magnitude));
            }
            // Zeros are added before the sign, so the precision counts digits: -42 with "%.5d"
            // gives "-00042".
            if (precision > digits.size())
                digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
            text = negative ? QLatin1Char('-') + digits : digits;
            break;
        }
        case 'u':
        case 'x': {
            const TFormatArg &arg = NextArg();
            if (arg.Kind() != TFormatArg::TKind::Integer)
                RaiseInvalid();
            text = UnsignedText(arg, type == QLatin1Char('u') ? 10 : 16);
            if (precision > text.size())
                text = QString(precision - text.size(), QLatin1Char('0')) + text;
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            const TFormatArg &arg = NextArg();
            const bool isCurrency = arg.Kind() == TFormatArg::TKind::Currency;
            // Integers are not converted: passing one to "%f" raises an error.
            if (arg.Kind() != TFormatArg::TKind::Float && !isCurrency)
                RaiseInvalid();
            // Used by the e and g forms; the fixed forms of money work on the raw integer instead.
            const double value =
                isCurrency ? static_cast<double>(arg.Integer()) / 10000.0 : arg.Float();
            if (type == QLatin1Char('e')) {
                text = ScientificText(value, precision < 0 ? DefaultGeneralPrecision : precision);
            } else if (type == QLatin1Char('g')) {
                text = GeneralText(value, precision < 0 ? DefaultGeneralPrecision : precision);
            } else {
                const int digits = precision < 0 ? DefaultFloatPrecision : std::min(precision, 18);
                const bool group = type != QLatin1Char('f');
                text = isCurrency ? CurrencyFixedText(arg.Integer(), digits, group)
                                  : FixedText(value, digits, group);
                if (type == QLatin1Char('m'))
                    text += QStringLiteral(" zł");
            }
            break;
        }
        case 's': {
            const TFormatArg &arg = NextArg();
            if (arg.Kind() != TFormatArg::TKind::String)
                RaiseInvalid();
            text = arg.String();
            // For text the precision is a maximum length: "%.3s" of "abcdef" gives "abc".
            if (precision >= 0 && precision < text.size())
                text.truncate(precision);
            break;
        }
        case 'p': {
            const TFormatArg &arg = NextArg();
            if (arg.Kind() != TFormatArg::TKind::Pointer)
                RaiseInvalid();
            text = UnsignedText(arg, 16);
            // Addresses are filled to sixteen digits whatever the pointer size, and a precision is
            // ignored.
            text = QString(16 - std::min<qsizetype>(16, text.size()), QLatin1Char('0')) + text;
            break;
        }
        default:
            RaiseInvalid();
        }

        // The width is a minimum: longer text is never cut. It is applied last, so the sign, the
        // separators and the currency suffix count towards it.
        if (width > text.size()) {
            const QString pad(width - text.size(), QLatin1Char(' '));
            text = leftAlign ? text + pad : pad + text;
        }
        return text;
    }

    const QString &FFormat;
    const TFormatArgs &FArgs;
    qsizetype FNext = 0;
};

} // namespace

QString Format(const QString &AFormat, const TFormatArgs &AArgs)
{
    return TFormatter(AFormat, AArgs).Run();
}
