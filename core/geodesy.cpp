#include "core/geodesy.h"
