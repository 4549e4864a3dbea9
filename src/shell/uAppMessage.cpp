/*
 * Turns message text in a small Markdown dialect into HTML, and folds message texts and queries
 * into a common form for searching. The builder's constructor normalizes the content into lines
 * and finds the top heading level; Build then walks the lines by index and hands code blocks,
 * tables and quotes to methods that consume several lines and return the index to go on from. All
 * of them append to one output string measured against a length budget, and a quote runs a nested
 * builder on what is left of it. Text inside a block goes through InlineHtml, which escapes it
 * first and then parks finished pieces behind placeholders, so a later pass cannot change what an
 * earlier one made.
 */
#include "uAppMessage.h"

#include <framework/uStringUtils.h>

#include <algorithm>
#include <vector>

namespace {

// InlineHtml strips the first two characters from its input, so a placeholder in the working text
// can only come from TFragments. The third serves SplitTableRow alone and is gone again before a
// cell leaves it.
constexpr QChar PlaceholderStart(0x0001);
constexpr QChar PlaceholderEnd(0x0002);
constexpr QChar EscapedBar(0x0003);
// Placeholders nest a few levels at most (an escape in a code span in a link text); the bound
// only keeps a damaged fragment list from recursing.
constexpr int MaxRestoreDepth = 8;

// White space as the dialect's patterns know it: ASCII only.
bool IsSpace(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// ASCII only: a letter such as "ł" is no word character here, so a star beside it can still open
// or close emphasis.
bool IsWordChar(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
           || c == u'_';
}

bool IsDigit(QChar AChar)
{
    return AChar.unicode() >= u'0' && AChar.unicode() <= u'9';
}

// The protected fragments of one line: text that later steps must not touch stands in the
// line as U+0001, its index, U+0002 until it is put back at the end.
class TFragments
{
public:
    // ASource is the text as written, which a link's address gets back: an address is never
    // touched by the inline rules.
    QString Protect(const QString &AFragment, const QString &ASource)
    {
        // Both lists grow together, so one index serves the finished piece and its source alike.
        // The first fragment gets index 0 and the placeholder U+0001, "0", U+0002.
        FItems << AFragment;
        FSources << ASource;
        return PlaceholderStart + QString::number(FItems.size() - 1) + PlaceholderEnd;
    }

    QString Restore(const QString &AText, int ADepth = 0) const
    {
        return Put(FItems, AText, ADepth);
    }

    QString RestoreSource(const QString &AText, int ADepth = 0) const
    {
        return Put(FSources, AText, ADepth);
    }

private:
    // Replaces each placeholder with its item and runs the item through the same method, since an
    // item may hold placeholders of earlier passes: a code span made from an escaped star contains
    // the star's placeholder. Everything else is copied.
    QString Put(const QStringList &AItems, const QString &AText, int ADepth) const
    {
        QString out;
        out.reserve(AText.size());
        const qsizetype n = AText.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = AText[i];
            if (c == PlaceholderEnd)
                continue;
            if (c != PlaceholderStart) {
                out += c;
                continue;
            }
            qsizetype p = i + 1;
            while (p < n && IsDigit(AText[p]))
                ++p;
            // A start mark without digits or without the end mark behind them is dropped alone;
            // the characters after it are then copied as ordinary text.
            if (p == i + 1 || p >= n || AText[p] != PlaceholderEnd)
                continue;
            bool ok = false;
            const qsizetype index = AText.mid(i + 1, p - i - 1).toLongLong(&ok);
            // An index outside the list, or one met at the depth limit, yields nothing, and the
            // placeholder is still skipped as a whole.
            if (ok && index >= 0 && index < AItems.size() && ADepth < MaxRestoreDepth)
                out += Put(AItems, AItems[index], ADepth + 1);
            i = p;
        }
        return out;
    }

    QStringList FItems;
    QStringList FSources;
};

// Takes a backslash and the character behind it out of the line, leaving the bare character for
// display and both as source. Skipping the pair matters for a double backslash before a star: the
// first backslash escapes the second, and the star stays a live marker.
QString ProtectEscapes(const QString &AText, TFragments &AFragments)
{
    static const QString escapable = QStringLiteral("\\`*_{}[]()#+-.!|~");
    QString out;
    out.reserve(AText.size());
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (AText[i] == QLatin1Char('\\') && i + 1 < n && escapable.contains(AText[i + 1])) {
            out += AFragments.Protect(AText[i + 1], AText.mid(i, 2));
            ++i;
        } else {
            out += AText[i];
        }
    }
    return out;
}

