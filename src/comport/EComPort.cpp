#include "EComPort.h"
