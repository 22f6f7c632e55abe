# Assemble 68000 programs at build time with GNU as.
#   m68k_assemble(<target-var> <source.s> [BASE <hex address>])
# Produces ${CMAKE_CURRENT_BINARY_DIR}/<name>.bin, a flat image linked at BASE (default 0),
# and <name>.sym (the program's symbols as "ADDRESS TYPE NAME" lines, from nm), and stores the
# .bin path in <target-var>.
find_program(M68K_AS m68k-linux-gnu-as)
find_program(M68K_LD m68k-linux-gnu-ld)
find_program(M68K_OBJCOPY m68k-linux-gnu-objcopy)
find_program(M68K_NM m68k-linux-gnu-nm)

function(m68k_assemble out_var src)
  cmake_parse_arguments(ARG "" "BASE;NAME" "DEPENDS" ${ARGN})
  if(NOT ARG_BASE)
    set(ARG_BASE 0)
  endif()
  get_filename_component(name ${src} NAME_WE)
  if(ARG_NAME)
    set(name ${ARG_NAME})
  endif()
  get_filename_component(abs ${src} ABSOLUTE)
  get_filename_component(srcdir ${abs} DIRECTORY)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/m68k)
  set(bin ${dir}/${name}.bin)
  add_custom_command(
    OUTPUT ${bin}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${M68K_AS} -m68000 -I ${srcdir} -o ${dir}/${name}.o ${abs}
    # Word alignment is all the 68000 needs: a BASE that is not a multiple of 4 gets no padding.
    COMMAND ${M68K_OBJCOPY} --set-section-alignment .text=2 ${dir}/${name}.o
    COMMAND ${M68K_LD} -N --no-warn-rwx-segments -Ttext=${ARG_BASE} -e ${ARG_BASE} -o ${dir}/${name}.elf ${dir}/${name}.o
    COMMAND ${M68K_OBJCOPY} -O binary -j .text ${dir}/${name}.elf ${bin}
    COMMAND sh -c "${M68K_NM} ${dir}/${name}.elf > ${dir}/${name}.sym"
    DEPENDS ${abs} ${ARG_DEPENDS}
    COMMENT "Assembling 68000 program ${name}"
    VERBATIM)
  set(${out_var} ${bin} PARENT_SCOPE)
endfunction()

# Where the machine loads a music file (MusicAddr in atari/atari.h), as a hex literal in <var>:
# music programs and test songs are linked there. A change of the address reconfigures the build,
# so the programs are linked anew.
function(quillet_music_addr out_var)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/atari/atari.h)
  file(STRINGS ${PROJECT_SOURCE_DIR}/atari/atari.h music_addr_line REGEX "constexpr uint32_t MusicAddr = 0x")
  if(NOT music_addr_line MATCHES "MusicAddr = (0x[0-9A-Fa-f]+)")
    message(FATAL_ERROR "MusicAddr not found in atari/atari.h")
  endif()
  set(${out_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
