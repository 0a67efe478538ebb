#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantList>

// One SQL statement with its values. Values are always bound, never pasted
// into the text; only identifiers that are code constants stand in `sql`.
struct SqlStatement
{
    QString sql;
    QVariantList values;  // bound in order to the statement's "?" placeholders
};
