/*
 * Builds zip archives byte by byte in memory. An entry brings its compressed data, size and
 * checksum, and the last two are written as given, without a comparison with the data. HandMadeZip
 * writes each local header with its data while it gathers the central directory aside, then
 * appends that directory and the end record.
 */
#include "HandMadeZip.h"

#include <zlib.h>

QByteArray RawDeflate(const QByteArray &AData)
{
    z_stream stream = {};
    // Negative window bits make zlib write a bare deflate stream, without its own header and
    // checksum, as zip entries hold it.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound covers the worst case, so a single call with Z_FINISH completes the stream; the
    // buffer is then cut to the bytes written.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, uLong(AData.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AData.constData()));
    stream.avail_in = uInt(AData.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

quint32 Crc(const QByteArray &AData)
{
    return quint32(
        crc32(0L, reinterpret_cast<const Bytef *>(AData.constData()), uInt(AData.size())));
}

namespace {

void Put16(QByteArray &AOut, quint32 AValue)
{
    // Zip numbers are stored low byte first: 0x1234 becomes 0x34, 0x12. The wider writers build on
    // this order.
    AOut.append(char(AValue & 0xFF)).append(char((AValue >> 8) & 0xFF));
}

void Put32(QByteArray &AOut, quint32 AValue)
{
    Put16(AOut, AValue & 0xFFFF);
    Put16(AOut, AValue >> 16);
}

void Put64(QByteArray &AOut, quint64 AValue)
{
    Put32(AOut, quint32(AValue & 0xFFFFFFFFu));
    Put32(AOut, quint32(AValue >> 32));
}

} // namespace

QByteArray HandMadeZip(const QList<THandEntry> &AEntries)
{
    QByteArray out;
    QByteArray central;
    for (const THandEntry &e : AEntries) {
        // The limit itself counts as wide, because 0xFFFFFFFF in a 32-bit size field means that
        // the real size is in the extra field.
        const bool wide = e.Size >= 0xFFFFFFFFu;
        QByteArray extra;
        if (wide) {
            Put16(extra, 1);
            // The length of what follows: two sizes of 8 bytes, the unpacked one first.
            Put16(extra, 16);
            Put64(extra, e.Size);
            Put64(extra, quint64(e.Deflated.size()));
        }
        // Taken before the local header is appended, because the directory must point at that
        // header's first byte.
        const quint32 offset = quint32(out.size());
        // Both headers share most fields in the same order; the central one adds its own at two
        // places.
        const auto header = [&](QByteArray &AOut, bool ACentral) {
            Put32(AOut, ACentral ? 0x02014b50 : 0x04034b50);
            if (ACentral)
                Put16(AOut, 45);
            Put16(AOut, wide ? 45 : 20);
            Put16(AOut, 0x0800);
            Put16(AOut, 8);
            Put16(AOut, 0);
            Put16(AOut, 0x5821);
            Put32(AOut, e.Crc);
            Put32(AOut, wide ? 0xFFFFFFFFu : quint32(e.Deflated.size()));
            Put32(AOut, wide ? 0xFFFFFFFFu : quint32(e.Size));
            Put16(AOut, quint32(e.Name.size()));
            Put16(AOut, quint32(extra.size()));
            if (ACentral) {
                Put16(AOut, 0);
                Put16(AOut, 0);
                Put16(AOut, 0);
                Put32(AOut, 0);
                Put32(AOut, offset);
            }
            AOut.append(e.Name).append(extra);
        };
        header(out, false);
        out.append(e.Deflated);
        header(central, true);
    }
    const quint32 start = quint32(out.size());
    out.append(central);
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    // The count has 16 bits, so at most 65535 entries can be told. An empty list gives just this
    // end record of 22 bytes.
    Put16(out, quint32(AEntries.size()));
    Put16(out, quint32(AEntries.size()));
    Put32(out, quint32(central.size()));
    Put32(out, start);
    Put16(out, 0);
    return out;
}