// Has to run after the escapes, so that an escaped backtick opens no span, and before links and
// emphasis, so that markers inside code stay text.
QString ProtectCodeSpans(const QString &AText, TFragments &AFragments)
{
    QString out;
    out.reserve(AText.size());
    const qsizetype n = AText.size();
    qsizetype i = 0;
    while (i < n) {
        if (AText[i] == QLatin1Char('`')) {
            const qsizetype close = AText.indexOf(QLatin1Char('`'), i + 1);
            // No backtick follows this one, so no further span is possible and the rest can be
            // copied at once.
            if (close < 0) {
                out += QStringView(AText).mid(i);
                break;
            }
            // Two backticks side by side enclose nothing: the first becomes text and the second
            // may open a span. In "``a`" the first stays and "a" becomes code.
            if (close > i + 1) {
                out += AFragments.Protect(QStringLiteral("<code>") + AText.mid(i + 1, close - i - 1)
                                              + QStringLiteral("</code>"),
                                          AText.mid(i, close - i + 1));
                i = close + 1;
                continue;
            }
        }
        out += AText[i];
        ++i;
    }
    return out;
}

// "[text](address)": the text ends at the first "]", the address at the first ")" or blank.
// The searches only move forward, so a line of a million "[" costs a million steps.
QString ProtectLinks(const QString &AText, TFragments &AFragments)
{
    QString out;
    out.reserve(AText.size());
    const qsizetype n = AText.size();
    qsizetype close = -1;      // the first "]" after the current "[", n when none
    qsizetype addressFor = -1; // the "]" whose address was last looked at
    qsizetype addressEnd = -1; // its ")", -1 when it has no valid address
    qsizetype i = 0;
    while (i < n) {
        if (AText[i] != QLatin1Char('[')) {
            out += AText[i];
            ++i;
            continue;
        }
        // The found "]" stays valid for each "[" before it and is searched again only once the
        // position has passed it.
        if (close <= i) {
            close = AText.indexOf(QLatin1Char(']'), i + 1);
            if (close < 0)
                close = n;
        }
        // Needs some text in the brackets and a "(" directly behind them. The first test also
        // covers a missing "]" (close is n) and one at the very end, which keeps close + 1 inside
        // the text.
        if (close >= n - 1 || close == i + 1 || AText[close + 1] != QLatin1Char('(')) {
            out += AText[i];
            ++i;
            continue;
        }
        // The address behind one "]" is measured once and the result, even a failure, reused for
        // the other "[" that share it. Without this a long run of "[" before one "]" would scan
        // the same address again and again.
        if (addressFor != close) {
            addressFor = close;
            qsizetype p = close + 2;
            while (p < n && AText[p] != QLatin1Char(')') && !IsSpace(AText[p]))
                ++p;
            addressEnd = (p < n && AText[p] == QLatin1Char(')') && p > close + 2) ? p : -1;
        }
        if (addressEnd < 0) {
            out += AText[i];
            ++i;
            continue;
        }
        const QString text = AText.mid(i + 1, close - i - 1);
        const QString source = AText.mid(close + 2, addressEnd - close - 2);
        // Escapes and code spans within the address are placeholders by now; their sources bring
        // back the backslashes and backticks. The text was HTML-escaped before, so a quotation
        // mark in it cannot end the href attribute.
        const QString address = AFragments.RestoreSource(source);
        // A refused address is dropped and only the link text remains, still open to the later
        // passes. In an accepted link the text goes into the fragment, so star markers inside it
        // are shown as written, while markers around the whole link still work.
        if (IsSafeLinkUrl(address))
            out += AFragments.Protect(QStringLiteral("<a href=\"") + address + QStringLiteral("\">")
                                          + text + QStringLiteral("</a>"),
                                      AText.mid(i, addressEnd - i + 1));
        else
            out += text;
        i = addressEnd + 1;
    }
    return out;
}

// An escaped quotation mark or angle bracket ends a bare address: it stood outside the
// address in the text as written.
bool EntityAt(const QString &AText, qsizetype APos)
{
    // The text is already HTML-escaped when it is searched for addresses, so these characters
    // appear as entities. The entity of the ampersand is left out on purpose of the search: an
    // ampersand may belong to a query string.
    static const QString entities[] = {QStringLiteral("&quot;"), QStringLiteral("&lt;"),
                                       QStringLiteral("&gt;")};
    if (AText[APos] != QLatin1Char('&'))
        return false;
    for (const QString &entity : entities)
        if (QStringView(AText).mid(APos).startsWith(entity))
            return true;
    return false;
}

bool EndsNoAddress(QChar AChar)
{
    static const QString chars = QStringLiteral(".,;:!?)");
    return chars.contains(AChar);
}

// Runs after ProtectLinks, whose finished links are hidden behind placeholders, so an address in a
// link is not linked a second time.
QString ProtectBareAddresses(const QString &AText, TFragments &AFragments)
{
    QString out;
    out.reserve(AText.size());
    const qsizetype n = AText.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype start = -1;
        const QStringView rest = QStringView(AText).mid(i);
        if (rest.startsWith(u"https://"))
            start = i + 8;
        else if (rest.startsWith(u"http://"))
            start = i + 7;
        if (start >= 0) {
            // The address first runs to a blank, an angle bracket, a quotation mark or a
            // placeholder, then gives back the punctuation at its end. One written in parentheses
            // at the end of a sentence loses ")." again, and both characters are copied as text.
            qsizetype end = start;
            while (end < n && !IsSpace(AText[end]) && AText[end] != QLatin1Char('<')
                   && AText[end] != PlaceholderStart && !EntityAt(AText, end))
                ++end;
            while (end > start && EndsNoAddress(AText[end - 1]))
                --end;
            // With fewer than two characters left after the slashes the prefix is plain text; it
            // is copied one character at a time.
            if (end - start >= 2) {
                const QString address = AText.mid(i, end - i);
                out += AFragments.Protect(QStringLiteral("<a href=\"") + address
                                              + QStringLiteral("\">") + address
                                              + QStringLiteral("</a>"),
                                          address);
                i = end;
                continue;
            }
        }
        out += AText[i];
        ++i;
    }
    return out;
}

