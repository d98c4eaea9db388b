#pragma once

#include <string>

// Lets only a limited number of copies of the program run per executable path and user.
//
// The instance record is a set of slot lock files in the user's runtime folder, named after
// the executable path, escaped so that every two paths give two names. A running copy holds one
// slot with an advisory lock that the system drops when the process ends, however it ends, so a
// killed copy never blocks a later start, and taking a slot is one atomic step, so two starts at
// the same instant cannot both take the last one. Beside the slots, the copy that counted itself in
// listens on a local socket: a start that finds no free slot asks the running copy through it
// to come forward, and ends.
//
// Knows nothing of the rest of the program.
namespace CheckPrevious {

// False when this start may go on (it holds a slot and listens for activation requests);
// true when `limit` copies already run and this start must end. Throws std::system_error
// when the record cannot be made.
bool CheckInstanceLimit(int limit);

// Gives up the slot and the activation socket. Safe to call when none is held.
void ReleaseInstanceSlot();

// The listening socket of a registered copy, or -1. Each connection to it is one request to
// come forward; the program accepts and closes it.
int ActivationSocket();

// The instance record name for an executable path: the path with every "%" written as "%25"
// and every "/" as "%2F", so that no two paths share a name and the name is one file name.
std::string RecordName(const std::string& executablePath);

// Where the records of this user live: "/run/user/<uid>" when it exists, otherwise a private
// folder "/tmp/tellumo-<uid>".
std::string RecordFolder();

}  // namespace CheckPrevious
