#pragma once
// The name the system keeps for the calling thread, as a debugger shows it.
#include <string>

namespace plu::test {

// "?" when the system cannot say.
std::string ThisThreadName();

} // namespace plu::test