// Pairs of markers around text that neither begins nor ends with a blank, each opener taking
// the nearest closer. Closers depend on their own position only, so one forward pass finds
// every pair; once an opener finds no closer, no later one can.
template <typename IsOpener, typename IsCloser>
QString ReplacePairs(const QString &AText, int AMarker, int AMinInner, IsOpener AIsOpener,
                     IsCloser AIsCloser, const QString &AOpenTag, const QString &ACloseTag)
{
    const qsizetype n = AText.size();
    std::vector<qsizetype> closers;
    // Starting at 1 lets the closer tests read the character before the marker, and the upper
    // bound leaves room for the whole marker.
    for (qsizetype j = 1; j + AMarker <= n; ++j)
        if (AIsCloser(j))
            closers.push_back(j);
    QString out;
    out.reserve(AText.size());
    size_t next = 0;
    qsizetype i = 0;
    while (i < n) {
        if (AIsOpener(i)) {
            // The closer must leave at least AMinInner characters between the markers. For
            // "**ab**" with a marker of 2 and a minimum of 1, from is 3, the closer is at 4 and
            // the inner text is "ab". For "****" the closers are at 1 and 2, none reaches 3, and
            // the text stays as it is.
            const qsizetype from = i + AMarker + AMinInner;
            // The position only grows, so closers skipped here are of no use to later openers
            // either and the index need not go back.
            while (next < closers.size() && closers[next] < from)
                ++next;
            if (next == closers.size()) {
                out += QStringView(AText).mid(i);
                break;
            }
            const qsizetype close = closers[next];
            out += AOpenTag;
            out += QStringView(AText).mid(i + AMarker, close - i - AMarker);
            out += ACloseTag;
            i = close + AMarker;
            continue;
        }
        out += AText[i];
        ++i;
    }
    return out;
}

// Runs before Emphasis, so that paired double stars are gone when single ones are looked for. The
// character inside each marker must not be white space: "** a**" stays text.
QString Strong(const QString &AText)
{
    const qsizetype n = AText.size();
    const auto star = [&](qsizetype AIndex) {
        return AIndex >= 0 && AIndex < n && AText[AIndex] == QLatin1Char('*');
    };
    return ReplacePairs(
        AText, 2, 1,
        [&](qsizetype i) { return star(i) && star(i + 1) && i + 2 < n && !IsSpace(AText[i + 2]); },
        [&](qsizetype j) { return star(j) && star(j + 1) && !IsSpace(AText[j - 1]); },
        QStringLiteral("<strong>"), QStringLiteral("</strong>"));
}

QString Emphasis(const QString &AText)
{
    // A star touching a word character or another star on its outer side is no marker, which keeps
    // products such as "2*3*4" and leftover double stars as text. Both ends of the line count as
    // free.
    const qsizetype n = AText.size();
    const auto wordOrStar = [&](qsizetype AIndex) {
        return AIndex >= 0 && AIndex < n
               && (IsWordChar(AText[AIndex]) || AText[AIndex] == QLatin1Char('*'));
    };
    return ReplacePairs(
        AText, 1, 1,
        [&](qsizetype i) {
            return AText[i] == QLatin1Char('*') && !wordOrStar(i - 1) && i + 1 < n
                   && !IsSpace(AText[i + 1]);
        },
        [&](qsizetype j) {
            return AText[j] == QLatin1Char('*') && !IsSpace(AText[j - 1]) && !wordOrStar(j + 1);
        },
        QStringLiteral("<em>"), QStringLiteral("</em>"));
}

// The same test opens and closes a block, and whatever follows the backticks is ignored. The
// constructor, Build and CodeBlock all rely on it and must agree on which lines are code.
bool IsFence(const QString &ALine)
{
    return TStringUtils::TrimLeft(ALine).startsWith(QStringLiteral("```"));
}

// The number of "#" of a heading marker followed by white space; 0 when there is none.
int HeadingLevel(const QString &AText)
{
    int count = 0;
    while (count < AText.size() && AText[count] == QLatin1Char('#'))
        ++count;
    // "## A" gives 2, while "#A", seven signs, or signs with nothing after them give 0 and are
    // left to the other line rules.
    if (count < 1 || count > 6 || count >= AText.size() || !IsSpace(AText[count]))
        return 0;
    return count;
}

