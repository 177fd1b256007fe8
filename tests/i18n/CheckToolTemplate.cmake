# Whether po/plutool/plutool.pot holds every text the sources mark for it: xgettext writes the
# template afresh and it must equal the one in po/ (the creation date aside). A text marked
# after the last `cmake --build <dir> --target pot` fails here.
#   cmake -DXGETTEXT=... -DSOURCE_DIR=... -DOUTPUT=... "-DARGS=a|b" "-DSOURCES=a|b" -P CheckToolTemplate.cmake
string(REPLACE "|" ";" ARGS "${ARGS}")
string(REPLACE "|" ";" SOURCES "${SOURCES}")
execute_process(COMMAND ${XGETTEXT} ${ARGS} -o ${OUTPUT} ${SOURCES}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "xgettext failed: ${errors}")
endif()
file(READ ${OUTPUT} fresh)
file(READ ${SOURCE_DIR}/po/plutool/plutool.pot kept)
string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"" "" fresh "${fresh}")
string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"" "" kept "${kept}")
if(NOT fresh STREQUAL kept)
  message(FATAL_ERROR "po/plutool/plutool.pot is not current: build the target pot and merge the catalogues "
                      "(po/README.md); the fresh template is ${OUTPUT}")
endif()
