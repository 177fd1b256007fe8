# Runs the check of the maker's data over folders that are right and folders with one fault each,
# both on its own (cmake -P) and as part of configuring the project.
#   cmake -DSOURCE=<project> -DSCRATCH=<folder> -DGENERATOR=<generator> -P vendor_data_cases.cmake
set(checker "${SOURCE}/firmware/CheckVendorData.cmake")
set(tables CES_MAG_POL_SLO DAE_SKA_SVE_ENG DEU_ENG_FRA_IT ENG_ITA_POL_RUS NED_ENG_DEU_FRA NED_ESP_POR_ENG)
file(REMOVE_RECURSE "${SCRATCH}")
set(failures "")

# A folder with the stand-ins' six tables and the given firmware text (or the stand-in firmware).
function(make_folder name)
  set(dir "${SCRATCH}/${name}")
  file(MAKE_DIRECTORY "${dir}")
  foreach(table IN LISTS tables)
    file(COPY "${SOURCE}/resources/${table}.bin" DESTINATION "${dir}")
  endforeach()
  file(COPY "${SOURCE}/resources/Firmware.hex" DESTINATION "${dir}")
endfunction()

# Expects the checker to pass (expected = "") or to fail naming `expected`.
function(expect name expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DPLU_VENDOR_DATA_DIR=${SCRATCH}/${name}" -P "${checker}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
  if(expected STREQUAL "")
    if(NOT rc EQUAL 0 OR NOT text MATCHES "has the expected shapes")
      list(APPEND failures "${name}: refused: ${text}")
    endif()
  elseif(rc EQUAL 0)
    list(APPEND failures "${name}: accepted, expected: ${expected}")
  else()
    string(FIND "${text}" "${expected}" at)
    if(at LESS 0)
      list(APPEND failures "${name}: expected '${expected}' in: ${text}")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# The stand-ins have the shapes of the maker's data.
make_folder(standins)
expect(standins "")

# The least firmware that passes: 0x01 0x05 at 0x0100.
make_folder(least)
file(WRITE "${SCRATCH}/least/Firmware.hex" ":020100000105F7\r\n:00000001FF\r\n")
expect(least "")

make_folder(older)
file(COPY_FILE "${SOURCE}/resources/Firmware_V1.02.hex" "${SCRATCH}/older/Firmware.hex")
expect(older "Firmware.hex: the firmware's version word at 0x0100/0x0101 is 0x0102, not 0x0105 (V1.05)")

# The same two bytes, but 64 KiB higher: nothing at 0x0100.
make_folder(elsewhere)
file(WRITE "${SCRATCH}/elsewhere/Firmware.hex" ":020000040001F9\r\n:020100000105F7\r\n:00000001FF\r\n")
expect(elsewhere "holds no bytes at 0x0100 and 0x0101")

make_folder(checksum)
file(WRITE "${SCRATCH}/checksum/Firmware.hex" ":020100000105F8\r\n:00000001FF\r\n")
expect(checksum "Firmware.hex: line 1: wrong check sum")

make_folder(noend)
file(WRITE "${SCRATCH}/noend/Firmware.hex" ":020100000105F7\r\n")
expect(noend "no end-of-file record")

make_folder(shortrecord)
file(WRITE "${SCRATCH}/shortrecord/Firmware.hex" ":03010000010502\r\n:00000001FF\r\n")
expect(shortrecord "line 1: its length does not match its byte count")

make_folder(text)
file(WRITE "${SCRATCH}/text/Firmware.hex" "Firmware V1.05\r\n")
expect(text "Firmware.hex: line 1 is no Intel HEX record")

make_folder(nofirmware)
file(REMOVE "${SCRATCH}/nofirmware/Firmware.hex")
expect(nofirmware "nofirmware/Firmware.hex is missing")

make_folder(notable)
file(REMOVE "${SCRATCH}/notable/NED_ESP_POR_ENG.bin")
expect(notable "notable/NED_ESP_POR_ENG.bin is missing")

make_folder(shorttable)
string(REPEAT "x" 4091 filler)
file(WRITE "${SCRATCH}/shorttable/DEU_ENG_FRA_IT.bin" "LPLR${filler}")
expect(shorttable "DEU_ENG_FRA_IT.bin holds 4095 bytes, not 4096")

make_folder(nomagic)
string(REPEAT "x" 4096 filler)
file(WRITE "${SCRATCH}/nomagic/CES_MAG_POL_SLO.bin" "${filler}")
expect(nomagic "CES_MAG_POL_SLO.bin does not begin with LPLR")

expect(absent "absent is no folder")

# Configuring the project: a wrong folder stops it with the same words; a right one passes.
foreach(case older least)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${SCRATCH}/build-${case}" -G "${GENERATOR}"
            "-DPLU_VENDOR_DATA_DIR=${SCRATCH}/${case}" -DPLU_BUILD_APP=OFF -DPLU_BUILD_TESTS=OFF
            -DPLU_BUILD_BENCHMARKS=OFF
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
  if(case STREQUAL "older")
    if(rc EQUAL 0 OR NOT text MATCHES "PLU_VENDOR_DATA_DIR: the maker's data in .* is not usable: .*older/Firmware.hex: the firmware's version word")
      list(APPEND failures "configure with the older firmware: rc ${rc}: ${text}")
    endif()
  elseif(NOT rc EQUAL 0 OR text MATCHES "stand-in")
    list(APPEND failures "configure with the least firmware: rc ${rc}: ${text}")
  endif()
endforeach()

# Without the maker's data, configure warns about the stand-ins.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${SCRATCH}/build-standins" -G "${GENERATOR}"
          -DPLU_BUILD_TESTS=OFF -DPLU_BUILD_BENCHMARKS=OFF
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
if(NOT rc EQUAL 0 OR NOT text MATCHES "CMake Warning .* PL_Update is built with the stand-in firmware and language tables of resources/, not with the maker's data: this build must never update a real pocketLOK")
  list(APPEND failures "configure without the maker's data: rc ${rc}: ${text}")
endif()

if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "all vendor data cases as expected")
