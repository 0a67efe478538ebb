#include "publictools.h"
