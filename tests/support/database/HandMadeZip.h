#pragma once

#include <QByteArray>
#include <QList>

// Archives written byte by byte, for tests of what a restore does with archives whose headers
// claim whatever a damaged or hostile file may claim.

// A raw deflate stream of AData, as a ZIP entry holds it.
QByteArray RawDeflate(const QByteArray &AData);
quint32 Crc(const QByteArray &AData);

// One entry of an archive written byte by byte, with whatever its headers claim.
struct THandEntry
{
    QByteArray Name;
    QByteArray Deflated;
    quint32 Crc = 0;
    quint64 Size = 0;
};

// Deflate entries; a size that needs more than 32 bits goes into a ZIP64 extra field.
QByteArray HandMadeZip(const QList<THandEntry> &AEntries);