// The text of a heading: a closing run of "#" is dropped only when white space stands before
// it, so "C#" keeps its sign.
QString HeadingText(const QString &AText, int ALevel)
{
    qsizetype p = ALevel;
    while (p < AText.size() && IsSpace(AText[p]))
        ++p;
    const QString rest = AText.mid(p);
    qsizetype end = rest.size();
    while (end > 0 && IsSpace(rest[end - 1]))
        --end;
    qsizetype hashes = end;
    while (hashes > 0 && rest[hashes - 1] == QLatin1Char('#'))
        --hashes;
    // For "## Plan ##" the rest is "Plan ##", end is 7 and hashes 5; the blank before the run lets
    // it go, leaving "Plan". When the run fills the whole rest, hashes is 0 and the heading
    // becomes empty.
    if (hashes < end && (hashes == 0 || IsSpace(rest[hashes - 1]))) {
        end = hashes;
        while (end > 0 && IsSpace(rest[end - 1]))
            --end;
    }
    return rest.left(end);
}

// Expects trimmed text. Blanks between the signs are not accepted, so "- - -" is no rule and goes
// on to the list test.
bool IsRule(const QString &AText)
{
    if (AText.size() < 3)
        return false;
    const QChar first = AText[0];
    if (first != QLatin1Char('-') && first != QLatin1Char('*') && first != QLatin1Char('_'))
        return false;
    for (const QChar c : AText)
        if (c != first)
            return false;
    return true;
}

// A list item: leading white space, "-", "*", "+" or one to three digits with "." or ")",
// white space, then the item's text.
bool MatchListItem(const QString &ARaw, int &AIndent, QString &ATag, QString &AText)
{
    const qsizetype n = ARaw.size();
    qsizetype p = 0;
    while (p < n && IsSpace(ARaw[p]))
        ++p;
    if (p >= n)
        return false;
    qsizetype q = p;
    const QChar c = ARaw[p];
    if (c == QLatin1Char('-') || c == QLatin1Char('*') || c == QLatin1Char('+')) {
        ATag = QStringLiteral("ul");
        q = p + 1;
    } else {
        while (q < n && IsDigit(ARaw[q]))
            ++q;
        // The limit of three digits keeps a line that begins with a year and a full stop from
        // becoming a list item.
        if (q == p || q - p > 3 || q >= n
            || (ARaw[q] != QLatin1Char('.') && ARaw[q] != QLatin1Char(')')))
            return false;
        ATag = QStringLiteral("ol");
        ++q;
    }
    if (q >= n || !IsSpace(ARaw[q]))
        return false;
    while (q < n && IsSpace(ARaw[q]))
        ++q;
    AIndent = static_cast<int>(p);
    AText = ARaw.mid(q);
    return true;
}

QString TrimSpace(const QString &AText)
{
    qsizetype start = 0;
    qsizetype end = AText.size();
    while (start < end && IsSpace(AText[start]))
        ++start;
    while (end > start && IsSpace(AText[end - 1]))
        --end;
    return AText.mid(start, end - start);
}

// An alignment row: cells of at least three "-", each with an optional ":" at either end,
// between "|" (the outer ones optional).
bool IsTableSeparator(const QString &ALine)
{
    QString line = ALine;
    // The outer bars must go before the split, as each would add an empty cell, and an empty cell
    // fails the length test below. "|:---|---:|" leaves ":---" and "---:", both with three dashes
    // once the colons are off.
    if (line.startsWith(QLatin1Char('|')))
        line.remove(0, 1);
    if (line.endsWith(QLatin1Char('|')))
        line.chop(1);
    const QStringList cells = line.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    for (const QString &raw : cells) {
        QString cell = TrimSpace(raw);
        if (cell.startsWith(QLatin1Char(':')))
            cell.remove(0, 1);
        if (cell.endsWith(QLatin1Char(':')))
            cell.chop(1);
        if (cell.size() < 3)
            return false;
        for (const QChar c : std::as_const(cell))
            if (c != QLatin1Char('-'))
                return false;
    }
    return true;
}

QStringList SplitTableRow(const QString &ALine)
{
    QString line = TStringUtils::Trim(ALine);
    // Escaped bars are hidden before the outer bars are cut and the row is split, so they neither
    // separate cells nor get cut off at the row's end. "|a\|b|c|" gives the cells "a|b" and "c".
    line.replace(QStringLiteral("\\|"), QString(EscapedBar));
    if (line.startsWith(QLatin1Char('|')))
        line.remove(0, 1);
    if (line.endsWith(QLatin1Char('|')))
        line.chop(1);
    // Empty cells are kept, since a cell's position is what ties it to its column's alignment.
    QStringList cells = line.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    for (QString &cell : cells) {
        cell.replace(EscapedBar, QLatin1Char('|'));
        cell = TStringUtils::Trim(cell);
    }
    return cells;
}

// An empty result means the column has no alignment of its own, which lets TableCell decide by the
// cell's content.
QString AlignmentOf(const QString &ACell)
{
    const bool left = ACell.startsWith(QLatin1Char(':'));
    const bool right = ACell.endsWith(QLatin1Char(':'));
    if (left && right)
        return QStringLiteral("center");
    if (right)
        return QStringLiteral("right");
    if (left)
        return QStringLiteral("left");
    return QString();
}

