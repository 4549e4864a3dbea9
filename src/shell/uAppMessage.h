#pragma once

#include <framework/uAppError.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Failures of the messages from the maker's server; the Polish message is shown or logged
// unchanged.
class EAppMessageError : public EAppError
{
public:
    using EAppError::EAppError;
};

// One tutorial or announcement of the maker for one product.
struct TAppMessage
{
    qint32 Id = 0;
    qint64 Revision = 0;
    QString Title;
    QString Category;
    bool Important = false;
    QDateTime PublishedAt;
    QString Content;
    // Filled only when read from the database: the current user has read it.
    bool Read = false;
    // Filled only in downloaded data: the server withdrew it; only Id and Revision are set.
    bool Withdrawn = false;
};

using TAppMessages = QList<TAppMessage>;

void AddMessage(TAppMessages &AList, const TAppMessage &AMessage);
// -1 when no entry has the id.
int IndexOfMessage(const TAppMessages &AList, qint32 AId);

// The search normal form: Polish lower case with the accents of the 28 letters of the
// messages removed, so a search ignores case and those accents on both sides.
QString SearchNormalize(const QString &AText);
QString MessageSearchText(const TAppMessage &AMessage);
// The words of a query in the normal form, in the query's order; "%", "_", "[" and "]"
// separate words, so a query cannot smuggle a LIKE pattern in.
QStringList SearchWords(const QString &AQuery);

QString HtmlEscape(const QString &AText);
// Only web and mail addresses become links.
bool IsSafeLinkUrl(const QString &AUrl);

// The inline Markdown of one line: escapes, code spans, links, bare addresses, strong and
// emphasis. HTML written in the text is shown as text.
class TAppMessageText
{
public:
    static QString InlineHtml(const QString &AText);
};

// Converts one message body, written in the program's small Markdown dialect, into HTML.
// Every rule works in time that grows with the body's length, so a hostile body (a long
// line, deep nesting) costs no more than its size; and what one body renders is bounded, so
// the window that lays the page out never works for long on what the server sent.
class TMessageHtmlBuilder
{
public:
    explicit TMessageHtmlBuilder(const QString &AContent);
    QString Build();
    // The body was longer than a page shows; the page ends with TruncatedText.
    bool IsTruncated() const { return FTruncated; }

    // Quotes inside quotes are followed this deep; a deeper marker is text.
    static constexpr int MaxQuoteDepth = 16;
    // Lists inside lists open this deep; a deeper item is an item of the deepest list.
    static constexpr int MaxListDepth = 16;
    // Characters of a body that are read at all, and characters of HTML that one body makes:
    // a tutorial of a hundred pages fits both.
    static constexpr qsizetype MaxContentLength = 200000;
    static constexpr qsizetype MaxHtmlLength = 1000000;
    static QString TruncatedText();

private:
    TMessageHtmlBuilder(const QString &AContent, int AQuoteDepth, qsizetype ABudget);
    void FlushParagraph();
    void CloseLists(int ACount);
    void ListItem(int AIndent, const QString &ATag, const QString &AText);
    int CodeBlock(int AIndex);
    int Table(int AIndex);
    void TableCell(const QString &ATag, const QString &AText, int AColumn,
                   const QStringList &AAlignments);
    int Blockquote(int AIndex);

    QStringList FLines;
    QString FOut;
    QStringList FParagraph;
    QList<bool> FBreakAfter;
    QStringList FLists;
    int FTopHeading = 6;
    int FQuoteDepth = 0;
    // Characters of HTML this builder may still write before it stops.
    qsizetype FBudget = MaxHtmlLength;
    bool FTruncated = false;
};

QString MarkdownToHtml(const QString &AContent);
// The whole page of a message as the messages window shows it.
QString MessageHtmlPage(const QString &ATitle, const QString &AMeta, const QString &AContent);
