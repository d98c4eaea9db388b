#include "TFZADEDU.h"

// PLACEHOLDER: empty bodies so the tree links while this file is written.

void TFZADEDU::FormCreate() {}

void TFZADEDU::FormActivate() {}

void TFZADEDU::FormDestroy() {}

void TFZADEDU::TrayLeftButtonPressed() {}

void TFZADEDU::TrayRightButtonPressed() {}

void TFZADEDU::MinimizareTellumoContinuaConectado1Click() {}
