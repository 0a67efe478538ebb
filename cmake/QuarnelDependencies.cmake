# Every dependency comes from a Debian 12 package listed in scripts/packages.txt.

find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Sql Network Concurrent Test LinguistTools PrintSupport Xml WebSockets)
# The Qt 5 build of QCustomPlot (not QCustomPlotQt6).
find_package(QCustomPlot REQUIRED)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc imgcodecs)
find_package(glog 0.6 REQUIRED)
find_package(Threads REQUIRED)
if(QUARNEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QUARNEL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# OpenCV's CMake config names plain library targets; wrap the parts we use.
if(NOT TARGET quarnel_opencv_core)
  add_library(quarnel_opencv_core INTERFACE)
  target_include_directories(quarnel_opencv_core SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(quarnel_opencv_core INTERFACE opencv_core)
  add_library(quarnel_opencv INTERFACE)
  target_include_directories(quarnel_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(quarnel_opencv INTERFACE opencv_core opencv_imgproc opencv_imgcodecs)
endif()
