#pragma once

#include <framework/uAppError.h>
#include <framework/uMoney.h>

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The texts of money, whole numbers, dates and moments on the register's screens and
// printouts. They never follow the user's regional settings: a printout must read the same
// on every computer.
QString MoneyText(TMoney AValue);
QString IntegerText(qint64 AValue);
QString DateText(const QDate &ADate);
QString DateTimeText(const QDateTime &AMoment);

class EPrintDocumentError : public EAppError
{
public:
    using EAppError::EAppError;
};

enum TPrintAlign { paLeft, paCenter, paRight };

struct TPrintColumn
{
    QString Caption;
    // Share of the table width, relative to the sum of the section's column widths.
    double Width = 0.0;
    TPrintAlign Align = paLeft;
};

struct TPrintRow
{
    QStringList Cells;
    bool Bold = false;
};

struct TPrintPair
{
    QString Caption;
    QString Value;
};

// One part of a printout: labelled values, then a table with its summary rows, then notes.
// Building refuses a table whose shape is wrong, so a renderer never meets a ragged table.
struct TPrintSection
{
    QString Title;
    QList<TPrintPair> Pairs;
    QList<TPrintColumn> Columns;
    QList<TPrintRow> Rows;
    QList<TPrintRow> Totals;
    QString Notes; // lines separated by CR LF

    static TPrintSection Make(const QString &ATitle);

    void AddPair(const QString &ACaption, const QString &AValue);
    void AddColumn(const QString &ACaption, double AWidth, TPrintAlign AAlign);
    void AddRow(const QStringList &ACells, bool ABold = false);
    void AddTotal(const QStringList &ACells);
    bool HasTable() const { return !Columns.isEmpty(); }
};

// A printable document that knows nothing of the report engine that will render it.
struct TPrintDocument
{
    QString Title;
    QString Subtitle;
    bool Landscape = false;
    QString Footer; // an extra line at the foot of every page
    QList<TPrintSection> Sections;

    static TPrintDocument Make(const QString &ATitle, const QString &ASubtitle, bool ALandscape);

    // The first reason the document cannot be printed; empty when it can.
    QString Validate() const;
    // The document as plain text, one item a line, each line ending in CR LF.
    QString Text() const;
};

double ColumnsWidth(const QList<TPrintColumn> &AColumns);
