#pragma once

#include <string_view>

#include <QtCore/QByteArray>

// How both HTTP stacks of the station (the server engine and the HTTP/1.1
// stack over TCP) read a body by its Content-Type, so a client is read the
// same whichever it talks to.
namespace httpcontent {

// JSON is "application/json" in any case, parameters allowed (blanks around
// it too); JSON in a charset other than UTF-8 cannot be read as such;
// anything else is kept as bytes.
enum class BodyForm { Bytes, Json, JsonNotUtf8 };
BodyForm bodyForm(std::string_view contentType);
BodyForm bodyForm(const QByteArray& contentType);

}  // namespace httpcontent
