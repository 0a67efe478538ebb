#pragma once

#include <ostream>

#include "globals.h"
#include "maininit.h"

namespace roitest {

// Table rows print as their names in failure messages.
template <class Row>
auto operator<<(std::ostream& os, const Row& row) -> decltype(row.name, os)
{
    return os << row.name;
}

// The function names come from the UI text table; it is filled once.
inline void fillTextTable()
{
    static const bool filled = [] {
        main_init();
        return true;
    }();
    (void)filled;
}

// Sets the UI language for one test and puts the old one back.
class Language
{
public:
    explicit Language(int language) : _old(gLan)
    {
        fillTextTable();
        gLan = language;
    }
    ~Language() { gLan = _old; }
    Language(const Language&) = delete;
    Language& operator=(const Language&) = delete;

private:
    int _old;
};

}  // namespace roitest
