# cmake -DFROM=<file> -DTO=<file> -P QuarnelReplaceFile.cmake
# Puts a copy of FROM at TO under a temporary name beside TO, renamed into
# place, so a reader of TO sees the old file or the new one, never a torn one.
# A TO that already holds the same bytes is left alone (and keeps its time).
if(NOT DEFINED FROM OR NOT DEFINED TO)
  message(FATAL_ERROR "QuarnelReplaceFile.cmake needs FROM and TO")
endif()
if(EXISTS "${TO}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${FROM}" "${TO}" RESULT_VARIABLE differ)
  if(differ EQUAL 0)
    return()
  endif()
endif()
file(COPY_FILE "${FROM}" "${TO}.part")
file(RENAME "${TO}.part" "${TO}")
