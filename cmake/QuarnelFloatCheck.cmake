# The position search's gradient formula gives the same bits on every vector
# form, and the similarity scores the same values, only under IEEE
# arithmetic as written: flags that let the compiler reassociate or put
# approximate reciprocals in place of divisions are refused at configure time.
set(_quarnel_unsafe_math_regex
    "(^|[ ;])(-ffast-math|-Ofast|-funsafe-math-optimizations|-freciprocal-math|-mrecip(=[^ ;]*)?)($|[ ;])")

function(_quarnel_refuse_in text where)
  string(REGEX MATCH "${_quarnel_unsafe_math_regex}" found "${text}")
  if(found)
    string(STRIP "${found}" found)
    string(REPLACE ";" "" found "${found}")
    message(FATAL_ERROR "${where} holds ${found}: the station's vector forms must give the same bits as its "
                        "plain loops, which needs IEEE arithmetic as written (no -ffast-math, -Ofast, "
                        "-funsafe-math-optimizations, -freciprocal-math or -mrecip)")
  endif()
endfunction()

function(_quarnel_refuse_in_directory dir)
  get_property(options DIRECTORY ${dir} PROPERTY COMPILE_OPTIONS)
  _quarnel_refuse_in("${options}" "The compile options of ${dir}")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    foreach(property COMPILE_OPTIONS INTERFACE_COMPILE_OPTIONS)
      get_target_property(options ${target} ${property})
      if(options)
        _quarnel_refuse_in("${options}" "${property} of ${target}")
      endif()
    endforeach()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    _quarnel_refuse_in_directory(${subdirectory})
  endforeach()
endfunction()

# Call once every target is made: the flag variables of every configuration,
# and the options of every directory and target.
function(quarnel_refuse_unsafe_math)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
  foreach(lang C CXX)
    foreach(suffix "" _DEBUG _RELEASE _RELWITHDEBINFO _MINSIZEREL _${build_type})
      _quarnel_refuse_in("${CMAKE_${lang}_FLAGS${suffix}}" "CMAKE_${lang}_FLAGS${suffix}")
    endforeach()
  endforeach()
  _quarnel_refuse_in_directory(${CMAKE_SOURCE_DIR})
endfunction()
