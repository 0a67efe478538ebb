// The cache-file description of the HTTP engine: any text read back as a
// description, and any request parts written into one and read back whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QtGlobal>

#include "httpreactor_mg.h"

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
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

    CTask_FormData_Mongoose record;
    check(HttpReactor_MG::fillRecordFromDescription(record,
                                                    HttpReactor_MG::cacheDescription(message, file)));
    check(record.tfmdata.uri == QString::fromUtf8(message.uri));
    check(record.tfmdata.method == QString::fromUtf8(message.method));
    check(record.tfmdata.map_query == HttpReactor_MG::parseQuery(message.query));
    check(record.tfmdata.map_headers == HttpReactor_MG::parseHeaders(message));
    check(record.tfmdata.filepath == file);
    return 0;
}
