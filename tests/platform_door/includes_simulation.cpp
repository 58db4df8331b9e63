// Built as product code is built, this file must not compile: product code reaches the platform
// only through the headers in platform/, never through the simulated desktop behind them.
#include "platform/sim/world/world.h"
