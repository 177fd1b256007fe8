# Runs the check of the maker's data over folders that are right and folders with one fault each,
# both on its own (cmake -P) and as part of configuring the project.
#   cmake -DSOURCE=<project> -DSCRATCH=<folder> -DGENERATOR=<generator> -P vendor_data_cases.cmake
set(checker "${SOURCE}/firmware/CheckVendorData.cmake")
set(tables CES_MAG_POL_SLO DAE_SKA_SVE_ENG DEU_ENG_FRA_IT ENG_ITA_POL_RUS NED_ENG_DEU_FRA NED_ESP_POR_ENG)
file(REMOVE_RECURSE "${SCRATCH}")
set(failures "")

include("${checker}") # for plu_read_firmware_hex

# The least data of the maker's shape: a reset vector at 0x0000, the version word 0x0105 at
# 0x0100, and six tables that begin with LPLR.
set(least_firmware ":020000000C945E\r\n:020100000105F7\r\n:00000001FF\r\n")
string(REPEAT "x" 4092 table_filler)

# A folder with data of the maker's shape (or, with STANDINS, a copy of resources/).
function(make_folder name)
  cmake_parse_arguments(arg "STANDINS" "" "" ${ARGN})
  set(dir "${SCRATCH}/${name}")
  file(MAKE_DIRECTORY "${dir}")
  foreach(table IN LISTS tables)
    if(arg_STANDINS)
      file(COPY "${SOURCE}/resources/${table}.bin" DESTINATION "${dir}")
    else()
      file(WRITE "${dir}/${table}.bin" "LPLR${table_filler}")
    endif()
  endforeach()
  if(arg_STANDINS)
    file(COPY "${SOURCE}/resources/Firmware.hex" DESTINATION "${dir}")
  else()
    file(WRITE "${dir}/Firmware.hex" "${least_firmware}")
  endif()
endfunction()

