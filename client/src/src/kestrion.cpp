// The library's C exports.
#include "kestrion.h"
