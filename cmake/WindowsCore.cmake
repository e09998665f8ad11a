# The core for Windows, cross-compiled with MinGW-w64 as a nested build (cmake/windows-core),
# and its table tests run under Wine by ctest (label "windows").
find_program(KESTRANE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(KESTRANE_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(NOT KESTRANE_MINGW_CXX OR NOT KESTRANE_WINE)
  message(WARNING "MinGW-w64 or Wine is missing (scripts/setup installs them): "
                  "the core for Windows is not built or tested")
  return()
endif()

# The Windows application (shell/win) needs the SDKs that scripts/setup restores from NuGet
# with dotnet; without them only the core is built for Windows.
set(KESTRANE_NUGET_PACKAGES ${PROJECT_SOURCE_DIR}/build/nuget/packages CACHE PATH
    "Folder of the NuGet packages that scripts/setup restores (KESTRANE_NUGET_PACKAGES there)")
set(KESTRANE_WINDOWS_APP OFF)
if(EXISTS ${KESTRANE_NUGET_PACKAGES}/microsoft.web.webview2 AND TARGET shell_test_assets
   AND TARGET kestrane_ui_assets)
  set(KESTRANE_WINDOWS_APP ON)
else()
  message(STATUS "Windows application skipped: no NuGet SDKs in ${KESTRANE_NUGET_PACKAGES} "
                 "(scripts/setup restores them where dotnet is installed)")
endif()

set(windows_args -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DKESTRANE_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DKESTRANE_VERSION=${PROJECT_VERSION}
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=${KESTRANE_UNITY_BUILD} -DCMAKE_UNITY_BUILD_BATCH_SIZE=8)
if(CMAKE_CXX_COMPILER_LAUNCHER)
  # A list ("env;CCACHE_BASEDIR=...;ccache"), carried with the list separator below.
  string(REPLACE ";" "|" launcher "${CMAKE_CXX_COMPILER_LAUNCHER}")
  list(APPEND windows_args -DCMAKE_CXX_COMPILER_LAUNCHER=${launcher}
       -DCMAKE_C_COMPILER_LAUNCHER=${launcher})
endif()
set(windows_depends)
if(KESTRANE_WINDOWS_APP)
  list(APPEND windows_args -DKESTRANE_NUGET_PACKAGES=${KESTRANE_NUGET_PACKAGES}
       -DKESTRANE_SERVICE_URL=${KESTRANE_SERVICE_URL}
       -DKESTRANE_UPDATER_ENDPOINT=${KESTRANE_UPDATER_ENDPOINT}
       -DKESTRANE_UPDATER_PUBKEY=${KESTRANE_UPDATER_PUBKEY}
       -DKESTRANE_UI_ASSETS_CPP=${CMAKE_BINARY_DIR}/shell/kestrane_ui_assets_stored.cpp
       -DKESTRANE_TEST_ASSETS_CPP=${CMAKE_BINARY_DIR}/shell/tests/shell_test_assets_stored.cpp)
  set(windows_depends DEPENDS kestrane_ui_assets_stored shell_test_assets_stored)
  set(windows_build ${CMAKE_COMMAND} --build <BINARY_DIR>)
else()
  list(APPEND windows_args -DKESTRANE_NUGET_PACKAGES=)
  set(windows_build ${CMAKE_COMMAND} --build <BINARY_DIR> --target windows_core_tests)
endif()

include(ExternalProject)
ExternalProject_Add(windows_core
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/windows-core
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows-core
  LIST_SEPARATOR |
  CMAKE_ARGS ${windows_args}
  BUILD_COMMAND ${windows_build}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON
  ${windows_depends})

# One Wine start for all cases (the first start of a Wine prefix takes several seconds).
add_test(NAME windows_core_tests
  COMMAND ${KESTRANE_WINE} ${CMAKE_BINARY_DIR}/windows-core/windows_core_tests.exe
          --gtest_brief=1 --kestrane-test-argument "two words")
set_tests_properties(windows_core_tests PROPERTIES LABELS windows TIMEOUT 300
  ENVIRONMENT "WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")

if(NOT KESTRANE_WINDOWS_APP)
  return()
endif()

set(windows_build_dir ${CMAKE_BINARY_DIR}/windows-core)
set(wine_env "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
set_tests_properties(windows_core_tests PROPERTIES ENVIRONMENT "${wine_env}" RESOURCE_LOCK wine_prefix)

# The application under Wine: start-up to the missing WebView2 runtime, the single instance,
# the request handler against the reference service, the updater against its release endpoint.
if(TARGET kestrane-devservice)
  add_test(NAME windows_shell
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24"
            python3 ${PROJECT_SOURCE_DIR}/shell/tests/windows/windows_test.py
            ${KESTRANE_WINE} ${windows_build_dir} $<TARGET_FILE:kestrane-devservice>
            ${PROJECT_SOURCE_DIR}/packaging/windows/make-windows-packages ${PROJECT_VERSION})
  set_tests_properties(windows_shell PROPERTIES LABELS windows TIMEOUT 600 RESOURCE_LOCK wine_prefix
    ENVIRONMENT "${wine_env}")
endif()

# make package: the NSIS setup program and the MSI beside the Linux packages.
find_program(KESTRANE_MAKENSIS makensis)
find_program(KESTRANE_WIXL wixl)
if(NOT KESTRANE_MAKENSIS OR NOT KESTRANE_WIXL)
  message(STATUS "Windows installers skipped: makensis or wixl is missing (scripts/setup installs them)")
  return()
endif()
add_custom_target(kestrane-windows-packages
  COMMAND ${PROJECT_SOURCE_DIR}/packaging/windows/make-windows-packages ${windows_build_dir}
          ${PROJECT_VERSION} ${CMAKE_BINARY_DIR}/packages
  DEPENDS windows_core
  USES_TERMINAL
  VERBATIM)
if(TARGET kestrane-packages)
  add_dependencies(kestrane-packages kestrane-windows-packages)
endif()
