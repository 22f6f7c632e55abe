# Configures the source tree without its shared test data: configuring must stop with a
# message that names the folder it looked for and how to point at it, whether the folder
# came from -DQUILLET_SHARED_DIR, from the environment variable QUILLET_SHARED_DIR or is
# there without its corpus index.
#   cmake -DSOURCE=<source tree> -DWORK=<scratch dir> -P configure_shared.cmake
# A folder of this run's own below the scratch dir: runs of the suite side by side
# in one build tree keep apart.
string(TIMESTAMP now "%s%f")
string(SUBSTRING "${now}" 7 -1 seed)   # the seconds' last digits and the microseconds
string(RANDOM LENGTH 8 RANDOM_SEED ${seed} run)
set(WORK "${WORK}/${now}-${run}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(failures 0)

# configure(<name> <expected text> [ENV <value of QUILLET_SHARED_DIR>] [ARGS <cmake args...>])
function(configure name expect)
  cmake_parse_arguments(C "" "ENV" "ARGS" ${ARGN})
  if(DEFINED C_ENV)
    set(ENV{QUILLET_SHARED_DIR} "${C_ENV}")
  else()
    unset(ENV{QUILLET_SHARED_DIR})
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}/${name}" ${C_ARGS}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long message lines: compare with the white space folded.
  string(REGEX REPLACE "[ \n]+" " " text "${err}")
  set(bad "")
  if(rc EQUAL 0)
    set(bad "configuring succeeded")
  endif()
  foreach(want "${expect}" "-DQUILLET_SHARED_DIR=" "environment variable QUILLET_SHARED_DIR"
          "-DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_BENCH=OFF")
    string(FIND "${text}" "${want}" at)
    if(at EQUAL -1)
      string(APPEND bad " no \"${want}\" in the message;")
    endif()
  endforeach()
  if(bad)
    message(SEND_ERROR "${name}: ${bad}\n${err}")
  else()
    message(STATUS "${name}: ok")
  endif()
endfunction()

set(partial "${WORK}/partial")
file(MAKE_DIRECTORY "${partial}/corpus/sndh" "${partial}/bench68k" "${partial}/m68k-tests/v1")
file(WRITE "${partial}/bench68k/bench.s" "")

configure(option "the folder ${WORK}/nowhere does not exist" ARGS "-DQUILLET_SHARED_DIR=${WORK}/nowhere")
configure(environment "the folder ${WORK}/elsewhere does not exist" ENV "${WORK}/elsewhere")
configure(option-over-environment "the folder ${WORK}/nowhere does not exist"
          ENV "${WORK}/elsewhere" ARGS "-DQUILLET_SHARED_DIR=${WORK}/nowhere")
configure(no-index "the folder ${partial} lacks corpus/sndh/INDEX.tsv." ENV "${partial}")
# The same build directory configured again follows the environment.
configure(environment "the folder ${WORK}/moved does not exist" ENV "${WORK}/moved")
file(REMOVE_RECURSE "${WORK}")
