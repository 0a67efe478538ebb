/*
 * Sorts a Content-Type value into JSON, JSON in a charset other than UTF-8, or plain bytes.
 * Leading blanks are skipped, "application/json" must follow in any case, and after it may come
 * only blanks, or a ';' that starts the parameters. Of the parameters only charset is looked at,
 * compared trimmed, lower-cased and without quotes.
 */
#include "httpcontenttype.h"

#include <QtCore/QList>

namespace httpcontent {

namespace {

bool isBlank(char ch)
{
    return ch == ' ' || ch == '\t';
}

QByteArray trimmedLower(const QByteArray& text)
{
    return text.trimmed().toLower();
}

}  // namespace

BodyForm bodyForm(std::string_view contentType)
{
    static const QByteArray json = QByteArrayLiteral("application/json");
    const int size = int(contentType.size());
    const char* const text = contentType.data();
    int start = 0;
    while (start < size && isBlank(text[start]))
        ++start;
    // A text shorter than "application/json", or one that starts differently, is bytes.
    // "application/jsonx" passes here but fails the ';' test below.
    if (size - start < json.size() || qstrnicmp(text + start, json.constData(), uint(json.size())) != 0)
        return BodyForm::Bytes;
    int end = start + json.size();
    while (end < size && isBlank(text[end]))
        ++end;
    if (end == size)
        return BodyForm::Json;
    if (text[end] != ';')
        return BodyForm::Bytes;
    // Parameters: the body is read as UTF-8, so a charset must say so.
    const QList<QByteArray> parameters = QByteArray(text + end + 1, size - end - 1).split(';');
    // Every charset parameter is checked, and a missing charset counts as UTF-8. For example,
    // 'application/json; charset="UTF-8"' gives Json, and '; charset=latin1' gives JsonNotUtf8.
    for (const QByteArray& parameter : parameters) {
        const int equals = parameter.indexOf('=');
        if (equals < 0 || trimmedLower(parameter.left(equals)) != "charset")
            continue;
        QByteArray value = trimmedLower(parameter.mid(equals + 1));
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        if (value != "utf-8" && value != "utf8")
            return BodyForm::JsonNotUtf8;
    }
    return BodyForm::Json;
}

BodyForm bodyForm(const QByteArray& contentType)
{
    return bodyForm(std::string_view(contentType.constData(), std::size_t(contentType.size())));
}

}  // namespace httpcontent
