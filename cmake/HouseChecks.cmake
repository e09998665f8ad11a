# Checks that keep the house in order, run by ctest with everything else.

# Layout of the C++ sources against .clang-format (make format fixes it).
add_test(NAME format_check COMMAND ${PROJECT_SOURCE_DIR}/scripts/format --check)

# The UI package states the project's version.
add_test(NAME ui_package_version
  COMMAND ${CMAKE_COMMAND} -DPACKAGE_JSON=${PROJECT_SOURCE_DIR}/ui/package.json
          -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/CheckPackageVersion.cmake)
set_tests_properties(format_check ui_package_version PROPERTIES LABELS house)
