#include "miscfunc.h"
