#pragma once

#include "globals.h"

namespace qntest {

// Sets the station's screen size (gShowW, gShowH) for one test and puts the
// old size back afterwards. Only for tests that link the core library.
class ScreenSize
{
public:
    ScreenSize(int width, int height)
        : _width(gShowW), _height(gShowH)
    {
        gShowW = width;
        gShowH = height;
    }
    ~ScreenSize()
    {
        gShowW = _width;
        gShowH = _height;
    }
    ScreenSize(const ScreenSize&) = delete;
    ScreenSize& operator=(const ScreenSize&) = delete;

private:
    int _width;
    int _height;
};

}  // namespace qntest
