# Generated files that running programs map into memory (translators,
# binary resource files) are written under a temporary name and renamed into
# place. Rewriting such a file in place truncates it under a program that has
# it mapped, which then dies of SIGBUS; after a rename the program keeps the
# old file until it loads the new one.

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
#                            [OPTIONS <lupdate options...>])
# Keeps each .ts current with lupdate over the sources, then compiles it as
# quarnel_add_translation does.
function(quarnel_create_translation out_var)
  cmake_parse_arguments(T "" "" "SOURCES;TS;OPTIONS" ${ARGN})
  set(listed "")
  foreach(src ${T_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    string(APPEND listed "${abs}\n")
  endforeach()
  get_directory_property(include_dirs INCLUDE_DIRECTORIES)
  foreach(dir ${include_dirs})
    string(APPEND listed "-I${dir}\n")
  endforeach()
  set(ts_files "")
  foreach(ts ${T_TS})
    get_filename_component(abs ${ts} ABSOLUTE)
    get_filename_component(name ${abs} NAME)
    # lupdate reads its long argument list from a file.
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/${name}_lst_file)
    file(WRITE ${list_file} "${listed}")
    add_custom_command(OUTPUT ${abs}
      COMMAND ${Qt5_LUPDATE_EXECUTABLE} ${T_OPTIONS} @${list_file} -ts ${abs}
      DEPENDS ${T_SOURCES} VERBATIM)
    list(APPEND ts_files ${abs})
  endforeach()
  quarnel_add_translation(qms ${ts_files})
  set(${out_var} ${qms} PARENT_SCOPE)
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