// An amount or a share: an optional sign, digits with blanks, no-break spaces or full stops
// between groups, an optional decimal comma, an optional unit.
bool IsNumberCell(const QString &AText)
{
    const qsizetype n = AText.size();
    qsizetype p = 0;
    if (p < n && (AText[p] == QLatin1Char('-') || AText[p] == QLatin1Char('+')))
        ++p;
    if (p >= n || !IsDigit(AText[p]))
        return false;
    ++p;
    while (p < n
           && (IsDigit(AText[p]) || IsSpace(AText[p]) || AText[p] == QChar(0x00A0)
               || AText[p] == QLatin1Char('.')))
        ++p;
    // A comma has to be followed by a digit; "5," is no number.
    if (p < n && AText[p] == QLatin1Char(',')) {
        const qsizetype digits = p + 1;
        qsizetype q = digits;
        while (q < n && IsDigit(AText[q]))
            ++q;
        if (q == digits)
            return false;
        p = q;
    }
    while (p < n && IsSpace(AText[p]))
        ++p;
    const QStringView unit = QStringView(AText).mid(p);
    return unit.isEmpty() || unit == QStringLiteral("zł") || unit == u"PLN" || unit == u"%";
}

// The class names meta and num are written by MessageHtmlPage and TableCell and must match. An
// alignment set on a cell goes into its style attribute and so overrides the text-align rules
// here. The text is read as Latin-1, so keep it ASCII.
constexpr char StyleSheet[] =
    "body{font-family:\"Segoe UI\",Arial,sans-serif;font-size:10pt;color:#202020;"
    "background:#ffffff;margin:14px 20px;line-height:1.45}"
    "h1{font-size:15pt;color:#1a5fa8;margin:0 0 2px 0;font-weight:600}"
    ".meta{color:#707070;font-size:9pt;margin:0 0 14px 0}"
    "h2{font-size:12.5pt;color:#1a5fa8;margin:18px 0 6px 0;font-weight:600}"
    "h3{font-size:11pt;margin:14px 0 4px 0;font-weight:600}"
    "h4,h5,h6{font-size:10pt;margin:12px 0 4px 0;font-weight:600}"
    "p{margin:6px 0}"
    "ul,ol{margin:4px 0 6px 0;padding-left:24px}"
    "li{margin:2px 0}"
    "table{border-collapse:collapse;margin:8px 0}"
    "th,td{border:1px solid #c8c8c8;padding:4px 8px;vertical-align:top}"
    "th{background:#eef3f9;text-align:left}"
    "td.num{text-align:right;white-space:nowrap}"
    "blockquote{margin:8px 0;padding:4px 12px;border-left:4px solid #e0a800;"
    "background:#fff8e1}"
    "code{font-family:Consolas,monospace;background:#f2f2f2;padding:0 3px}"
    "pre{font-family:Consolas,monospace;background:#f6f6f6;padding:8px;white-space:pre-wrap}"
    "hr{border:0;border-top:1px solid #d0d0d0;margin:12px 0}"
    "a{color:#1a5fa8}";

} // namespace

void AddMessage(TAppMessages &AList, const TAppMessage &AMessage)
{
    AList.append(AMessage);
}

// Gives the first match, or -1 when there is none. AddMessage does not check for an Id already in
// the list, so later duplicates are not found here.
int IndexOfMessage(const TAppMessages &AList, qint32 AId)
{
    for (qsizetype i = 0; i < AList.size(); ++i)
        if (AList[i].Id == AId)
            return static_cast<int>(i);
    return -1;
}

QString SearchNormalize(const QString &AText)
{
    // The two strings are paired by position and must keep equal lengths: "żółć" becomes "zolc".
    // They list small letters only, which is why the lowering comes first.
    static const QString accented = QStringLiteral("ąćęłńóśźżäöüéèáíúýčřšžťďňôůë");
    static const QString plain = QStringLiteral("acelnoszzaoueeaiuycrsztdnoue");
    QString text = TStringUtils::PolishLower(AText);
    for (QChar &c : text) {
        const qsizetype index = accented.indexOf(c);
        if (index >= 0)
            c = plain[index];
    }
    return text;
}

// The blanks between the parts prevent a match that runs from the end of one into the start of the
// next. The content is taken as written, markers included.
QString MessageSearchText(const TAppMessage &AMessage)
{
    return SearchNormalize(AMessage.Title + QLatin1Char(' ') + AMessage.Category + QLatin1Char(' ')
                           + AMessage.Content);
}

