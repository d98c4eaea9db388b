#pragma once

#include <QString>

// The values the console compares and assigns, letter for letter.
namespace ConsoleValues {
inline const QString Connected = QStringLiteral("CONECTADO");
inline const QString ReceptionMode = QStringLiteral("Recepcionar");
inline const QString ServingMode = QStringLiteral("Recepcionando");
inline const QString CurrentSession = QStringLiteral("ATUAL");
inline const QString DefaultWorkstation = QStringLiteral("01");
}  // namespace ConsoleValues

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
    QString workstationCode = ConsoleValues::DefaultWorkstation;
    QString sessionsToClose = ConsoleValues::CurrentSession;
    bool refreshSkip = false;
    bool exitRequested = false;
    bool forcedExit = false;
    bool soundDevice = false;
    bool ringFailureReported = false;  // the operator was told the ring cannot be played
};
