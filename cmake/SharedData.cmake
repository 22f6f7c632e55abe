# Where the shared test data lives (the music corpus with its INDEX.tsv, the 68000 test
# cases, the benchmark workload): QUILLET_SHARED_DIR. In this order:
#   -DQUILLET_SHARED_DIR=/path/to/shared
#   the environment variable QUILLET_SHARED_DIR (read at every configure, as long as the
#     cache value was not set by hand)
#   ../shared beside the source tree
# The tests and benchmarks need it; without it configuring stops here and says how to point
# at it, or how to build the player alone.
set(quillet_shared_default "${CMAKE_CURRENT_SOURCE_DIR}/../shared")
if(NOT "$ENV{QUILLET_SHARED_DIR}" STREQUAL "")
  get_filename_component(quillet_shared_default "$ENV{QUILLET_SHARED_DIR}" ABSOLUTE
                         BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
endif()
set(quillet_shared_doc "Shared test data (corpus, 68000 tests, benchmark workload)")
if(DEFINED CACHE{QUILLET_SHARED_DIR_DEFAULT}
   AND "${QUILLET_SHARED_DIR}" STREQUAL "${QUILLET_SHARED_DIR_DEFAULT}")
  set(QUILLET_SHARED_DIR "${quillet_shared_default}" CACHE PATH "${quillet_shared_doc}" FORCE)
endif()
set(QUILLET_SHARED_DIR "${quillet_shared_default}" CACHE PATH "${quillet_shared_doc}")
set(QUILLET_SHARED_DIR_DEFAULT "${quillet_shared_default}" CACHE INTERNAL "The last default of QUILLET_SHARED_DIR")

if(QUILLET_BUILD_TESTS OR QUILLET_BUILD_BENCH)
  set(quillet_shared_needs corpus/sndh/INDEX.tsv bench68k/bench.s)
  if(QUILLET_BUILD_TESTS)
    list(APPEND quillet_shared_needs m68k-tests/v1)
  endif()
  set(quillet_shared_missing)
  foreach(need IN LISTS quillet_shared_needs)
    if(NOT EXISTS "${QUILLET_SHARED_DIR}/${need}")
      list(APPEND quillet_shared_missing "${need}")
    endif()
  endforeach()
  if(quillet_shared_missing)
    if(NOT IS_DIRECTORY "${QUILLET_SHARED_DIR}")
      set(why "the folder ${QUILLET_SHARED_DIR} does not exist")
    else()
      list(JOIN quillet_shared_missing ", " what)
      set(why "the folder ${QUILLET_SHARED_DIR} lacks ${what}")
    endif()
    message(FATAL_ERROR
      "Shared test data missing: ${why}.\n"
      "The tests and benchmarks need the shared folder (corpus/sndh with its INDEX.tsv, "
      "bench68k, m68k-tests), by default ../shared beside the source tree. Point at it with\n"
      "  cmake -DQUILLET_SHARED_DIR=/path/to/shared ...\n"
      "or the environment variable QUILLET_SHARED_DIR=/path/to/shared, or build the player "
      "alone with\n"
      "  cmake -DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_BENCH=OFF ...")
  endif()
endif()
