// Feeds arbitrary bytes to the "conf.txt" reader of the hardware information
// page: no crash, no hang, and every entry is one piece of one non-empty
// line, with no "_" left once shown.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>

#include "hardwareconfigurationwidget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const auto entries = hardwareconf::parse(bytes);
    if (entries.size() > bytes.count('\n') + 1)
        std::abort();
    for (const auto& entry : entries) {
        for (const QString& piece : {entry.first, entry.second}) {
            if (piece.contains(QLatin1Char('\t')) || piece.contains(QLatin1Char('\n')))
                std::abort();
            const QString shown = hardwareconf::shown(piece);
            if (shown.size() != piece.size() || shown.contains(QLatin1Char('_')))
                std::abort();
        }
        // Both pieces are empty only for a line that starts with a TAB.
        if (entry.first.isEmpty() && entry.second.isEmpty() && !bytes.contains('\t'))
            std::abort();
    }
    return 0;
}
