# kestrane_desktop_app(<target> MAIN <main.cpp> VERSION v SERVICE_URL u UPDATER_ENDPOINT u
#                      UPDATER_PUBKEY k [WIN32] [TEST_SETTINGS])
# An executable of the desktop application, GTK or Windows: its platform's main with the start-up
# and the built configuration that each executable compiles itself, its settings given as
# definitions. TEST_SETTINGS: a test build that reads the test-only settings of main.
function(kestrane_desktop_app target)
  cmake_parse_arguments(ARG "WIN32;TEST_SETTINGS"
                        "MAIN;VERSION;SERVICE_URL;UPDATER_ENDPOINT;UPDATER_PUBKEY" "" ${ARGN})
  set(core ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../shell/core)
  set(subsystem)
  if(ARG_WIN32)
    set(subsystem WIN32)
  endif()
  add_executable(${target} ${subsystem} ${ARG_MAIN} ${core}/app_config_values.cpp
                 ${core}/startup.cpp)
  target_compile_definitions(${target} PRIVATE
    KESTRANE_VERSION="${ARG_VERSION}"
    KESTRANE_SERVICE_URL="${ARG_SERVICE_URL}"
    KESTRANE_UPDATER_ENDPOINT="${ARG_UPDATER_ENDPOINT}"
    KESTRANE_UPDATER_PUBKEY="${ARG_UPDATER_PUBKEY}")
  if(ARG_TEST_SETTINGS)
    target_compile_definitions(${target} PRIVATE KESTRANE_TEST_SETTINGS=1)
  endif()
endfunction()
