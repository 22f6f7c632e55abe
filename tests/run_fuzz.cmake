# Runs a fuzz target for a bounded time, seeded with the real music
# files (copied into the build tree) and, with SEEDGEN, the seeds it makes.
#   -DFUZZER=<binary> -DSEEDS_FROM=<dir of real files> -DSEEDGEN=<seed maker>
#   -DSEEDS=<seed dir: this run uses SEEDS.XXXXXX> -DWORK=<growing corpus dir> -DSECONDS=<n> [-DMAX_LEN=<bytes>]
#   [-DREGRESSIONS=<dir of inputs that once failed; they run first as seeds>]
if(NOT MAX_LEN)
  set(MAX_LEN 300000)
endif()
# One input that runs longer than this is a hang. The limit is in wall-clock
# time: a real song of several seconds on a calm machine takes several times
# that on a loaded one, so it is set far beyond any finite run.
set(INPUT_TIMEOUT 300)
# The seeds of this run in a directory of its own (SEEDS.XXXXXX), so that runs
# of the suite at the same time in one build tree never empty each other's.
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND mktemp -d ${SEEDS}.XXXXXX OUTPUT_VARIABLE SEEDS
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot make a seed directory beside ${SEEDS}")
endif()
file(GLOB real_files ${SEEDS_FROM}/*.snd ${SEEDS_FROM}/*.sndh ${SEEDS_FROM}/*.SND ${SEEDS_FROM}/*.SNDH)
if(real_files)
  file(COPY ${real_files} DESTINATION ${SEEDS})
else()
  message(WARNING "no seed files in ${SEEDS_FROM}")
endif()
if(REGRESSIONS)
  file(GLOB regression_files ${REGRESSIONS}/*)
  file(COPY ${regression_files} DESTINATION ${SEEDS})
endif()
if(SEEDGEN)
  execute_process(COMMAND ${SEEDGEN} ${SEEDS} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "seed generator failed: ${rc}")
  endif()
endif()
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=${INPUT_TIMEOUT} -rss_limit_mb=3072
          -max_len=${MAX_LEN} -print_final_stats=1 ${WORK} ${SEEDS}
  RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${SEEDS})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzzer reported a finding (exit ${rc})")
endif()
