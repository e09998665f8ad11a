# kestrane_embed_assets(<target> DIR <dir> DEPENDS <stamp-or-target>...)
# Builds a static library holding every file under <dir>, brotli-compressed,
# with the SHA-256 digests of its scripts (see shell/core/asset_table.h).
function(kestrane_embed_assets target)
  cmake_parse_arguments(ARG "" "DIR" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  # A source folder's files are dependencies; a build output's stamp stands for its files.
  set(files)
  if(NOT ARG_DEPENDS)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${ARG_DIR}/*)
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND kestrane-embed-assets ${ARG_DIR} ${out}
    DEPENDS kestrane-embed-assets ${ARG_DEPENDS} ${files}
    COMMENT "Embedding ${ARG_DIR}"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_link_libraries(${target} PUBLIC kestrane_assets)
endfunction()

# kestrane_embed_stored_assets(<target> DIR <dir> DEPENDS <stamp-or-target>...)
# Writes <target>.cpp, the same table with every file as it is (not compressed), for a build that
# compiles it elsewhere (the Windows build); <target> is the custom target that writes it.
function(kestrane_embed_stored_assets target)
  cmake_parse_arguments(ARG "" "DIR" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  set(files)
  if(NOT ARG_DEPENDS)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${ARG_DIR}/*)
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND kestrane-embed-assets --stored ${ARG_DIR} ${out}
    DEPENDS kestrane-embed-assets ${ARG_DEPENDS} ${files}
    COMMENT "Embedding ${ARG_DIR} uncompressed"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${out})
endfunction()
