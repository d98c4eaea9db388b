#include "TFZADEDU.h"

// PLACEHOLDER: empty bodies so the tree links while this file is written.

void TFZADEDU::BTN_ENCERRARClick() {}

void TFZADEDU::EncerraroAtendimento1Click() {}

void TFZADEDU::EncerrarIncondicionalmenteTodasasSesses1Click() {}
