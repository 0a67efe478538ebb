#pragma once

#include "globals.h"

// One row of the built-in text table: the row number and its seven texts.
struct LanStrRow
{
    int row;
    const char* text[kLanguages];
};

// The rows that hold texts, in row order.
const LanStrRow* lanStrRows(int* count);

// Fills the UI text table and loads the UI pictures from "./images/". Called
// once by start-up, before any window exists.
void main_init();
