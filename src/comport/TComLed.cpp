#include "TComLed.h"
