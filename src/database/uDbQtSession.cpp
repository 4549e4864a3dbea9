/*
 * Names Qt SQL connections and turns a QSqlError into text with the password masked. ErrorText
 * picks the first non-empty text and passes it through MaskPassword, which blanks PWD fields first
 * and then whole occurrences of the password.
 */
#include "uDbQtSession.h"

#include <QRegularExpression>
#include <QSqlError>

#include <atomic>

namespace {

// A side rules the match out only when its edge character and the neighbour outside are both
// letters or digits: "pass" is refused in "password" but accepted in "'pass'". Positions beyond
// the text never rule it out.
bool ContainsWholeWord(const QString &AText, qsizetype AAt, qsizetype ALength)
{
    const auto isWordChar = [&AText](qsizetype AIndex) {
        return AIndex >= 0 && AIndex < AText.size() && AText.at(AIndex).isLetterOrNumber();
    };
    const bool startsWord = isWordChar(AAt);
    const bool endsWord = isWordChar(AAt + ALength - 1);
    return !(startsWord && isWordChar(AAt - 1)) && !(endsWord && isWordChar(AAt + ALength));
}

} // namespace

QString NewConnectionName()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("kolvarina-db-%1").arg(++counter);
}

QString ErrorText(const QSqlError &AError, const QString &APassword)
{
    QString text = AError.databaseText().trimmed();
    if (text.isEmpty())
        text = AError.driverText().trimmed();
    if (text.isEmpty())
        text = AError.text().trimmed();
    return MaskPassword(text, APassword);
}

QString MaskPassword(const QString &AText, const QString &APassword)
{
    // Shorter passwords are ordinary words and letters of the driver's texts.
    constexpr qsizetype MinMaskedLength = 4;
    // A braced value is taken up to its closing brace, semicolons included: "PWD={a;b};X=1"
    // becomes "PWD=***;X=1".
    static const QRegularExpression passwordField(
        QStringLiteral("(\\bPWD\\s*=\\s*)(\\{[^}]*\\}?|[^;]*)"),
        QRegularExpression::CaseInsensitiveOption);
    QString text = AText;
    text.replace(passwordField, QStringLiteral("\\1***"));
    if (APassword.size() < MinMaskedLength)
        return text;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(APassword, from);
        if (at < 0)
            break;
        if (ContainsWholeWord(text, at, APassword.size())) {
            text.replace(at, APassword.size(), QStringLiteral("***"));
            from = at + 3;
        } else {
            // Moving on by one character, not by the password's length, still finds an occurrence
            // that overlaps the refused one.
            from = at + 1;
        }
    }
    return text;
}
