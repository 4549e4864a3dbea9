#pragma once

#include <QList>
#include <QString>

#include <cstdint>

class TMoney;

// One typed argument of Format. Booleans and other types are deliberately not convertible:
// a pattern gets the same kinds of value it would get in the program's message catalogue.
class TFormatArg
{
public:
    enum class TKind { Integer, Float, Currency, String, Pointer };

    TFormatArg(int AValue)
        : FKind(TKind::Integer)
        , FInteger(AValue)
    {}
    TFormatArg(long AValue)
        : FKind(TKind::Integer)
        , FInteger(AValue)
        , FIs64(sizeof(long) == 8)
    {}
    TFormatArg(long long AValue)
        : FKind(TKind::Integer)
        , FInteger(AValue)
        , FIs64(true)
    {}
    TFormatArg(unsigned AValue)
        : FKind(TKind::Integer)
        , FInteger(AValue)
    {}
    TFormatArg(unsigned long AValue);
    TFormatArg(unsigned long long AValue);
    TFormatArg(double AValue)
        : FKind(TKind::Float)
        , FFloat(AValue)
    {}
    TFormatArg(const QString &AValue)
        : FKind(TKind::String)
        , FString(AValue)
    {}
    TFormatArg(const char *AValue)
        : FKind(TKind::String)
        , FString(QString::fromUtf8(AValue))
    {}
    TFormatArg(QChar AValue)
        : FKind(TKind::String)
        , FString(AValue)
    {}
    TFormatArg(TMoney AValue);
    TFormatArg(bool) = delete;

    static TFormatArg Pointer(const void *AValue);

    TKind Kind() const { return FKind; }
    std::int64_t Integer() const { return FInteger; }
    bool IsUnsigned64() const { return FUnsigned64; }
    bool Is64() const { return FIs64; }
    double Float() const { return FFloat; }
    const QString &String() const { return FString; }

private:
    TFormatArg() = default;

    TKind FKind = TKind::Integer;
    std::int64_t FInteger = 0; // also the money value in ten-thousandths
    bool FIs64 = false;        // 32-bit values print %u and %x in 32-bit two's complement
    bool FUnsigned64 = false;  // FInteger holds the bits of an unsigned 64-bit value
    double FFloat = 0.0;
    QString FString;
};

using TFormatArgs = QList<TFormatArg>;

// Delphi-style formatting: "%" [index ":"] ["-"] [width] ["." precision] type, with the types
// d, u, x, e, f, g, n, m, s, p and "%%"; index, width and precision may be "*" (taken from the
// arguments). Numbers use the program's fixed Polish settings: decimal comma, a plain space
// between thousands, "zł" for money. A pattern that does not fit its arguments raises
// EConvertError, so the caller decides whether a bad pattern may pass (the log never raises).
QString Format(const QString &AFormat, const TFormatArgs &AArgs);
