#include "web/WebSettings.h"

#include <emscripten.h>

#include <cstdlib>
#include <memory>

namespace plu::web {

bool WebSettings::Open() {
  // clang-format off
  return MAIN_THREAD_EM_ASM_INT({
    try {
      return typeof localStorage !== 'undefined' && localStorage !== null ? 1 : 0;
    } catch (e) {
      return 0;
    }
  }) != 0;
  // clang-format on
}

std::optional<std::string> WebSettings::Read(const char* name) {
  // The main thread hands over a copy in the module's memory, which is freed here.
  // clang-format off
  char* text = reinterpret_cast<char*>(MAIN_THREAD_EM_ASM_INT(
      {
        try {
          const value = localStorage.getItem('PL_Update.' + UTF8ToString($0));
          return value === null ? 0 : Module['pluNewString'](value);
        } catch (e) {
          return 0;
        }
      },
      name));
  // clang-format on
  if (text == nullptr) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
  return std::string(owned.get());
}

bool WebSettings::Write(const char* name, const std::string& value) {
  // clang-format off
  return MAIN_THREAD_EM_ASM_INT(
             {
               try {
                 localStorage.setItem('PL_Update.' + UTF8ToString($0), UTF8ToString($1));
                 return 1;
               } catch (e) {
                 return 0;
               }
             },
             name, value.c_str()) != 0;
  // clang-format on
}

} // namespace plu::web
