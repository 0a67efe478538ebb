#pragma once

#include "installedrole.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

// What the data export asks of the main window: its map of export items.
// The main window implements it and installs itself at construction; tests
// install a double from tests/support.
class ExportWindowApi : public InstalledRole<ExportWindowApi>
{
public:
    virtual ~ExportWindowApi() = default;

    // `getPathContext`: the items' display names; `getExportPathByContext`:
    // their path keys, in the order chosen; `allFilesText`: the master item.
    virtual QList<QString> getPathContext() const = 0;
    virtual QList<QString> getExportPathByContext(const QStringList& chosen) const = 0;
    virtual QString allFilesText() const = 0;
};
