# Order of the project's libraries. A library may link only libraries of a lower
# rank, plus `api`. Libraries of equal rank never link each other; the top rank
# (station, settings, accounts, statistics, remote) reaches its peers through api.
set(_quarnel_ranks
  platform_system=0 simdpath=0
  venskv=1 venskv_serial=1 thermal_sdk=1 camerainterface=1
  diskmanager=1 languagefonts=1
  public=2
  core=3
  widgets=5
  netcore=6 netcore_mongoose=6
  persistence=7 netcore_discovery=7 netcore_websocket=7
  roi=8
  recognition=9
  camera=10
  station=11 settings=11 accounts=11 statistics=11 remote=11)
set_property(GLOBAL PROPERTY QUARNEL_LIBRARIES "")
# Libraries that no station library and no station program may link, whatever
# their rank: their commands (re-addressing, the clock) come unauthenticated.
# Tests and fuzz targets may.
set(_quarnel_off_station netcore_discovery netcore_websocket)
# The station's programs, checked for the same.
set(_quarnel_station_programs application Ranvik)

function(_quarnel_rank name out)
  set(rank "")
  foreach(entry ${_quarnel_ranks})
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 n)
    if(n STREQUAL name)
      list(GET pair 1 rank)
    endif()
  endforeach()
  set(${out} "${rank}" PARENT_SCOPE)
endfunction()

# quarnel_library(<name> [STATIC|INTERFACE|SHARED] sources...)
function(quarnel_library name)
  _quarnel_rank(${name} rank)
  if(rank STREQUAL "" AND NOT name STREQUAL "api")
    message(FATAL_ERROR "${name} has no place in the library order (cmake/QuarnelLayers.cmake)")
  endif()
  add_library(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QUARNEL_LIBRARIES ${name})
endfunction()

function(_quarnel_strip_genex item out)
  string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
  set(${out} "${item}" PARENT_SCOPE)
endfunction()

function(quarnel_check_layers)
  get_property(libs GLOBAL PROPERTY QUARNEL_LIBRARIES)
  set(errors "")
  foreach(lib ${libs})
    get_target_property(type ${lib} TYPE)
    set(deps "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(d ${lib} LINK_LIBRARIES)
      if(d)
        list(APPEND deps ${d})
      endif()
    endif()
    get_target_property(d ${lib} INTERFACE_LINK_LIBRARIES)
    if(d)
      list(APPEND deps ${d})
    endif()
    _quarnel_rank(${lib} myrank)
    foreach(dep ${deps})
      _quarnel_strip_genex("${dep}" dep)
      if(NOT dep IN_LIST libs)
        continue()
      endif()
      if(dep STREQUAL "api")
        continue()
      endif()
      if(lib STREQUAL "api")
        list(APPEND errors "api links ${dep}; api may link only Qt core and OpenCV core")
        continue()
      endif()
      if(dep IN_LIST _quarnel_off_station AND NOT lib IN_LIST _quarnel_off_station)
        list(APPEND errors "${lib} links ${dep}, which no station library may link")
        continue()
      endif()
      _quarnel_rank(${dep} deprank)
      if(NOT deprank LESS myrank)
        list(APPEND errors "${lib} (rank ${myrank}) links ${dep} (rank ${deprank})")
      endif()
    endforeach()
  endforeach()
  foreach(program ${_quarnel_station_programs})
    if(NOT TARGET ${program})
      continue()
    endif()
    get_target_property(deps ${program} LINK_LIBRARIES)
    if(NOT deps)
      continue()
    endif()
    foreach(dep ${deps})
      _quarnel_strip_genex("${dep}" dep)
      if(dep IN_LIST _quarnel_off_station)
        list(APPEND errors "${program} links ${dep}, which no station program may link")
      endif()
    endforeach()
  endforeach()
  if(errors)
    list(REMOVE_DUPLICATES errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "Library order broken:\n  ${text}")
  endif()
endfunction()
