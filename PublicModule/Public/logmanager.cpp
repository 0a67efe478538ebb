#include "logmanager.h"
