#pragma once

#include <iosfwd>

#include "CommandLine.h"

// The administrator's commands besides add-operator: list-operators, disable-operator,
// enable-operator, remove-operator, purge, forget-visitor and backup. Each says what it did on
// `out` and what stopped it on `err`, and answers the exit code; a failing database throws.
namespace Administration {

// Exit codes besides 0 (done), 1 (the database failed) and 2 (a bad command line).
inline constexpr int UnknownOperator = 3;
inline constexpr int OperatorHasConversations = 4;

int run(const ServiceOptions& options, std::ostream& out, std::ostream& err);

}  // namespace Administration
