#include "TFZADEDU.h"

// PLACEHOLDER: empty bodies so the tree links while this file is written.

void TFZADEDU::Timer1Timer() {}
