// The same build with a platform header compiles, so the other file fails for its include alone.
#include "platform/accessibility.h"