# Intel HEX text of the first `used` bytes of an image (hex digits), in records of `size` bytes.
function(hex_records image used size eol out)
  set(text "")
  math(EXPR last "${used} - 1")
  foreach(at RANGE 0 ${last} ${size})
    math(EXPR count "${used} - ${at}")
    if(count GREATER size)
      set(count ${size})
    endif()
    math(EXPR from "2 * ${at}")
    math(EXPR digits "2 * ${count}")
    string(SUBSTRING "${image}" ${from} ${digits} data)
    math(EXPR head "(${count} << 24) | (${at} << 8)" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${head}" 2 -1 head)
    string(LENGTH "${head}" width)
    while(width LESS 8)
      set(head "0${head}")
      string(LENGTH "${head}" width)
    endwhile()
    set(record "${head}${data}")
    set(sum 0)
    math(EXPR lastDigit "${digits} + 6")
    foreach(i RANGE 0 ${lastDigit} 2)
      string(SUBSTRING "${record}" ${i} 2 pair)
      math(EXPR sum "(${sum} + 0x${pair}) & 0xFF")
    endforeach()
    math(EXPR check "(256 - ${sum}) & 0xFF" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${check}" 2 -1 check)
    if(check MATCHES "^.$")
      set(check "0${check}")
    endif()
    string(TOUPPER ":${record}${check}" line)
    string(APPEND text "${line}${eol}")
  endforeach()
  set(${out} "${text}:00000001FF${eol}" PARENT_SCOPE)
endfunction()

# One byte of a binary file changed (CMake writes no binary, dd does).
function(flip_byte file offset)
  execute_process(COMMAND sh -c "printf '\\001' | dd of='${file}' bs=1 seek=${offset} conv=notrunc status=none"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot change ${file}")
  endif()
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

# Data of the maker's shape passes.
make_folder(least)
expect(least "")

# The stand-ins in any clothes are refused, each file on its own.
make_folder(standins STANDINS)
expect(standins "standins/Firmware.hex is the stand-in firmware of resources/")
expect(standins "standins/NED_ESP_POR_ENG.bin is a stand-in table of resources/, not the maker's")
file(READ "${SOURCE}/resources/Firmware.hex" standin_text)
string(REPLACE "\r\n" "\n" lf_text "${standin_text}")
make_folder(standinlf)
file(WRITE "${SCRATCH}/standinlf/Firmware.hex" "${lf_text}")
expect(standinlf "standinlf/Firmware.hex is the stand-in firmware of resources/ (compared by the image it builds)")
plu_read_firmware_hex("${SOURCE}/resources/Firmware.hex" standin_image version problem)
string(REGEX REPLACE "(FF)+$" "" standin_used "${standin_image}")
string(LENGTH "${standin_used}" standin_used)
math(EXPR standin_used "${standin_used} / 2")
hex_records("${standin_image}" ${standin_used} 32 "\r\n" records_text)
make_folder(standinrecords)
file(WRITE "${SCRATCH}/standinrecords/Firmware.hex" "${records_text}")
expect(standinrecords "standinrecords/Firmware.hex is the stand-in firmware")
# One byte changed in a table that is never written: it is still the stand-in table.
make_folder(standintable)
file(COPY "${SOURCE}/resources/CES_MAG_POL_SLO.bin" DESTINATION "${SCRATCH}/standintable")
flip_byte("${SCRATCH}/standintable/CES_MAG_POL_SLO.bin" 4)
expect(standintable "standintable/CES_MAG_POL_SLO.bin is a stand-in table of resources/")
# The maker's firmware beside the stand-in tables.
make_folder(standintables)
foreach(table IN LISTS tables)
  file(COPY "${SOURCE}/resources/${table}.bin" DESTINATION "${SCRATCH}/standintables")
endforeach()
expect(standintables "standintables/DEU_ENG_FRA_IT.bin is a stand-in table of resources/")

make_folder(older)
file(COPY_FILE "${SOURCE}/resources/Firmware_V1.02.hex" "${SCRATCH}/older/Firmware.hex")
expect(older "Firmware.hex: the firmware's version word at 0x0100/0x0101 is 0x0102, not 0x0105 (V1.05)")

# Data the update would not write: refused with its line, wherever the address comes from.
set(beyond_cases
    "beyond|:020000000C945E\r\n:020100000105F7\r\n:027C000012343C\r\n:00000001FF\r\n|line 3: data at 0x7C00 lies outside"
    "straddling|:020000000C945E\r\n:020100000105F7\r\n:027BFF0012343E\r\n:00000001FF\r\n|line 3: data at 0x7BFF lies outside"
    "elsewhere|:020000000C945E\r\n:020000040001F9\r\n:020100000105F7\r\n:00000001FF\r\n|line 3: data at 0x10100 lies outside"
    "segment|:020000000C945E\r\n:020000021000EC\r\n:020100000105F7\r\n:00000001FF\r\n|line 3: data at 0x10100 lies outside")
foreach(entry IN LISTS beyond_cases)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 text)
  list(GET entry 2 expected)
  make_folder(${name})
  file(WRITE "${SCRATCH}/${name}/Firmware.hex" "${text}")
  expect(${name} "${name}/Firmware.hex: ${expected} the firmware area 0x0000 to 0x7BFF")
endforeach()

# A firmware a handheld could not start: nothing, or only erased bytes, in its reset-vector table.
foreach(entry "novectors|:020100000105F7\r\n:00000001FF\r\n" "erasedvectors|:02000000FFFF00\r\n:020100000105F7\r\n:00000001FF\r\n")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 text)
  make_folder(${name})
  file(WRITE "${SCRATCH}/${name}/Firmware.hex" "${text}")
  expect(${name} "${name}/Firmware.hex: its reset-vector table (0x0000 to 0x007F) is empty")
endforeach()

make_folder(checksum)
file(WRITE "${SCRATCH}/checksum/Firmware.hex" ":020100000105F8\r\n:00000001FF\r\n")
expect(checksum "Firmware.hex: line 1: wrong check sum")

make_folder(noend)
file(WRITE "${SCRATCH}/noend/Firmware.hex" ":020000000C945E\r\n:020100000105F7\r\n")
expect(noend "no end-of-file record")

make_folder(shortrecord)
file(WRITE "${SCRATCH}/shortrecord/Firmware.hex" ":03010000010502\r\n:00000001FF\r\n")
expect(shortrecord "line 1: its length does not match its byte count")

make_folder(text)
file(WRITE "${SCRATCH}/text/Firmware.hex" "Firmware V1.05\r\n")
expect(text "Firmware.hex: line 1 is no Intel HEX record")

# The program skips a line that does not begin with the colon: configure must not read it.
make_folder(indented)
file(WRITE "${SCRATCH}/indented/Firmware.hex" ":020000000C945E\r\n :020100000105F7\r\n:00000001FF\r\n")
expect(indented "indented/Firmware.hex: line 2 is no Intel HEX record")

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

# Configuring the project: a wrong folder stops it with the same words before anything is
# built; a right one passes.
foreach(case older beyond standinlf least)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${SCRATCH}/build-${case}" -G "${GENERATOR}"
            "-DPLU_VENDOR_DATA_DIR=${SCRATCH}/${case}" -DPLU_BUILD_APP=OFF -DPLU_BUILD_TESTS=OFF
            -DPLU_BUILD_BENCHMARKS=OFF
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
  set(refused "PLU_VENDOR_DATA_DIR: the maker's data in .* is not usable: .*${case}/Firmware.hex")
  if(case STREQUAL "least")
    if(NOT rc EQUAL 0 OR text MATCHES "stand-in")
      list(APPEND failures "configure with the least firmware: rc ${rc}: ${text}")
    endif()
  elseif(rc EQUAL 0 OR NOT text MATCHES "${refused}" OR EXISTS "${SCRATCH}/build-${case}/build.ninja")
    list(APPEND failures "configure with ${case}: rc ${rc}: ${text}")
  endif()
endforeach()

# Without the maker's data, configure warns about the stand-ins, also when only plutool is built.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${SCRATCH}/build-standins" -G "${GENERATOR}"
          -DPLU_BUILD_APP=OFF -DPLU_BUILD_TESTS=OFF -DPLU_BUILD_BENCHMARKS=OFF
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
if(NOT rc EQUAL 0 OR NOT text MATCHES "CMake Warning .* PL_Update and plutool are built with the stand-in firmware and language tables of resources/, not with the maker's data: this build must never update a real pocketLOK")
  list(APPEND failures "configure without the maker's data: rc ${rc}: ${text}")
endif()

if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "all vendor data cases as expected")
