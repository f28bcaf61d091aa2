#pragma once

#include <string>

#include "wire.h"

// Hands the request to the supervisor of the state directory, which is the
// current directory, starting one where none runs, and waits for its
// answer. False with the reason in *why where that cannot be done.
bool callSupervisor(const SupervisorRequest& request, SupervisorReply* reply, std::string* why);
