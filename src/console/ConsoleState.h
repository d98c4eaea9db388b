#pragma once

#include <QString>

// The operator console's process-wide variables. Start-up gives each its initial value every
// time it runs, so "Conectar" resets them too.
struct ConsoleState {
    QString serviceBaseUrl;
    QString operatorId;
    QString operatorPassword;
    QString connectionState;  // "CONECTADO" once the sign-in is accepted
    int ringCounter = 0;
    QString operatorName;
    QString welcomeMessage;
    QString closingMessage;
    QString workstationCode = QStringLiteral("01");
    QString sessionsToClose = QStringLiteral("ATUAL");
    bool refreshSkip = false;
    bool exitRequested = false;
    bool forcedExit = false;
    bool soundDevice = false;
    bool ringFailureReported = false;  // the operator was told the ring cannot be played
};
