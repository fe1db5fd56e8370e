#include "TemperatureCodec.h"
