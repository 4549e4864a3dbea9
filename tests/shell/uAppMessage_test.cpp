/*
 * Checks how the Markdown of a message becomes HTML and how messages are prepared for searching.
 * Most tests are tables of input and exact output, run through MarkdownToHtml for whole bodies or
 * through TAppMessageText::InlineHtml for a single piece of text. Because the comparison is exact,
 * line ends and the order of closing tags are part of what is fixed here. The later tests feed
 * very large or very deep bodies and check that rendering finishes and that the limits of
 * TMessageHtmlBuilder on nesting and output length hold.
 */
#include <shell/uAppMessage.h>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

namespace {

// Reads the literal as UTF-8, as many of the texts hold Polish letters that a Latin-1 conversion
// would garble.
QString U(const char *AText)
{
    return QString::fromUtf8(AText);
}

// One row of a table: a whole body and the exact HTML expected from it. Name only labels a
// failure.
struct THtmlCase
{
    const char *Name;
    const char *Markdown;
    const char *Html;
};

// Takes the count separately because an array passed as a pointer loses its size. A failing row
// does not stop the others.
void ExpectHtml(const THtmlCase *ACases, size_t ACount)
{
    for (size_t i = 0; i < ACount; ++i)
        EXPECT_EQ(MarkdownToHtml(U(ACases[i].Markdown)), U(ACases[i].Html)) << ACases[i].Name;
}

// The page title is the h1, so the highest heading of a body becomes h2 and the others move by the
// same distance. Levels 1 and 6 move down by one, and the 7 that results is capped at 6.
TEST(MessageMarkdown, HeadingsAreLevelledBelowThePageTitle)
{
    // Signs inside a fence must not count when the highest level is looked for: if "# Nie" did,
    // the top level would be 1 and "### Plan" would come out as h4 instead of h2. A closing run of
    // signs is removed only after a blank, which keeps the name C# whole.
    const THtmlCase cases[] = {
        {"only level 3", "### Plan", "<h2>Plan</h2>\n"},
        {"levels 2 and 4", "## A\n#### B", "<h2>A</h2>\n<h4>B</h4>\n"},
        {"levels 1 and 6 cap at h6", "# A\n###### B", "<h2>A</h2>\n<h6>B</h6>\n"},
        {"a heading in a fence does not count", "```\n# Nie\n```\n### Plan",
         "<pre># Nie\n</pre>\n<h2>Plan</h2>\n"},
        {"seven signs and no blank are text", "####### x\n#x", "<p>####### x #x</p>\n"},
        {"a closing run after a blank goes", "## Tytuł ##", "<h2>Tytuł</h2>\n"},
        {"a sign that ends the text stays", "# Język C#", "<h2>Język C#</h2>\n"},
        {"a run of signs alone is an empty heading", "## ###", "<h2></h2>\n"},
        {"inline text in a heading", "## **Nowe** w `1.2`",
         "<h2><strong>Nowe</strong> w <code>1.2</code></h2>\n"},
    };
    ExpectHtml(cases, std::size(cases));
}

// A nested list is written inside the item it belongs to, so that item's closing tag comes after
// the inner list. A change from numbers to hyphens at the same indent closes one list and opens
// another.
TEST(MessageMarkdown, ListsNestByTwoBlanksAndCloseWhereTheyShould)
{
    // An unindented line ends the list and starts a paragraph, while the same line indented by two
    // blanks joins the item. The typed numbers 1, 7 and 3 are dropped, since the browser numbers
    // an ordered list itself.
    const THtmlCase cases[] = {
        {"nested asterisk item", "* a\n  * b\n* c",
         "<ul>\n<li>a<ul>\n<li>b</li></ul>\n</li>\n<li>c</li></ul>\n"},
        {"numbered then hyphen at the same indent", "1. a\n- b",
         "<ol>\n<li>a</li></ol>\n<ul>\n<li>b</li></ul>\n"},
        {"an item after a blank line continues the list", "- a\n\n- b",
         "<ul>\n<li>a</li>\n<li>b</li></ul>\n"},
        {"an unindented line closes the list", "- a\ndalej",
         "<ul>\n<li>a</li></ul>\n<p>dalej</p>\n"},
        {"an indented line continues the item", "- a\n  dalej", "<ul>\n<li>a dalej</li></ul>\n"},
        {"numbers are not written", "1) a\n7) b\n3. c",
         "<ol>\n<li>a</li>\n<li>b</li>\n<li>c</li></ol>\n"},
        {"four digits are no number", "1234. a", "<p>1234. a</p>\n"},
        {"a marker without text is text", "-", "<p>-</p>\n"},
        {"a line starting with an asterisk and a blank is an item", "* *nie* em",
         "<ul>\n<li><em>nie</em> em</li></ul>\n"},
    };
    ExpectHtml(cases, std::size(cases));
}

// A line end becomes a blank unless two blanks or a backslash ask for a break. Carriage returns
// count as line ends, alone or before a line feed. Three hyphens below a text are a rule and do
// not turn it into a heading, as they would in common Markdown.
TEST(MessageMarkdown, ParagraphsJoinLinesAndBreakWhereAsked)
{
    const THtmlCase cases[] = {
        {"two blanks", "jeden  \ndwa", "<p>jeden<br>dwa</p>\n"},
        {"backslash", "jeden\\\ndwa", "<p>jeden<br>dwa</p>\n"},
        {"plain join", "jeden\ndwa", "<p>jeden dwa</p>\n"},
        {"a break on the last line does nothing", "jeden  ", "<p>jeden</p>\n"},
        {"blank line ends a paragraph", "a\n\nb", "<p>a</p>\n<p>b</p>\n"},
        {"Windows line ends and tabs", "a\r\n\r\n\tb\rc", "<p>a</p>\n<p>b c</p>\n"},
        {"rules", "x\n***\n___\n---", "<p>x</p>\n<hr>\n<hr>\n<hr>\n"},
        {"empty body", "", ""},
        {"blank lines only", "\n  \n", ""},
    };
    ExpectHtml(cases, std::size(cases));
}

// These rows call InlineHtml directly, so the expected text has no paragraph tags around it.
TEST(MessageMarkdown, InlineTextFollowsTheDialect)
{
    struct Case
    {
        const char *Name;
        const char *Text;
        const char *Html;
    };
    // Only http, https and mailto links become anchors here; other schemes leave just the link
    // text, still formatted. Typed HTML and quotes are escaped, so a quote cannot end the href
    // attribute. In the placeholder row the literal is cut into pieces because a hex escape takes
    // in all hex digits that follow: "\x010" would be read as one escape. The two control
    // characters vanish and the 0 between them stays.
    const Case cases[] = {
        {"strong and emphasis", "**gruba** i *kursywa*",
         "<strong>gruba</strong> i <em>kursywa</em>"},
        {"asterisks inside a word", "a*b*c 2*3*4", "a*b*c 2*3*4"},
        {"no emphasis around blanks", "* x * a", "* x * a"},
        {"underscores do not emphasise", "_nie_ __nie__", "_nie_ __nie__"},
        {"code keeps asterisks and brackets", "`a*b*[x](y)`", "<code>a*b*[x](y)</code>"},
        {"escaped asterisks", "\\*nie\\*", "*nie*"},
        {"escape inside a code span", "`\\*`", "<code>*</code>"},
        {"escape inside a link text", "[a\\*b*](https://x.pl)",
         "<a href=\"https://x.pl\">a*b*</a>"},
        {"safe link schemes", "[w](http://a.pl) [m](mailto:a@b.pl) [s](HTTPS://A.PL)",
         "<a href=\"http://a.pl\">w</a> <a href=\"mailto:a@b.pl\">m</a> "
         "<a href=\"HTTPS://A.PL\">s</a>"},
        {"unsafe link shows its text", "[kliknij](javascript:x) [*p*](ftp://a)",
         "kliknij <em>p</em>"},
        {"bare address without the full stop", "Zobacz https://x.pl/a. Dalej",
         "Zobacz <a href=\"https://x.pl/a\">https://x.pl/a</a>. Dalej"},
        {"bare address in parentheses", "(http://x.pl/a)",
         "(<a href=\"http://x.pl/a\">http://x.pl/a</a>)"},
        {"a scheme in capitals is not linked", "HTTPS://X.PL", "HTTPS://X.PL"},
        {"a quoted bare address is linked without the quote",
         "\"https://x.pl/a?b=1&c=2\" i <https://y.pl>",
         "&quot;<a href=\"https://x.pl/a?b=1&amp;c=2\">https://x.pl/a?b=1&amp;c=2</a>&quot; i "
         "&lt;<a href=\"https://y.pl\">https://y.pl</a>&gt;"},
        {"an address too short to link", "https://a.", "https://a."},
        {"HTML is text", "<b onclick=\"x\">a & b</b>",
         "&lt;b onclick=&quot;x&quot;&gt;a &amp; b&lt;/b&gt;"},
        {"a quote cannot leave the link address", "[a](https://x.pl/\"onclick=\"y)",
         "<a href=\"https://x.pl/&quot;onclick=&quot;y\">a</a>"},
        {"a code span in a link address stays as written", "[a](https://x.pl/`y`z)",
         "<a href=\"https://x.pl/`y`z\">a</a>"},
        {"an escape in a link address stays as written", "[a](https://x.pl/\\*b*)",
         "<a href=\"https://x.pl/\\*b*\">a</a>"},
        {"a code span hides no unsafe address", "[a](`javascript:x`)", "a"},
        {"a code span in the link text", "[`k` i m](https://x.pl)",
         "<a href=\"https://x.pl\"><code>k</code> i m</a>"},
        {"placeholder characters typed in the text go",
         "a\x01"
         "0\x02"
         "b",
         "a0b"},
        {"apostrophe stays", "it's", "it's"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TAppMessageText::InlineHtml(U(c.Text)), U(c.Html)) << c.Name;
}

// Covers the blocks that hold other text: tables, quotes and fences.
TEST(MessageMarkdown, TablesQuotesAndCodeBlocks)
{
    // A cell that looks like a number, such as "1 234,50 zł" or "+3 000", gets the class num, but
    // "1," and "x1" do not. A column with an alignment gets the style instead of the class. The
    // alignment row needs three dashes and is what creates the head; without it the first row is
    // an ordinary one. A quote finds its own highest heading, so its ### becomes h2.
    const THtmlCase cases[] = {
        {"no alignment row, no head", "| a | b |\n| x | 2 |",
         "<table>\n<tbody>\n<tr><td>a</td><td>b</td></tr>\n"
         "<tr><td>x</td><td class=\"num\">2</td></tr>\n</tbody></table>\n"},
        {"alignment wins over the number class",
         "| Kwota | Udział | Opis |\n|---|:---:|---:|\n| 1 234,50 zł | -12% | 1.000 PLN |",
         "<table>\n<thead><tr><th>Kwota</th><th style=\"text-align:center\">Udział</th>"
         "<th style=\"text-align:right\">Opis</th></tr></thead>\n<tbody>\n"
         "<tr><td class=\"num\">1 234,50 zł</td><td style=\"text-align:center\">-12%</td>"
         "<td style=\"text-align:right\">1.000 PLN</td></tr>\n</tbody></table>\n"},
        {"left alignment and a header that never gets the class", "| 12 |\n|:---|\n| a |",
         "<table>\n<thead><tr><th style=\"text-align:left\">12</th></tr></thead>\n<tbody>\n"
         "<tr><td style=\"text-align:left\">a</td></tr>\n</tbody></table>\n"},
        {"an escaped bar does not split", "| a \\| b | c |",
         "<table>\n<tbody>\n<tr><td>a | b</td><td>c</td></tr>\n</tbody></table>\n"},
        {"rows of different widths and not-numbers", "| 1,5 | x1 | 1,\n| +3 000 |",
         "<table>\n<tbody>\n<tr><td class=\"num\">1,5</td><td>x1</td><td>1,</td></tr>\n"
         "<tr><td class=\"num\">+3 000</td></tr>\n</tbody></table>\n"},
        {"two dashes are no alignment", "| a |\n| -- |",
         "<table>\n<tbody>\n<tr><td>a</td></tr>\n<tr><td>--</td></tr>\n</tbody></table>\n"},
        {"a quote holds blocks and levels its own headings", "> tekst\n> ### H\n>> głębiej\npo",
         "<blockquote><p>tekst</p>\n<h2>H</h2>\n<blockquote><p>głębiej</p>\n</blockquote>\n"
         "</blockquote>\n<p>po</p>\n"},
        {"an unclosed fence runs to the end, escaped", "a\n``` cpp\n<x> **y**\n  z",
         "<p>a</p>\n<pre>&lt;x&gt; **y**\n  z\n</pre>\n"},
        {"a fence closes lists", "- a\n```\nb\n```\nc",
         "<ul>\n<li>a</li></ul>\n<pre>b\n</pre>\n<p>c</p>\n"},
    };
    ExpectHtml(cases, std::size(cases));
}

// Only the start and the end of the page are compared, which leaves the style rules between them
// free to change. The title appears twice, in the head and as h1, and must be escaped in both
// places.
TEST(MessageMarkdown, ThePageHoldsTitleMetaAndBody)
{
    const QString page =
        MessageHtmlPage(QStringLiteral("Nowa <wersja>"), QStringLiteral("2024.05.01  ·  Porady"),
                        QStringLiteral("Treść"));
    EXPECT_TRUE(page.startsWith(QStringLiteral(
        "<!DOCTYPE html><html><head><meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        "<title>Nowa &lt;wersja&gt;</title><style>body{font-family:\"Segoe UI\",Arial,sans-serif;")));
    EXPECT_TRUE(page.endsWith(
        U("a{color:#1a5fa8}</style></head><body><h1>Nowa &lt;wersja&gt;</h1>"
          "<div class=\"meta\">2024.05.01  ·  Porady</div><p>Treść</p>\n</body></html>")));
    // With no title and no meta line their elements are left out altogether, not written empty.
    EXPECT_TRUE(MessageHtmlPage(QString(), QString(), QString())
                    .endsWith(QStringLiteral("</style></head><body></body></html>")));
}

TEST(MessageSearch, NormalFormIgnoresCaseAndAccentsAndQueriesSplitIntoWords)
{
    // Ł has no Unicode decomposition into a letter and an accent, so stripping accents after
    // decomposing would not be enough to turn it into l.
    EXPECT_EQ(SearchNormalize(U("Żółć ŁÓDŹ")), QStringLiteral("zolc lodz"));
    EXPECT_EQ(SearchNormalize(U("Čeština Ärger Ôte")), QStringLiteral("cestina arger ote"));
    // The characters % and _ separate words here, so the wildcards of SQL LIKE do not end up in a
    // search word. Repeated words are kept, and a query of separators alone gives an empty list.
    EXPECT_EQ(SearchWords(U("  50%_rabat ")),
              QStringList({QStringLiteral("50"), QStringLiteral("rabat")}));
    EXPECT_EQ(
        SearchWords(U("Kopia\tkopia [2024]\r\n")),
        QStringList({QStringLiteral("kopia"), QStringLiteral("kopia"), QStringLiteral("2024")}));
    EXPECT_TRUE(SearchWords(QStringLiteral("%")).isEmpty());

    // The search text joins title, category and content in this order with single blanks, already
    // in normal form, so the words of a query can be compared with it directly.
    TAppMessage message;
    message.Title = U("Żółć");
    message.Category = QStringLiteral("Porady");
    message.Content = QStringLiteral("Treść");
    EXPECT_EQ(MessageSearchText(message), U("zolc porady tresc"));

    // The same object is added twice with its number changed in between. Finding 9 at index 1 and
    // nothing for 8 shows that a lookup goes by Id and gives -1 when the number is absent.
    TAppMessages list;
    message.Id = 7;
    AddMessage(list, message);
    message.Id = 9;
    AddMessage(list, message);
    EXPECT_EQ(IndexOfMessage(list, 9), 1);
    EXPECT_EQ(IndexOfMessage(list, 8), -1);
}

// Hostile bodies: deep nesting, a million markers without partners, lines of a megabyte.
// Each is rendered in work that grows with its size: a rule that went back over the line for
// every marker would need hours here and fail by the test's time-out, not by a clock.
TEST(MessageMarkdown, HostileBodiesOfAMegabyteAreRendered)
{
    // 2^18 is 262144, so one marker repeated Count * 4 times makes 1048576 characters.
    constexpr int Count = 1 << 18;
    const auto repeat = [](const char *APiece, int ACount) { return U(APiece).repeated(ACount); };
    // A thousand items, each indented two blanks more than the one before. The indents alone add
    // up to 999000 characters.
    QString deepLists;
    for (int i = 0; i < 1000; ++i)
        deepLists += QString(i * 2, QLatin1Char(' ')) + QStringLiteral("- x\n");
    const struct
    {
        const char *Name;
        QString Body;
    } cases[] = {
        {"strong openers without closers", repeat("**a ", Count)},
        {"emphasis openers without closers", repeat("*a ", Count)},
        {"brackets without a close", repeat("[", Count * 4)},
        {"link texts without an address end", repeat("[", Count) + U("a](") + repeat("x", Count)},
        {"backticks", repeat("`", Count * 4)},
        {"addresses too short to link", repeat("https://a.", Count / 2)},
        {"a heading with a long gap", U("# a") + repeat(" ", Count * 4) + U("b")},
        {"a number cell with a long gap", U("| 1") + repeat(" ", Count * 4) + U("x |")},
        {"an alignment row of many cells", U("| a |\n|") + repeat("---- ", Count) + U("|")},
        {"deep quotes", repeat(">", Count * 4) + U(" x")},
        {"deep quotes with blanks", repeat("> ", Count * 2) + U("x")},
        {"deep lists", deepLists},
        {"many fences", repeat("```\n", Count)},
        {"escapes", repeat("\\*", Count * 2)},
        {"table rows", repeat("| a | 1 |\n", Count / 4)},
    };
    // Only a result that is not empty is asked for, as the test is about finishing at all and not
    // about the exact HTML.
    for (const auto &c : cases)
        EXPECT_FALSE(MarkdownToHtml(c.Body).isEmpty()) << c.Name;
}

// Builds 200 items, each one level deeper than the last, and then one without an indent. That last
// item must close the inner lists and land in the outermost one.
TEST(MessageMarkdown, ListsNestNoDeeperThanTheLimit)
{
    QString body;
    for (int i = 0; i < 200; ++i)
        body += QString(i * 2, QLatin1Char(' ')) + QStringLiteral("- x\n");
    body += QStringLiteral("- y\n");
    const QString html = MarkdownToHtml(body);
    // Equal counts of opening and closing tags show that the limit does not leave a list open.
    EXPECT_EQ(html.count(QStringLiteral("<ul>")), TMessageHtmlBuilder::MaxListDepth);
    EXPECT_EQ(html.count(QStringLiteral("</ul>")), TMessageHtmlBuilder::MaxListDepth);
    // Every item is there: the deeper ones as items of the deepest list.
    EXPECT_EQ(html.count(QStringLiteral("<li>")), 201);
    EXPECT_TRUE(html.endsWith(QStringLiteral("<li>y</li></ul>\n"))) << html.right(80).toStdString();
}

// What one body renders is bounded, whatever the server sends: the page that the window lays
// out stays small enough to show at once.
TEST(MessageMarkdown, WhatOneBodyRendersIsBounded)
{
    // About 8.4 million characters per body, so that the output limit is reached for each kind of
    // block below.
    constexpr qsizetype Size = 8 * 1024 * 1024;
    // The division rounds down, so a body may fall short of Size by less than one line.
    const auto fill = [](const char *ALine) {
        const QString line = QString::fromUtf8(ALine);
        return line.repeated(Size / line.size());
    };
    const struct
    {
        const char *Name;
        QString Body;
    } cases[] = {
        {"16-deep quotes", fill(">>>>>>>>>>>>>>>> x\n")},
        {"one quote of many lines", fill("> a\n")},
        {"table cells", fill("|||||||||||||||||||||||||||||||||||\n")},
        {"escaped text", fill("<<<<<<<<<<<<<<<<<<<<<<<<<<<\n")},
        {"strong words", fill("**a** **b** **c** **d**\n")},
        {"list items changing depth", fill("- a\n                              - b\n")},
        {"a code block", U("```\n") + fill("<<<<<<<<<<\n")},
        {"one line", fill("<")},
    };
    for (const auto &c : cases) {
        // The builder is used directly instead of MarkdownToHtml because IsTruncated has to be
        // asked after Build has run.
        TMessageHtmlBuilder builder(c.Body);
        const QString html = builder.Build();
        EXPECT_TRUE(builder.IsTruncated()) << c.Name;
        // The output may pass MaxHtmlLength, as open elements are still closed and the notice is
        // added, but it must stay below twice that length.
        EXPECT_LT(html.size(), 2 * TMessageHtmlBuilder::MaxHtmlLength) << c.Name;
        EXPECT_TRUE(html.endsWith(QStringLiteral("<p><em>") + TMessageHtmlBuilder::TruncatedText()
                                  + QStringLiteral("</em></p>\n")))
            << c.Name;
    }
    // A body of a normal length is shown whole.
    TMessageHtmlBuilder normal(U("## Plan\n").repeated(1000));
    // Build comes first, as the state that IsTruncated reports is the outcome of building. The
    // body has 8000 characters.
    EXPECT_FALSE(normal.Build().contains(TMessageHtmlBuilder::TruncatedText()));
    EXPECT_FALSE(normal.IsTruncated());
}

// The loop runs up to and including the limit, which gives one marker too many. That one must stay
// in the text as an escaped sign before the x, not open another quote and not vanish.
TEST(MessageMarkdown, QuotesDeeperThanTheLimitAreText)
{
    QString body;
    for (int i = 0; i <= TMessageHtmlBuilder::MaxQuoteDepth; ++i)
        body += QStringLiteral("> ");
    body += QStringLiteral("x");
    const QString html = MarkdownToHtml(body);
    EXPECT_EQ(html.count(QStringLiteral("<blockquote>")), TMessageHtmlBuilder::MaxQuoteDepth);
    EXPECT_THAT(html, Includes(QStringLiteral("<p>&gt; x</p>"))) << html.toStdString();
}

} // namespace
