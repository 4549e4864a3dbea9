/*
 * Turns values into fixed-format text and builds the in-memory document that a renderer later lays
 * out. A document is made first, then its sections; in a section the columns must come before rows
 * and totals, because each row is checked against the column count at the moment it is added.
 * Validate repeats the shape check over the finished document, and Text flattens it in the order
 * title, subtitle, then section by section.
 */
#include "uPrintDocument.h"

#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

namespace {

const QString LineBreak = QStringLiteral("\r\n");

} // namespace

QString MoneyText(TMoney AValue)
{
    return AValue.Text(2, true);
}

QString IntegerText(qint64 AValue)
{
    // Grouping lives in one place: the money text of a whole amount without decimals. The
    // largest whole number the money type holds is far above any count or year we show.
    return TMoney::FromZlote(AValue).Text(0, true);
}

// An invalid date gives an empty text; 5 March 2024 gives 2024.03.05.
QString DateText(const QDate &ADate)
{
    // Literal full stops: the user's date separator must not leak into a printout.
    return ADate.isValid() ? ADate.toString(QStringLiteral("yyyy'.'MM'.'dd")) : QString();
}

QString DateTimeText(const QDateTime &AMoment)
{
    // Checked for the moment as a whole, so the result is a date with a time or nothing, not a
    // lone space. Seconds are cut, not rounded: 14:05:59 shows as 14:05.
    if (!AMoment.isValid())
        return {};
    return DateText(AMoment.date()) + QLatin1Char(' ')
           + AMoment.time().toString(QStringLiteral("HH:mm"));
}

TPrintSection TPrintSection::Make(const QString &ATitle)
{
    TPrintSection section;
    section.Title = ATitle;
    return section;
}

void TPrintSection::AddPair(const QString &ACaption, const QString &AValue)
{
    Pairs.append(TPrintPair{ACaption, AValue});
}

void TPrintSection::AddColumn(const QString &ACaption, double AWidth, TPrintAlign AAlign)
{
    // Written as a negated comparison so that NaN is refused as well as zero and negative widths.
    if (!(AWidth > 0.0))
        throw EPrintDocumentError(
            Format(QStringLiteral("Kolumna \"%s\" musi mieć dodatnią szerokość."), {ACaption}));
    // Rows already accepted were matched to the old column count; one more column would leave them
    // a cell short.
    if (!Rows.isEmpty() || !Totals.isEmpty())
        throw EPrintDocumentError(QStringLiteral("Kolumny dodaje się przed wierszami tabeli."));
    Columns.append(TPrintColumn{ACaption, AWidth, AAlign});
}

void TPrintSection::AddRow(const QStringList &ACells, bool ABold)
{
    // The check comes before the append, so a refused row leaves the table as it was.
    if (ACells.size() != Columns.size())
        throw EPrintDocumentError(
            Format(QStringLiteral("Wiersz tabeli \"%s\" ma %d komórek, a tabela %d kolumn."),
                   {Title, ACells.size(), Columns.size()}));
    Rows.append(TPrintRow{ACells, ABold});
}

void TPrintSection::AddTotal(const QStringList &ACells)
{
    if (ACells.size() != Columns.size())
        throw EPrintDocumentError(
            Format(QStringLiteral("Podsumowanie tabeli \"%s\" ma %d komórek, a tabela %d kolumn."),
                   {Title, ACells.size(), Columns.size()}));
    // Totals are bold without being asked and sit in their own list, so they follow the rows even
    // when added earlier.
    Totals.append(TPrintRow{ACells, true});
}

TPrintDocument TPrintDocument::Make(const QString &ATitle, const QString &ASubtitle,
                                    bool ALandscape)
{
    TPrintDocument document;
    document.Title = ATitle;
    document.Subtitle = ASubtitle;
    document.Landscape = ALandscape;
    return document;
}

// The fields are public and rows can be appended without AddRow, hence the second check of the
// cell counts here.
QString TPrintDocument::Validate() const
{
    if (TStringUtils::Trim(Title).isEmpty())
        return QStringLiteral("Wydruk nie ma tytułu.");
    if (Sections.isEmpty())
        return Format(QStringLiteral("Wydruk \"%s\" nie ma treści."), {Title});
    for (const TPrintSection &section : Sections) {
        const qsizetype columns = section.Columns.size();
        for (const QList<TPrintRow> *rows : {&section.Rows, &section.Totals}) {
            for (const TPrintRow &row : *rows) {
                if (row.Cells.size() != columns)
                    return Format(
                        QStringLiteral("Tabela \"%s\" ma wiersz z niepoprawną liczbą komórek."),
                        {section.Title});
            }
        }
    }
    return {};
}

QString TPrintDocument::Text() const
{
    const QString separator = QStringLiteral(" | ");
    // An empty subtitle still takes its line, so the first section starts on the third line when
    // both texts are single lines.
    QString text = Title + LineBreak + Subtitle + LineBreak;
    for (const TPrintSection &section : Sections) {
        text += section.Title + LineBreak;
        for (const TPrintPair &pair : section.Pairs)
            text += pair.Caption + QStringLiteral(": ") + pair.Value + LineBreak;
        if (section.HasTable()) {
            QStringList captions;
            for (const TPrintColumn &column : section.Columns)
                captions.append(column.Caption);
            text += captions.join(separator) + LineBreak;
        }
        for (const TPrintRow &row : section.Rows)
            text += row.Cells.join(separator) + LineBreak;
        for (const TPrintRow &row : section.Totals)
            text += row.Cells.join(separator) + LineBreak;
        if (!section.Notes.isEmpty())
            text += section.Notes + LineBreak;
    }
    return text;
}

// An empty list gives 0, so a caller that divides by the sum must rule that out first.
double ColumnsWidth(const QList<TPrintColumn> &AColumns)
{
    double width = 0.0;
    for (const TPrintColumn &column : AColumns)
        width += column.Width;
    return width;
}
