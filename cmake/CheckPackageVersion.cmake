# cmake -DPACKAGE_JSON=<ui/package.json> -DVERSION=<project version> -P CheckPackageVersion.cmake
# Fails when the UI package's version is not the project's.
file(READ "${PACKAGE_JSON}" package)
string(JSON package_version ERROR_VARIABLE json_error GET "${package}" version)
if(json_error)
  message(FATAL_ERROR "${PACKAGE_JSON}: no version field (${json_error})")
endif()
if(NOT package_version STREQUAL VERSION)
  message(FATAL_ERROR "${PACKAGE_JSON} has version ${package_version}, but project() in "
                      "CMakeLists.txt has ${VERSION}: write the same version in both")
endif()
message(STATUS "ui/package.json version ${package_version} matches the project")
