#include "TFZADEDU.h"

// PLACEHOLDER: empty bodies so the tree links while this file is written.

void TFZADEDU::IniciarPausadoTellumo1Click() {}

void TFZADEDU::TerminarPausadoTellumo1Click() {}

void TFZADEDU::BTN_PAUSEClick() {}

void TFZADEDU::BTN_PLAYClick() {}

void TFZADEDU::FecharoTellumo1Click() {}

void TFZADEDU::FecharoTellumoincondicionalmenteAbandonaroprograma1Click() {}

void TFZADEDU::WMQueryEndSession() {}

void TFZADEDU::RestartTimer1() {}
