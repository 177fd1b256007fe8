# Data for the tests of a real (faked) station path: a full update there needs data that is not
# the stand-ins, which a real path refuses. The stand-in generator writes another variant, and
# the resource embedder turns it into a source file that a test program links in place of the
# build's data (its own objects come before plu_firmware's, whose embedded data is then not
# linked). Never installed or packaged.
#
#   plu_real_path_test_data(<folder> <variable>)
# generates the files into <folder> and sets <variable> to the embedded source's path.
function(plu_real_path_test_data folder variable)
  set(tables CES_MAG_POL_SLO DAE_SKA_SVE_ENG DEU_ENG_FRA_IT ENG_ITA_POL_RUS NED_ENG_DEU_FRA NED_ESP_POR_ENG)
  set(files ${folder}/Firmware.hex ${folder}/Firmware_V1.02.hex)
  set(resources FIRMWARE=${folder}/Firmware.hex)
  foreach(table IN LISTS tables)
    list(APPEND files ${folder}/${table}.bin)
    list(APPEND resources ${table}=${folder}/${table}.bin)
  endforeach()
  add_custom_command(OUTPUT ${files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND plu_generate_standins ${folder} real-path-test
    DEPENDS plu_generate_standins
    COMMENT "Generating the real-path test data")
  add_custom_command(OUTPUT ${folder}/TMAINFORM.design
    COMMAND plu_write_design ${folder}/TMAINFORM.design ${folder}/Firmware_V1.02.hex ${folder}/NED_ESP_POR_ENG.bin
    DEPENDS plu_write_design ${files})
  set(embedded ${folder}/EmbeddedTestData.cpp)
  add_custom_command(OUTPUT ${embedded}
    COMMAND plu_embed_resources ${embedded} ${resources} TMAINFORM=${folder}/TMAINFORM.design
    DEPENDS plu_embed_resources ${files} ${folder}/TMAINFORM.design
    COMMENT "Embedding the real-path test data")
  set(${variable} ${embedded} PARENT_SCOPE)
endfunction()
