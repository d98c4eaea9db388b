#include "TFZADEDU.h"
