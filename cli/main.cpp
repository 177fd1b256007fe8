// plutool: the command-line tool for railHUBneo stations and the pocketLOK handheld.
#include <iostream>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/Tool.h"
#include "firmware/Random.h"
#include "usb/HidPlatform.h"
#include "usb/ModuleLoader.h"

int main(int argc, char** argv) {
  plu::LoadLibrariesFromSystemFolderOnly();
  // Seed the program's one random generator now, at start, from the clock.
  plu::Random();
  std::ios::sync_with_stdio(true);
  const plu::cli::ConsoleStreams console = plu::cli::PrepareConsole();
  plu::cli::Io io{std::cout,
                  std::cerr,
                  std::cin,
                  console.inIsTerminal,
                  console.errIsTerminal,
                  [] { return plu::MakeSystemHidPlatform(); },
                  console.errColumns};
  const int code = plu::cli::Run(std::vector<std::string>(argv + 1, argv + argc), io);
  std::cout.flush();
  return code;
}
