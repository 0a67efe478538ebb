// The cache-file description of the HTTP engine: any text read back as a
// description, and any request parts written into one and read back whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QtGlobal>

#include "httpreactor_mg.h"

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The description is read with parseJson, which drops every U+FEFF that
// opens a string (key or value); everything else reads back as written.
QString withoutOpeningMarks(const QString& text)
{
    int i = 0;
    while (i < text.size() && text.at(i) == QChar(0xFEFF))
        ++i;
    return text.mid(i);
}

// The map as it reads back; false when two keys become one, which the
// reader refuses as a repeated key.
bool readBack(const QMap<QString, QVariant>& written, QMap<QString, QVariant>* read)
{
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        const QString key = withoutOpeningMarks(it.key());
        if (read->contains(key))
            return false;
        read->insert(key, withoutOpeningMarks(it.value().toString()));
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));

    // Any text as a description.
    CTask_FormData_Mongoose any;
    HttpReactor_MG::fillRecordFromDescription(any, input);

    // Lines as method, path, query, file name and header pairs.
    const QList<QByteArray> lines = input.split('\n');
    HttpMessage_MG message;
    message.method = lines.value(0);
    message.uri = lines.value(1);
    message.query = lines.value(2);
    const QString file = QString::fromUtf8(lines.value(3));
    for (int i = 4; i + 1 < lines.size() && message.headers.size() < HttpMessage_MG::kMaxHeaders; i += 2)
        message.headers.append({lines.at(i), lines.at(i + 1)});

    QMap<QString, QVariant> query;
    QMap<QString, QVariant> headers;
    const bool distinct = readBack(HttpReactor_MG::parseQuery(message.query), &query)
                          && readBack(HttpReactor_MG::parseHeaders(message), &headers);
    CTask_FormData_Mongoose record;
    const bool filled =
        HttpReactor_MG::fillRecordFromDescription(record, HttpReactor_MG::cacheDescription(message, file));
    if (!distinct)
        return 0;
    check(filled);
    check(record.tfmdata.uri == withoutOpeningMarks(QString::fromUtf8(message.uri)));
    check(record.tfmdata.method == withoutOpeningMarks(QString::fromUtf8(message.method)));
    check(record.tfmdata.map_query == query);
    check(record.tfmdata.map_headers == headers);
    check(record.tfmdata.filepath == withoutOpeningMarks(file));
    return 0;
}
