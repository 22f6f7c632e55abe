# libFuzzer targets built with clang++ while the project builds with g++.
#
#   quillet_clang_fuzzer(<name> SOURCES <files...> [INCLUDES <dirs...>] [DEPENDS <targets...>]
#                        [OPT <optimisation flag, default -O1>])
#
# Compiles every source with clang++ under AddressSanitizer and
# UndefinedBehaviorSanitizer (one custom command per object, so both
# generators build them in parallel) and links ${CMAKE_CURRENT_BINARY_DIR}/fuzz/<name>.
# The custom target <name> builds it as part of "all"; its path goes into
# <name>_BIN in the caller's scope. QUILLET_CLANG_FUZZER_WORKS tells whether
# clang++ and its run-times can build libFuzzer targets at all.
find_program(QUILLET_CLANGXX NAMES clang++ clang++-14)
if(QUILLET_CLANGXX AND NOT DEFINED QUILLET_CLANG_FUZZER_WORKS)
  # clang++ alone is not enough: the libFuzzer and sanitizer run-times must be
  # installed too. Try once at configure time.
  set(probe ${CMAKE_BINARY_DIR}/fuzz_probe.cpp)
  file(WRITE ${probe} "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
  execute_process(
    COMMAND ${QUILLET_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe} -o ${CMAKE_BINARY_DIR}/fuzz_probe
    RESULT_VARIABLE probe_rc OUTPUT_QUIET ERROR_QUIET)
  if(probe_rc EQUAL 0)
    set(QUILLET_CLANG_FUZZER_WORKS ON CACHE INTERNAL "clang++ builds libFuzzer targets")
  else()
    set(QUILLET_CLANG_FUZZER_WORKS OFF CACHE INTERNAL "clang++ builds libFuzzer targets")
    message(STATUS "clang++ cannot build libFuzzer targets: no fuzz tests")
  endif()
endif()
if(NOT QUILLET_CLANGXX)
  set(QUILLET_CLANG_FUZZER_WORKS OFF)
endif()

function(quillet_clang_fuzzer name)
  cmake_parse_arguments(ARG "" "OPT" "SOURCES;INCLUDES;DEPENDS" ${ARGN})
  if(NOT ARG_OPT)
    set(ARG_OPT -O1)
  endif()
  set(flags -std=c++20 -g ${ARG_OPT} -Wall -Wextra -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  set(incs -I${PROJECT_SOURCE_DIR})
  foreach(dir ${ARG_INCLUDES})
    list(APPEND incs -I${dir})
  endforeach()
  # The object and binary paths must not be <this dir>/<name>: Ninja names
  # the target's own phony rule so.
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
  set(objdir ${dir}/${name}.objs)
  file(MAKE_DIRECTORY ${objdir})
  set(objects)
  foreach(src ${ARG_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    string(REPLACE "/" "_" objname ${rel})
    set(obj ${objdir}/${objname}.o)
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${QUILLET_CLANGXX} ${flags} -fsanitize=fuzzer-no-link,address,undefined ${incs}
              -MD -MF ${obj}.d -c ${abs} -o ${obj}
      DEPENDS ${abs}
      DEPFILE ${obj}.d
      COMMENT "Compiling ${rel} for ${name} with clang++"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(bin ${dir}/${name})
  add_custom_command(
    OUTPUT ${bin}
    COMMAND ${QUILLET_CLANGXX} -fsanitize=fuzzer,address,undefined ${objects} -o ${bin}
    DEPENDS ${objects}
    COMMENT "Linking the fuzz target ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${bin})
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  set(${name}_BIN ${bin} PARENT_SCOPE)
endfunction()
