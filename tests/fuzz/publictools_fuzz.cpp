// Feeds arbitrary text to the address, list and bit-text parsers of
// publictools and to checkDevelop: none may crash, overrun or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <QtCore/QString>

#include "miscfunc.h"
#include "publictools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString text = QString::fromUtf8(bytes);

    unsigned char mac[6] = {1, 2, 3, 4, 5, 6};
    string2ethaddr(text, mac);
    (void)ethaddr2string(mac);

    const int split = text.indexOf(QLatin1Char('\n'));
    const QString first = split < 0 ? text : text.left(split);
    const QString second = split < 0 ? QString() : text.mid(split + 1);
    (void)getSubNet(first, second);

    QString address = first;
    setIPLast(address, static_cast<int>(size));

    (void)string_2_listint(text);
    (void)listint_2_string(string_2_listint(text));
    (void)ChgIO_ASCII2Int(text);
    (void)string2nint(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    (void)checkDevelop(text);
    return 0;
}
