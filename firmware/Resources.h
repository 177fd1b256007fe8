#pragma once
// The program's own raw-data resources, embedded at build time (the firmware HEX text, the six
// display-language tables and the main window's stored design), found by name without regard
// to case.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plu {

// A resource name that the program does not carry.
class EResNotFound : public std::runtime_error {
public:
  explicit EResNotFound(const std::string& aResName);
  const std::string& ResName() const { return fResName; }

private:
  std::string fResName;
};

// The bytes of the named resource; throws EResNotFound when there is none.
std::span<const uint8_t> FindResource(std::string_view aResName);
bool HasResource(std::string_view aResName);
// The names as embedded (upper case).
std::vector<std::string> ResourceNames();

// Resource names the program uses.
inline constexpr const char* kFirmwareResource = "Firmware";
inline constexpr const char* kLanguageTableResource = "NED_ESP_POR_ENG";
inline constexpr const char* kMainFormDesignResource = "TMAINFORM";
inline constexpr const char* kLanguageTableNames[6] = {"CES_MAG_POL_SLO", "DAE_SKA_SVE_ENG", "DEU_ENG_FRA_IT",
                                                       "ENG_ITA_POL_RUS", "NED_ENG_DEU_FRA", "NED_ESP_POR_ENG"};

} // namespace plu
