#pragma once

#include <QString>

class Desktop;
class MessageBoxes;
class Sound;
class Tray;

// What the console needs from outside: the seams over what tests cannot drive, the service
// it talks to and the folder it keeps its files in (the executable's folder in production).
struct ConsoleServices {
    MessageBoxes& boxes;
    Sound& sound;
    Tray& tray;
    Desktop& desktop;
    QString serviceBaseUrl;
    QString executableFolder;
};
