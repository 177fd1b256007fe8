// plutool: the command-line tool for railHUBneo stations and the pocketLOK handheld.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/Tool.h"
#include "firmware/Random.h"
#include "usb/HidPlatform.h"

int main(int argc, char** argv) {
  // Seed the program's one random generator now, at start, from the clock.
  plu::Random();
  std::ios::sync_with_stdio(true);
  plu::cli::Io io{std::cout, std::cerr, std::cin, isatty(STDIN_FILENO) == 1, isatty(STDERR_FILENO) == 1, [] {
                    return plu::MakeLinuxHidPlatform();
                  }};
  const int code = plu::cli::Run(std::vector<std::string>(argv + 1, argv + argc), io);
  std::cout.flush();
  return code;
}
