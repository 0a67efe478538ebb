# Generated files that running programs map into memory (translators,
# binary resource files) are written under a temporary name and renamed into
# place. Rewriting such a file in place truncates it under a program that has
# it mapped, which then dies of SIGBUS; after a rename the program keeps the
# old file until it loads the new one.

# cmake -DFROM=<file> -DTO=<file> -P <this>: puts a copy of FROM at TO through
# a temporary name beside it, unless TO already holds the same bytes.
set(QUARNEL_REPLACE_FILE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QuarnelReplaceFile.cmake)

# quarnel_add_translation(<out_var> <ts files...>)
# Compiles each .ts into "<name>.qm" in the folder given by the file's
# OUTPUT_LOCATION property, else the current binary folder.
function(quarnel_add_translation out_var)
  set(qms "")
  foreach(ts ${ARGN})
    get_filename_component(abs ${ts} ABSOLUTE)
    get_filename_component(name ${abs} NAME)
    string(REGEX REPLACE "\\.[^.]*$" "" name ${name})
    get_source_file_property(dir ${abs} OUTPUT_LOCATION)
    if(NOT dir)
      set(dir ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    file(MAKE_DIRECTORY ${dir})
    set(qm ${dir}/${name}.qm)
    add_custom_command(OUTPUT ${qm}
      COMMAND ${Qt5_LRELEASE_EXECUTABLE} -silent ${abs} -qm ${qm}.part
      COMMAND ${CMAKE_COMMAND} -E rename ${qm}.part ${qm}
      DEPENDS ${abs} VERBATIM)
    list(APPEND qms ${qm})
  endforeach()
  set(${out_var} ${qms} PARENT_SCOPE)
endfunction()

# quarnel_create_translation(<out_var> SOURCES <files...> TS <ts files...>
#                            [OPTIONS <lupdate options...>] [UPDATE_TARGET <target>])
# Compiles each .ts as quarnel_add_translation does; a build only reads them.
# The .ts files are brought up to date with the sources by lupdate on a target
# of their own (UPDATE_TARGET, never part of "all"), which works on a copy
# and renames it into place. The global property
# QUARNEL_LUPDATE_LIST_<target> names lupdate's list of sources, for tests
# that look for texts without an entry.
function(quarnel_create_translation out_var)
  cmake_parse_arguments(T "" "UPDATE_TARGET" "SOURCES;TS;OPTIONS" ${ARGN})
  quarnel_add_translation(qms ${T_TS})
  set(${out_var} ${qms} PARENT_SCOPE)
  if(NOT T_UPDATE_TARGET)
    return()
  endif()

  set(listed "")
  foreach(src ${T_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    string(APPEND listed "${abs}\n")
  endforeach()
  get_directory_property(include_dirs INCLUDE_DIRECTORIES)
  foreach(dir ${include_dirs})
    string(APPEND listed "-I${dir}\n")
  endforeach()
  # lupdate reads its long argument list from a file.
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${T_UPDATE_TARGET})
  set(list_file ${work}/sources.lst)
  file(WRITE ${list_file} "${listed}")
  set_property(GLOBAL PROPERTY QUARNEL_LUPDATE_LIST_${T_UPDATE_TARGET} ${list_file})

  set(commands "")
  foreach(ts ${T_TS})
    get_filename_component(abs ${ts} ABSOLUTE)
    get_filename_component(name ${abs} NAME)
    list(APPEND commands
      COMMAND ${CMAKE_COMMAND} -E copy ${abs} ${work}/${name}
      COMMAND ${Qt5_LUPDATE_EXECUTABLE} ${T_OPTIONS} @${list_file} -ts ${work}/${name}
      COMMAND ${CMAKE_COMMAND} -DFROM=${work}/${name} -DTO=${abs} -P ${QUARNEL_REPLACE_FILE_SCRIPT})
  endforeach()
  add_custom_target(${T_UPDATE_TARGET} ${commands}
    COMMENT "Bringing ${T_UPDATE_TARGET} up to date with the sources" VERBATIM)
endfunction()

# quarnel_copy_files(<out_var> DESTINATION <folder> FILES <files...>)
# Copies each file into the folder, under a temporary name renamed into place.
function(quarnel_copy_files out_var)
  cmake_parse_arguments(C "" "DESTINATION" "FILES" ${ARGN})
  set(outputs "")
  foreach(file ${C_FILES})
    get_filename_component(abs ${file} ABSOLUTE)
    get_filename_component(name ${abs} NAME)
    set(out ${C_DESTINATION}/${name})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DFROM=${abs} -DTO=${out} -P ${QUARNEL_REPLACE_FILE_SCRIPT}
      DEPENDS ${abs} VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()

# quarnel_add_binary_resources(<target> <qrc files...> [DESTINATION <file>])
# A target that compiles the .qrc files into one binary resource file, the
# form QResource::registerResource maps.
function(quarnel_add_binary_resources target)
  cmake_parse_arguments(R "" "DESTINATION" "" ${ARGN})
  set(destination ${R_DESTINATION})
  if(NOT destination)
    set(destination ${CMAKE_CURRENT_BINARY_DIR}/${target}.rcc)
  endif()
  set(inputs "")
  set(depends "")
  foreach(qrc ${R_UNPARSED_ARGUMENTS})
    get_filename_component(abs ${qrc} ABSOLUTE)
    # Qt's own parser of the file list, as qt5_add_binary_resources uses it.
    _qt5_parse_qrc_file(${abs} out_depends rc_depends)
    list(APPEND inputs ${abs})
    list(APPEND depends ${abs} ${out_depends} ${rc_depends})
  endforeach()
  add_custom_command(OUTPUT ${destination}
    COMMAND ${Qt5Core_RCC_EXECUTABLE} --binary --name ${target} --output ${destination}.part ${inputs}
    COMMAND ${CMAKE_COMMAND} -E rename ${destination}.part ${destination}
    DEPENDS ${depends} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${destination})
endfunction()
