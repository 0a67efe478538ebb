#include "sqlschema.h"
