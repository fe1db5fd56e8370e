#include "RegionalFormats.h"
