#pragma once

// The end of the program as far as the service is concerned. Once it has begun, no request
// leaves the program and no wait for the service holds: page views send nothing more and their
// waits end, XML loads in progress give up and later ones fail at once. It never ends again.
namespace ProgramEnd {

// Safe to call from a signal handler, and from any thread.
void begin();
bool begun();

}  // namespace ProgramEnd