// Folds the query just as MessageSearchText folds the message, otherwise the two could not be
// compared. Percent signs, underscores and square brackets separate words like white space does:
// "50%_a" gives "50" and "a". A query of nothing else gives an empty list.
QStringList SearchWords(const QString &AQuery)
{
    QString text = SearchNormalize(AQuery);
    for (QChar &c : text)
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('[')
            || c == QLatin1Char(']') || c == QLatin1Char('\t') || c == QLatin1Char('\r')
            || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString HtmlEscape(const QString &AText)
{
    QString result = AText;
    // The ampersand has to come first; later it would also hit the ampersands of the entities just
    // inserted, and "<" would show up as "&lt;". Apostrophes stay as they are, so values escaped
    // here belong in double quotes when used as attributes.
    result.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    result.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    result.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    result.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return result;
}

// Only these three schemes are accepted, in capital or small letters; a relative address or a
// leading blank is refused.
bool IsSafeLinkUrl(const QString &AUrl)
{
    const QString url = TStringUtils::PolishLower(AUrl);
    return url.startsWith(QStringLiteral("http://")) || url.startsWith(QStringLiteral("https://"))
           || url.startsWith(QStringLiteral("mailto:"));
}

// Renders one line or cell. The order of the steps carries the result: for "`a*b` *c*" the code
// span is a placeholder by the time Emphasis runs, so only "c" is emphasized.
QString TAppMessageText::InlineHtml(const QString &AText)
{
    QString text = AText;
    text.remove(PlaceholderStart);
    text.remove(PlaceholderEnd);
    // Escaping comes before the steps that insert tags, so the tags survive and those typed by the
    // writer are shown as text.
    text = HtmlEscape(text);
    TFragments fragments;
    text = ProtectEscapes(text, fragments);
    text = ProtectCodeSpans(text, fragments);
    text = ProtectLinks(text, fragments);
    text = ProtectBareAddresses(text, fragments);
    text = Strong(text);
    text = Emphasis(text);
    return fragments.Restore(text);
}

TMessageHtmlBuilder::TMessageHtmlBuilder(const QString &AContent)
    : TMessageHtmlBuilder(AContent, 0, MaxHtmlLength)
{}

// ABudget is the output length at which rendering stops; AQuoteDepth is 0 for the message itself
// and one more for each quote around the content.
TMessageHtmlBuilder::TMessageHtmlBuilder(const QString &AContent, int AQuoteDepth,
                                         qsizetype ABudget)
    : FQuoteDepth(AQuoteDepth)
    , FBudget(ABudget)
{
    QString content = AContent;
    if (content.size() > MaxContentLength) {
        // Cut before the last line begun, so no line is shown half.
        const qsizetype lineEnd = content.lastIndexOf(QLatin1Char('\n'), MaxContentLength);
        // The search starts at the limit itself, so a line ending exactly there is kept whole.
        // Without a usable line break the cut falls in the middle of the line.
        content.truncate(lineEnd > 0 ? lineEnd : MaxContentLength);
        FTruncated = true;
    }
    // Pairs are replaced before single carriage returns, otherwise each pair would turn into two
    // line breaks. A tab becomes four blanks, which ListItem counts as two levels.
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    content.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    content.replace(QLatin1Char('\t'), QStringLiteral("    "));
    FLines = content.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    // Finds the smallest heading level in use. Lines in code blocks are left out, because a "#"
    // there may be a comment and would shift the real headings.
    bool inCode = false;
    for (const QString &line : std::as_const(FLines)) {
        if (IsFence(line)) {
            inCode = !inCode;
            continue;
        }
        if (inCode)
            continue;
        const int level = HeadingLevel(TStringUtils::Trim(line));
        if (level > 0 && level < FTopHeading)
            FTopHeading = level;
    }
}

QString TMessageHtmlBuilder::TruncatedText()
{
    return QStringLiteral("Wiadomość jest za długa, by ją pokazać w całości - pokazano jej "
                          "początek.");
}

// Renders all lines into FOut. Meant for one call per builder, as a second call would append to
// the first result. The block tests come before the paragraph case, which takes whatever is left.
// A pending paragraph and open lists do not occur together: an item flushes the paragraph, and
// paragraph text closes the lists.
QString TMessageHtmlBuilder::Build()
{
    int i = 0;
    const int count = static_cast<int>(FLines.size());
    while (i < count) {
        // Checked between steps, so the output may pass the budget by what one step adds. Leaving
        // the loop still runs the closing calls below, which end the open elements.
        if (FOut.size() >= FBudget) {
            FTruncated = true;
            break;
        }
        const QString &line = FLines[i];
        const QString raw = TStringUtils::TrimRight(line);
        QString text = TStringUtils::TrimLeft(raw);
        const int indent = static_cast<int>(raw.size() - text.size());
        // A blank line ends the paragraph but leaves lists open, so items separated by blank lines
        // stay in one list.
        if (text.isEmpty()) {
            FlushParagraph();
            ++i;
            continue;
        }
        if (IsFence(line)) {
            FlushParagraph();
            CloseLists(0);
            i = CodeBlock(i);
            continue;
        }
        if (const int hashes = HeadingLevel(text); hashes > 0) {
            FlushParagraph();
            CloseLists(0);
            // The top level in use is shown as level 2, below the page title's level 1, and the
            // others keep their distance. If the message starts at "##", a "####" gives 4 - 2 + 2
            // = 4. Six is the deepest level HTML has.
            const int level = std::min(hashes - FTopHeading + 2, 6);
            const QString tag = QString::number(level);
            FOut += QStringLiteral("<h") + tag + QLatin1Char('>')
                    + TAppMessageText::InlineHtml(HeadingText(text, hashes)) + QStringLiteral("</h")
                    + tag + QStringLiteral(">\n");
            ++i;
            continue;
        }
        if (IsRule(text)) {
            FlushParagraph();
            CloseLists(0);
            FOut += QStringLiteral("<hr>\n");
            ++i;
            continue;
        }
        if (text.startsWith(QLatin1Char('|'))) {
            FlushParagraph();
            CloseLists(0);
            i = Table(i);
            continue;
        }
        // At the depth limit the line is not treated as a quote any more and goes on as ordinary
        // text, sign included, which bounds the recursion of builders.
        if (text.startsWith(QLatin1Char('>')) && FQuoteDepth < MaxQuoteDepth) {
            FlushParagraph();
            CloseLists(0);
            i = Blockquote(i);
            continue;
        }
        int itemIndent = 0;
        QString tag;
        QString itemText;
        if (MatchListItem(raw, itemIndent, tag, itemText)) {
            FlushParagraph();
            ListItem(itemIndent, tag, itemText);
            ++i;
            continue;
        }
        // Indented text that starts no block of its own continues the list item still open;
        // unindented text closes the lists instead.
        if (!FLists.isEmpty() && indent > 0 && FParagraph.isEmpty()) {
            FOut += QLatin1Char(' ') + TAppMessageText::InlineHtml(text);
            ++i;
            continue;
        }
        CloseLists(0);
        // The two blanks must be looked for in the untrimmed line, as raw has already lost them. A
        // closing backslash means the same and is removed so that it is not shown.
        const bool hardBreak =
            line.endsWith(QStringLiteral("  ")) || text.endsWith(QLatin1Char('\\'));
        if (text.endsWith(QLatin1Char('\\'))) {
            text.chop(1);
            text = TStringUtils::TrimRight(text);
        }
        FParagraph << text;
        FBreakAfter << hardBreak;
        ++i;
    }
    FlushParagraph();
    CloseLists(0);
    // A nested builder leaves the notice to the outermost one, so it appears once and outside the
    // quote.
    if (FTruncated && FQuoteDepth == 0)
        FOut += QStringLiteral("<p><em>") + TruncatedText() + QStringLiteral("</em></p>\n");
    return FOut;
}

// FParagraph and FBreakAfter run in parallel, one flag per line. Each line is rendered by itself,
// so a pair of markers cannot span two lines; the flag of the last line has no effect.
void TMessageHtmlBuilder::FlushParagraph()
{
    if (FParagraph.isEmpty())
        return;
    FOut += QStringLiteral("<p>");
    for (qsizetype k = 0; k < FParagraph.size(); ++k) {
        FOut += TAppMessageText::InlineHtml(FParagraph[k]);
        if (k + 1 < FParagraph.size())
            FOut += FBreakAfter[k] ? QStringLiteral("<br>") : QStringLiteral(" ");
    }
    FOut += QStringLiteral("</p>\n");
    FParagraph.clear();
    FBreakAfter.clear();
}

// Closes the innermost lists until ACount remain. Each entry of FLists is the tag of an open list
// whose latest item is open too, hence both end tags.
void TMessageHtmlBuilder::CloseLists(int ACount)
{
    while (FLists.size() > ACount) {
        FOut += QStringLiteral("</li></") + FLists.last() + QStringLiteral(">\n");
        FLists.removeLast();
    }
}

void TMessageHtmlBuilder::ListItem(int AIndent, const QString &ATag, const QString &AText)
{
    // Two blanks make one level, but an item can go only one level deeper than the lists now open:
    // with one list open, an indent of 4 gives min(2, 1) = 1, if the depth limit allows it.
    const int depth = std::min({AIndent / 2, static_cast<int>(FLists.size()), MaxListDepth - 1});
    CloseLists(depth + 1);
    // A change between bulleted and numbered items on the same level ends the old list and starts
    // a new one.
    if (FLists.size() == depth + 1 && FLists.last() != ATag)
        CloseLists(depth);
    if (FLists.size() == depth + 1) {
        FOut += QStringLiteral("</li>\n<li>");
    } else {
        // The new list opens inside the item above it, which was left open for this purpose; that
        // makes the nesting valid HTML.
        FOut += QLatin1Char('<') + ATag + QStringLiteral(">\n<li>");
        FLists << ATag;
    }
    FOut += TAppMessageText::InlineHtml(AText);
}

// AIndex is the line of the opening fence. The lines up to the next fence are only HTML-escaped,
// with no inline rules; a block without a closing fence runs to the end of the content.
int TMessageHtmlBuilder::CodeBlock(int AIndex)
{
    FOut += QStringLiteral("<pre>");
    int i = AIndex + 1;
    const int count = static_cast<int>(FLines.size());
    while (i < count && !IsFence(FLines[i])) {
        if (FOut.size() >= FBudget) {
            FTruncated = true;
            break;
        }
        FOut += HtmlEscape(FLines[i]) + QLatin1Char('\n');
        ++i;
    }
    FOut += QStringLiteral("</pre>\n");
    if (FTruncated)
        return count;
    return i < count ? i + 1 : count;
}

int TMessageHtmlBuilder::Table(int AIndex)
{
    const int count = static_cast<int>(FLines.size());
    int end = AIndex;
    while (end < count && TStringUtils::TrimLeft(FLines[end]).startsWith(QLatin1Char('|')))
        ++end;
    QStringList header;
    QStringList alignments;
    int body = AIndex;
    if (end - AIndex >= 2 && IsTableSeparator(TStringUtils::Trim(FLines[AIndex + 1]))) {
        header = SplitTableRow(FLines[AIndex]);
        for (const QString &cell : SplitTableRow(FLines[AIndex + 1]))
            alignments << AlignmentOf(cell);
        body = AIndex + 2;
    }
    FOut += QStringLiteral("<table>\n");
    if (body > AIndex) {
        FOut += QStringLiteral("<thead><tr>");
        for (int column = 0; column < header.size(); ++column)
            TableCell(QStringLiteral("th"), header[column], column, alignments);
        FOut += QStringLiteral("</tr></thead>\n");
    }
    FOut += QStringLiteral("<tbody>\n");
    for (int row = body; row < end; ++row) {
        if (FOut.size() >= FBudget) {
            FTruncated = true;
            // Returning the line count ends Build's loop as well, while the table is still closed
            // properly below.
            end = count;
            break;
        }
        FOut += QStringLiteral("<tr>");
        const QStringList cells = SplitTableRow(FLines[row]);
        for (int column = 0; column < cells.size(); ++column)
            TableCell(QStringLiteral("td"), cells[column], column, alignments);
        FOut += QStringLiteral("</tr>\n");
    }
    FOut += QStringLiteral("</tbody></table>\n");
    return end;
}

void TMessageHtmlBuilder::TableCell(const QString &ATag, const QString &AText, int AColumn,
                                    const QStringList &AAlignments)
{
    // A row may have more cells than the alignment row; the extra ones count as having no
    // alignment. An alignment given for the column wins over the number test, which applies to
    // body cells only.
    const QString alignment = AColumn < AAlignments.size() ? AAlignments[AColumn] : QString();
    QString attributes;
    if (!alignment.isEmpty())
        attributes = QStringLiteral(" style=\"text-align:") + alignment + QLatin1Char('"');
    else if (ATag == QLatin1String("td") && IsNumberCell(AText))
        attributes = QStringLiteral(" class=\"num\"");
    FOut += QLatin1Char('<') + ATag + attributes + QLatin1Char('>')
            + TAppMessageText::InlineHtml(AText) + QStringLiteral("</") + ATag + QLatin1Char('>');
}

// Collects the consecutive lines that start with ">", takes one sign and one blank off each, and
// renders the rest as content of its own. "> > a" becomes "> a", from which the nested builder
// makes the inner quote. A line without the sign ends the quote.
int TMessageHtmlBuilder::Blockquote(int AIndex)
{
    const int count = static_cast<int>(FLines.size());
    QString inner;
    int i = AIndex;
    while (i < count) {
        const QString text = TStringUtils::TrimLeft(FLines[i]);
        if (!text.startsWith(QLatin1Char('>')))
            break;
        QString piece = text.mid(1);
        if (piece.startsWith(QLatin1Char(' ')))
            piece.remove(0, 1);
        inner += piece + QLatin1Char('\n');
        ++i;
    }
    // The nested builder gets what is left of the budget. Zero or less is allowed and stops it at
    // its first line, which is then reported as truncated.
    TMessageHtmlBuilder builder(inner, FQuoteDepth + 1, FBudget - FOut.size());
    FOut += QStringLiteral("<blockquote>") + builder.Build() + QStringLiteral("</blockquote>\n");
    if (builder.IsTruncated()) {
        FTruncated = true;
        return count;
    }
    return i;
}

QString MarkdownToHtml(const QString &AContent)
{
    TMessageHtmlBuilder builder(AContent);
    return builder.Build();
}

// Title and meta are plain text and are only escaped; the content alone follows the Markdown
// rules. An empty title or meta leaves out its element in the body.
QString MessageHtmlPage(const QString &ATitle, const QString &AMeta, const QString &AContent)
{
    QString page = QStringLiteral(
        "<!DOCTYPE html><html><head><meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><title>");
    page += HtmlEscape(ATitle) + QStringLiteral("</title><style>") + QString::fromLatin1(StyleSheet)
            + QStringLiteral("</style></head><body>");
    if (!ATitle.isEmpty())
        page += QStringLiteral("<h1>") + HtmlEscape(ATitle) + QStringLiteral("</h1>");
    if (!AMeta.isEmpty())
        page +=
            QStringLiteral("<div class=\"meta\">") + HtmlEscape(AMeta) + QStringLiteral("</div>");
    page += MarkdownToHtml(AContent) + QStringLiteral("</body></html>");
    return page;
}
