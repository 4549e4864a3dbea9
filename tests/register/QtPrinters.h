/*
 * Overloads that gtest calls to show Qt values in failed assertions. It finds them through the
 * argument's type, so they stand in the global namespace beside Qt's classes.
 */
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages: gtest would otherwise dump Qt values as raw bytes.
inline void PrintTo(const QString &AText, std::ostream *AStream)
{
    *AStream << '"' << AText.toStdString() << '"';
}

// Items aren't quoted, so a comma inside one looks like a separator.
inline void PrintTo(const QStringList &AList, std::ostream *AStream)
{
    *AStream << '[' << AList.join(QStringLiteral(", ")).toStdString() << ']';
}

inline void PrintTo(const QDate &ADate, std::ostream *AStream)
{
    *AStream << (ADate.isValid() ? ADate.toString(Qt::ISODate).toStdString()
                                 : std::string("null date"));
}

inline void PrintTo(const QDateTime &AMoment, std::ostream *AStream)
{
    *AStream << (AMoment.isValid() ? AMoment.toString(Qt::ISODate).toStdString()
                                   : std::string("null moment"));
}
