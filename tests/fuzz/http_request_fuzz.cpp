// Feeds arbitrary bytes, in pieces as reads deliver them, through the HTTP
// engine's request parser into request records, pipelined requests included,
// with bodies read into memory or streamed. Nothing may crash, overrun or hang,
// a request's cache description must give back the same record, and the
// admission's header checks (bearer token, JSON type) hold their promises and
// agree with the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>
#include <QtNetwork/QHostAddress>

#include "httpcontenttype.h"
#include "httpreactor_mg.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void takeRequest(const HttpMessage_MG& message)
{
    CTask_FormData_Mongoose record;
    HttpReactor_MG::fillRecord(record, message);

    const QString file = QStringLiteral("/cache/mongoose_cachefile_0badf00d");
    CTask_FormData_Mongoose described;
    check(HttpReactor_MG::fillRecordFromDescription(described,
                                                    HttpReactor_MG::cacheDescription(message, file)));
    check(described.tfmdata.uri == record.tfmdata.uri);
    check(described.tfmdata.method == record.tfmdata.method);
    check(described.tfmdata.map_query == record.tfmdata.map_query);
    check(described.tfmdata.map_headers == record.tfmdata.map_headers);
    check(described.tfmdata.content_type == record.tfmdata.content_type);
    check(described.tfmdata.user_id == record.tfmdata.user_id);
    check(described.tfmdata.filepath == file);

    // A token is only ever found at the end of its header, never without one.
    const QByteArray authorization = message.header("Authorization");
    const QByteArray token = authorization.mid(authorization.lastIndexOf(' ') + 1);
    check(!HttpReactor_MG::bearerMatches(authorization, QByteArray()));
    // A usable token is one word that a client can send as it is.
    if (HttpReactor_MG::isUsableBearerToken(token))
        check(token.size() >= HttpReactor_MG::kMinTokenSize && !token.contains(' ') &&
              !token.contains(',') && !token.contains(';') && !token.contains('"'));
    // A page of another origin never passes for the station's own.
    const QByteArray host = message.header("Host");
    const QByteArray origin = message.header("Origin");
    if (HttpReactor_MG::addressedToStation(host, origin, QHostAddress(QHostAddress::LocalHost), {},
                                           {QStringLiteral("station")}) &&
        !origin.isNull())
        check(origin.trimmed().toLower() == "http://" + host.trimmed().toLower());
    if (HttpReactor_MG::bearerMatches(authorization, token))
        check(authorization.endsWith(token) && authorization.toLower().startsWith("bearer "));
    // The record parses JSON exactly when admission judged the body JSON.
    const QByteArray contentType = HttpReactor_MG::contentTypeOf(message);
    if (httpcontent::bodyForm(contentType) != httpcontent::BodyForm::Bytes)
        check(contentType.toLower().contains("application/json"));
    if (httpcontent::bodyForm(contentType) == httpcontent::BodyForm::Json)
        check(record.tfmdata.body.isEmpty());
    else
        check(record.tfmdata.json.isEmpty() && record.tfmdata.body == message.body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    if (size < 1)
        return 0;
    // First byte: read size and body form.
    const unsigned control = data[0];
    const std::size_t piece = 1 + (control & 0x3f) * 11;
    const bool stream = control & 0x40;
    const QByteArray input(reinterpret_cast<const char*>(data + 1), int(size - 1));

    HttpRequestParser_MG parser;
    QByteArray buffer;
    QByteArray streamed;
    int offset = 0;
    for (int steps = 0; steps < 100000; ++steps) {
        std::size_t used = 0;
        const auto step = parser.put(buffer.constData(), std::size_t(buffer.size()), &used);
        check(used <= std::size_t(buffer.size()));
        buffer.remove(0, int(used));
        switch (step) {
        case HttpRequestParser_MG::HeadDone:
            if (stream) {
                streamed.clear();
                parser.streamBody([&streamed](const char* d, std::size_t n) {
                    streamed.append(d, int(n));
                    return true;
                });
            } else {
                parser.readBodyToMemory(quint64(HttpReactor_MG::kMaxRecvSize) - 1);
            }
            break;
        case HttpRequestParser_MG::Done:
            takeRequest(parser.message());
            parser.reset();
            break;
        case HttpRequestParser_MG::Failed:
            return 0;
        case HttpRequestParser_MG::NeedMore:
            if (offset >= input.size())
                return 0;
            buffer += input.mid(offset, int(piece));
            offset += int(piece);
            break;
        }
    }
    return 0;
}
