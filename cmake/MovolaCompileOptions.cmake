# Warnings for every target of the project; errors in CI.
add_library(movola_compile_options INTERFACE)
target_compile_options(movola_compile_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(MOVOLA_WERROR)
  target_compile_options(movola_compile_options INTERFACE -Werror)
endif()
target_compile_definitions(movola_compile_options INTERFACE
  QT_NO_CAST_FROM_BYTEARRAY)

# Adds one static library for a folder of src/core: every .cpp/.h below it, its own folder on
# the include path as "core/<name>/...". Usage: movola_core_library(<name> DEPENDS <targets>...)
function(movola_core_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(movola_core_${name} STATIC ${sources})
  target_include_directories(movola_core_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(movola_core_${name} PUBLIC movola_compile_options ${ARG_DEPENDS})
endfunction()
