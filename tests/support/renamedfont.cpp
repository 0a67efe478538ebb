/*
 * Produces a copy of a font collection in which one face's family-name strings carry another name.
 * It reads the face offsets from the collection header, finds each face's name table in its table
 * directory, and walks the name records. Records that hold the old name under name IDs 1, 4, 16 or
 * 21 are all pointed at the storage of the table's longest string, which is overwritten with the
 * new name. Bytes are overwritten without moving anything, so every other offset in the file stays
 * valid.
 */
#include "renamedfont.h"

#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QtEndian>

namespace qntest {

// Family strings of the face are rewritten in the storage of its longest name
// string (the licence text), which the renamed face does without.
QByteArray notoRenamed(const QString& notoFamily, const QString& newFamily)
{
    QFile file(QString::fromLatin1(kNotoCollection));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray data = file.readAll();
    // Reads past the end give 0, so a damaged file renames nothing.
    auto u16 = [&](int at) {
        return at >= 0 && at + 2 <= data.size() ? qFromBigEndian<quint16>(data.constData() + at)
                                                : quint16(0);
    };
    auto u32 = [&](int at) {
        return at >= 0 && at + 4 <= data.size() ? qFromBigEndian<quint32>(data.constData() + at)
                                                : quint32(0);
    };
    auto put16 = [&](int at, quint16 v) { qToBigEndian<quint16>(v, data.data() + at); };

    // A collection starts with the tag ttcf; a single-font file is refused.
    if (data.size() < 12 || !data.startsWith("ttcf"))
        return QByteArray();
    // Both names are encoded as UTF-16 big-endian, high byte first, so "N" becomes 00 4E, to
    // compare them byte for byte with the stored strings.
    QByteArray wanted;  // UTF-16 big-endian
    QByteArray replacement;
    for (QChar ch : notoFamily)
        wanted.append(char(ch.unicode() >> 8)).append(char(ch.unicode() & 0xff));
    for (QChar ch : newFamily)
        replacement.append(char(ch.unicode() >> 8)).append(char(ch.unicode() & 0xff));

    bool renamed = false;
    // The face count is at byte 8 of the collection header, and the face offsets follow from byte
    // 12, four bytes each.
    const quint32 faces = u32(8);
    for (quint32 f = 0; f < faces; ++f) {
        const int face = int(u32(12 + 4 * f));
        // The table count is at byte 4 of the face's offset table; directory entries start at byte
        // 12 and are 16 bytes each, with the table offset at +8.
        const int tables = u16(face + 4);
        for (int t = 0; t < tables; ++t) {
            const int entry = face + 12 + 16 * t;
            if (data.mid(entry, 4) != "name")
                continue;
            const int table = int(u32(entry + 8));
            const int count = u16(table + 2);
            // String storage begins at an offset relative to the table, held in the table's third
            // field.
            const int storage = table + u16(table + 4);
            int longest = -1;
            QList<int> matches;
            // Records are 12 bytes each from table + 6: name ID at +6, length at +8, storage
            // offset at +10.
            for (int r = 0; r < count; ++r) {
                const int rec = table + 6 + 12 * r;
                const int nameId = u16(rec + 6);
                const int length = u16(rec + 8);
                const int offset = u16(rec + 10);
                // The longest string is picked over all records, not only the matching ones, and a
                // tie keeps the earlier record.
                if (longest < 0 || length > u16(table + 6 + 12 * longest + 8))
                    longest = r;
                if ((nameId == 1 || nameId == 4 || nameId == 16 || nameId == 21)
                    && data.mid(storage + offset, length) == wanted)
                    matches << rec;
            }
            if (matches.isEmpty())
                continue;
            const int spare = table + 6 + 12 * longest;
            // If the new name does not fit the spare slot or would run past the file, the whole
            // result is empty, even if earlier faces were already changed.
            if (u16(spare + 8) < replacement.size()
                || storage + u16(spare + 10) + replacement.size() > data.size())
                return QByteArray();
            data.replace(storage + u16(spare + 10), replacement.size(), replacement);
            // Every matching record gets the new length and the spare offset; the spare record
            // itself keeps its old length.
            for (int rec : matches) {
                put16(rec + 8, quint16(replacement.size()));
                put16(rec + 10, u16(spare + 10));
            }
            renamed = true;
        }
    }
    // Empty when no face carried the old name.
    return renamed ? data : QByteArray();
}

}  // namespace qntest
