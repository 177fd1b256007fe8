# The Windows layer's own tests (included by tests/usb/CMakeLists.txt on Windows).
add_library(plu_fake_hid SHARED ${CMAKE_CURRENT_LIST_DIR}/FakeHid.cpp)
add_library(plu_fake_hid_lacking SHARED ${CMAKE_CURRENT_LIST_DIR}/FakeHid.cpp)
target_compile_definitions(plu_fake_hid_lacking PRIVATE PLU_LEAVE_OUT_HELLO)
add_library(plu_fake_setupapi SHARED ${CMAKE_CURRENT_LIST_DIR}/FakeSetupApi.cpp)
foreach(fake plu_fake_hid plu_fake_hid_lacking plu_fake_setupapi)
  # Found by name beside the test program; no "lib" before it.
  set_target_properties(${fake} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # Loadable from the test's folder alone: no runtime DLL beside it.
  target_link_options(${fake} PRIVATE -static -static-libgcc -static-libstdc++)
endforeach()

add_executable(plu_usb_windows_tests ${CMAKE_CURRENT_LIST_DIR}/WinLayerTest.cpp)
target_include_directories(plu_usb_windows_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(plu_usb_windows_tests PRIVATE plu_usb plu_update plu_test_support GTest::gtest_main)
target_compile_definitions(plu_usb_windows_tests PRIVATE
  PLU_FAKE_HID="plu_fake_hid.dll" PLU_FAKE_HID_LACKING="plu_fake_hid_lacking.dll"
  PLU_FAKE_SETUPAPI="plu_fake_setupapi.dll")
set_target_properties(plu_usb_windows_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(plu_usb_windows_tests plu_fake_hid plu_fake_hid_lacking plu_fake_setupapi)
gtest_discover_tests(plu_usb_windows_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST PROPERTIES LABELS usb TIMEOUT 60)

# A program with the stand-ins planted beside it under the system's names.
set(plu_planted_dir ${CMAKE_CURRENT_BINARY_DIR}/planted)
add_executable(plu_usb_planted_dll_tests ${CMAKE_CURRENT_LIST_DIR}/PlantedDllTest.cpp)
target_include_directories(plu_usb_planted_dll_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(plu_usb_planted_dll_tests PRIVATE plu_usb GTest::gtest_main)
set_target_properties(plu_usb_planted_dll_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${plu_planted_dir})
add_custom_command(TARGET plu_usb_planted_dll_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:plu_fake_hid> ${plu_planted_dir}/hid.dll
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:plu_fake_setupapi> ${plu_planted_dir}/setupapi.dll)
add_dependencies(plu_usb_planted_dll_tests plu_fake_hid plu_fake_setupapi)
# Windows looks beside the program first for a library that is not one of its known ones; wine
# prefers its own built-in copy unless told otherwise, so it is told to look as Windows does.
foreach(test TheStandInsArePlantedBesideTheProgram TheBindingTakesTheSystemsLibraries
        AfterTheProgramsFirstLineEveryLoadByNameComesFromTheSystemFolder)
  add_test(NAME PlantedDllTest.${test} COMMAND plu_usb_planted_dll_tests --gtest_filter=PlantedDllTest.${test})
  set_tests_properties(PlantedDllTest.${test} PROPERTIES LABELS usb TIMEOUT 60
                       ENVIRONMENT "WINEDLLOVERRIDES=hid,setupapi=n,b")
endforeach()

# plutool.exe beside the same planted libraries, which would list the station they make up
# (the path in PLU_FAKE_HID_PATHS): the program itself must bind the system's, which know none.
add_custom_command(TARGET plu_usb_planted_dll_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:plutool> ${plu_planted_dir}/plutool.exe)
add_dependencies(plu_usb_planted_dll_tests plutool)
add_test(NAME PlantedDllTest.PlutoolBindsTheSystemsLibraries
         COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${plu_planted_dir}/plutool.exe list)
set_tests_properties(PlantedDllTest.PlutoolBindsTheSystemsLibraries PROPERTIES LABELS usb TIMEOUT 60
  ENVIRONMENT "WINEDLLOVERRIDES=hid,setupapi=n,b;PLU_FAKE_HID_PATHS=\\\\?\\hid#vid_16d0&pid_04d3#7&1d2b3c4&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"
  PASS_REGULAR_EXPRESSION "railHUBneo" FAIL_REGULAR_EXPRESSION "1d2b3c4")

# The two wizards beside the same planted libraries, with wine's record of every library loaded:
# PL_Update.exe binds hid.dll as it starts and must take the system's; PL_Update_Virtual.exe,
# through a whole update, must load neither planted copy.
if(TARGET PL_Update AND TARGET PL_Update_Virtual)
  add_custom_command(TARGET plu_usb_planted_dll_tests POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:PL_Update> ${plu_planted_dir}/PL_Update.exe
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:PL_Update_Virtual> ${plu_planted_dir}/PL_Update_Virtual.exe)
  add_dependencies(plu_usb_planted_dll_tests PL_Update PL_Update_Virtual)
  add_test(NAME PlantedDllTest.WizardBindsTheSystemsLibraries
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/planted-program.sh until-hid ${plu_planted_dir}/PL_Update.exe)
  add_test(NAME PlantedDllTest.VirtualEditionLoadsNoPlantedLibrary
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/planted-program.sh to-end ${plu_planted_dir}/PL_Update_Virtual.exe
                   --autopilot)
  set_tests_properties(PlantedDllTest.WizardBindsTheSystemsLibraries PlantedDllTest.VirtualEditionLoadsNoPlantedLibrary
                       PROPERTIES LABELS usb TIMEOUT 180 RUN_SERIAL TRUE)
endif()
