#include "maininit.h"
