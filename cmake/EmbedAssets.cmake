# kestrane_embed_assets(<target> DIR <dir> DEPENDS <stamp-or-target>... [STORED])
# Builds a static library holding every file under <dir>, brotli-compressed,
# with the SHA-256 digests of its scripts (see shell/core/asset_table.h).
# STORED: only writes <target>.cpp, the same table with every file as it is (not compressed), for
# a build that compiles it elsewhere (the Windows build); <target> is the custom target writing it.
function(kestrane_embed_assets target)
  cmake_parse_arguments(ARG "STORED" "DIR" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  # A source folder's files are dependencies; a build output's stamp stands for its files.
  set(files)
  if(NOT ARG_DEPENDS)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${ARG_DIR}/*)
  endif()
  set(stored)
  if(ARG_STORED)
    set(stored --stored)
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND kestrane-embed-assets ${stored} ${ARG_DIR} ${out}
    DEPENDS kestrane-embed-assets ${ARG_DEPENDS} ${files}
    COMMENT "Embedding ${ARG_DIR}"
    VERBATIM)
  if(ARG_STORED)
    add_custom_target(${target} DEPENDS ${out})
    return()
  endif()
  add_library(${target} STATIC ${out})
  target_link_libraries(${target} PUBLIC kestrane_assets)
endfunction()
