#include "BoardProtocol.h"
