# The core for Windows, cross-compiled with MinGW-w64 as a nested build (cmake/windows-core),
# and its table tests run under Wine by ctest (label "windows").
find_program(KESTRANE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(KESTRANE_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(NOT KESTRANE_MINGW_CXX OR NOT KESTRANE_WINE)
  message(WARNING "MinGW-w64 or Wine is missing (scripts/setup installs them): "
                  "the core for Windows is not built or tested")
  return()
endif()

include(ExternalProject)
ExternalProject_Add(windows_core
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/windows-core
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows-core
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
             -DKESTRANE_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DKESTRANE_VERSION=${PROJECT_VERSION}
             -DCMAKE_BUILD_TYPE=Release
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target windows_core_tests
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

# One Wine start for all cases (the first start of a Wine prefix takes several seconds).
add_test(NAME windows_core_tests
  COMMAND ${KESTRANE_WINE} ${CMAKE_BINARY_DIR}/windows-core/windows_core_tests.exe
          --gtest_brief=1 --kestrane-test-argument "two words")
set_tests_properties(windows_core_tests PROPERTIES LABELS windows TIMEOUT 300
  ENVIRONMENT "WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
