/*
 * Helpers for tests of printed reports: running command-line tools, swapping the default hooks and
 * reading a PDF's text page by page. RunTool notes a failure without stopping the test and still
 * returns the output.
 */
#pragma once

#include <register/uPrintReport.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

inline QString RunTool(const QString &AProgram, const QStringList &AArguments)
{
    QProcess process;
    process.start(AProgram, AArguments);
    // Waits up to a minute; a program that could not be started fails here too.
    EXPECT_TRUE(process.waitForFinished(60000)) << AProgram.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Swaps the hooks every new report starts with for the length of a test.
class TDefaultHooksScope
{
public:
    TDefaultHooksScope()
        : FSaved(TPrintReport::DefaultHooks())
    {}
    // Scopes may be nested, as each puts back what it found.
    ~TDefaultHooksScope() { TPrintReport::DefaultHooks() = FSaved; }
    TDefaultHooksScope(const TDefaultHooksScope &) = delete;
    TDefaultHooksScope &operator=(const TDefaultHooksScope &) = delete;

private:
    TPrintReportHooks FSaved;
};

// The text of each page as pdftotext lays it out.
inline QStringList PdfPages(const QString &AFileName)
{
    QStringList pages = RunTool(QStringLiteral("pdftotext"),
                                {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                 QStringLiteral("UTF-8"), AFileName, QStringLiteral("-")})
                            .split(u'\f');
    // pdftotext ends each page with a form feed, so "A\fB\f" splits into "A", "B" and an empty
    // piece, which is dropped.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}
