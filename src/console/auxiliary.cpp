#include "TFZADEDU.h"

// PLACEHOLDER: empty bodies so the tree links while this file is written.

void TFZADEDU::RegistrodoUtilizador1Click() {}

void TFZADEDU::Conectar1Click() {}

void TFZADEDU::BTN_HISTORICOClick() {}

void TFZADEDU::ExibirHistricodasConversasdoInternauta1Click() {}

void TFZADEDU::Documentao1Click() {}

void TFZADEDU::SobreoQuindle1Click() {}
