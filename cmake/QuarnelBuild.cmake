# Compiler launcher, warnings and sanitizers shared by every target.

find_program(QUARNEL_CCACHE ccache)
if(QUARNEL_CCACHE)
  # The base dir and sloppiness let a clone in another folder reuse the cache,
  # and keep precompiled headers cacheable.
  set(CMAKE_C_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      ${QUARNEL_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# CI (scripts/test) builds with warnings as errors, so a new warning in the
# station's own code or tests fails it. Every target of this tree is our own;
# Qt, OpenCV, dlib, Boost, GoogleTest and the other packages come in as
# system headers, whose warnings the compiler keeps to itself.
option(QUARNEL_WERROR "Treat warnings as errors" OFF)
if(QUARNEL_WERROR)
  add_compile_options(-Werror)
endif()
# Log lines carry the source file and line of every message, in release too.
add_compile_definitions(QT_MESSAGELOGCONTEXT)

if(QUARNEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# Data races between the threads of our own code. Qt, Boost and the other
# packages are not instrumented: what their own insides do is suppressed in
# tests/support/tsan.supp, and only there.
if(QUARNEL_SANITIZE_THREAD)
  if(QUARNEL_SANITIZE)
    message(FATAL_ERROR "QUARNEL_SANITIZE and QUARNEL_SANITIZE_THREAD cannot be combined; use two build folders")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Debug sections are most of a build folder (well over a hundred test
# programs link the same libraries): compressed, a tree takes about 5.5 GB
# instead of 9, which a small CI disk needs.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,--compress-debug-sections=zlib" QUARNEL_LINKER_COMPRESSES_DEBUG)
if(QUARNEL_LINKER_COMPRESSES_DEBUG)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()

# Precompiled headers for the big Qt and OpenCV includes.
function(quarnel_use_pch target)
  if(NOT QUARNEL_USE_PCH)
    return()
  endif()
  cmake_parse_arguments(P "OPENCV;WIDGETS" "" "" ${ARGN})
  set(headers <QtCore/QObject> <QtCore/QString> <QtCore/QVector> <QtCore/QMap>
              <QtCore/QJsonObject> <QtCore/QDebug>)
  if(P_WIDGETS)
    list(APPEND headers <QtWidgets/QWidget> <QtGui/QPainter>)
  endif()
  if(P_OPENCV)
    list(APPEND headers <opencv2/core.hpp> <opencv2/imgproc.hpp>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

if(QUARNEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUARNEL_FUZZ needs clang (scripts/fuzz sets clang-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Adds a folder once it has a CMakeLists.txt, so a subsystem can be laid out
# before its first sources land.
macro(quarnel_optional_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()
