# The one version of every program: lumetra_version is an INTERFACE library whose only content is
# the generated header "lumetra/version.h" (kVersion). The programs get it here, by name, so
# that the folders' own CMakeLists.txt need not know about it.
set(LUMETRA_VERSION_DIR ${PROJECT_BINARY_DIR}/generated)
set(LUMETRA_VERSION_HEADER ${LUMETRA_VERSION_DIR}/lumetra/version.h)
add_custom_target(lumetra_version_header
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
          -DTEMPLATE=${CMAKE_CURRENT_LIST_DIR}/version.h.in -DOUTPUT=${LUMETRA_VERSION_HEADER}
          -P ${CMAKE_CURRENT_LIST_DIR}/version-header.cmake
  BYPRODUCTS ${LUMETRA_VERSION_HEADER}
  COMMENT "Version header"
  VERBATIM)

add_library(lumetra_version INTERFACE)
target_include_directories(lumetra_version INTERFACE ${LUMETRA_VERSION_DIR})
# Followed by whoever links lumetra_version: the header exists before their sources compile.
add_dependencies(lumetra_version lumetra_version_header)

# lumetra_cli_output writes the version into each line of lumetra-cli's --log.
foreach(program lumetra lumetra-cli lumetra-sim lumetra-glyphs lumetra_core lumetra_cli_output)
  if(TARGET ${program})
    target_link_libraries(${program} PRIVATE lumetra_version)
  endif()
endforeach()
