// Feeds arbitrary bytes to the launcher's reading of the main program's
// parameter text: no crash, no hang, and the language index it takes is
// always one of the seven.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>

#include "commonfunction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const int lan = ranvik::languageIndexFromParams(bytes);
    if (lan < 0 || lan >= ranvik::kLanguageCount)
        std::abort();
    if (lan != 0 && ranvik::translationFile(lan).isEmpty())
        std::abort();
    return 0;
}
