# One static library per layer folder: every .cpp in the folder belongs to it.
function(tavrel_layer name)
  cmake_parse_arguments(L "" "PCH;PCH_FROM" "DEPS" ${ARGN})
  # Named as an include, not a path: the generated wrapper then holds no
  # absolute path, and a clone in another folder reuses the cached objects.
  if(NOT L_PCH)
    set(L_PCH [["pch.h"]])
  endif()
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER _src INCLUDE REGEX "\\.cpp$")
  if(NOT _src)
    return()   # a layer joins the build with its first source file
  endif()
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(tavrel_${name} STATIC ${_src})
  target_include_directories(tavrel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(tavrel_${name} PUBLIC ${L_DEPS})
  if(L_PCH_FROM)
    # One precompiled header for every layer above the core: each would
    # otherwise compile the same Qt headers again.
    target_precompile_headers(tavrel_${name} REUSE_FROM ${L_PCH_FROM})
  else()
    target_precompile_headers(tavrel_${name} PRIVATE ${L_PCH})
  endif()
  # No silent conversion between QString and 8-bit text: the encoding is always spelt out.
  target_compile_definitions(tavrel_${name} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)
  if(TAVREL_UNITY)
    set_target_properties(tavrel_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
endfunction()

# One test executable per layer folder under tests/.
function(tavrel_layer_tests name)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(tavrel_${name}_tests ${_src})
  target_link_libraries(tavrel_${name}_tests PRIVATE tavrel_test_support ${T_DEPS})
  target_precompile_headers(tavrel_${name}_tests REUSE_FROM tavrel_test_support)
  gtest_discover_tests(tavrel_${name}_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

# Programs and helpers above the core compile with its precompiled header and
# therefore with the same rules for text.
function(tavrel_use_core_pch)
  foreach(_t ${ARGN})
    target_compile_definitions(${_t} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)
    target_precompile_headers(${_t} REUSE_FROM tavrel_core)
  endforeach()
endfunction()
