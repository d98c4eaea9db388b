#include "TFZADEDU.h"

// PLACEHOLDER: empty bodies so the tree links while this file is written.

void TFZADEDU::BTN_ATENDERClick() {}

void TFZADEDU::AtenderInternauta1Click() {}

void TFZADEDU::BTN_ENVIARClick() {}

void TFZADEDU::EnviarMensagem1Click() {}

void TFZADEDU::BTN_ESPERAClick() {}

void TFZADEDU::MENSAGEMKeyPress(QChar&) {}
