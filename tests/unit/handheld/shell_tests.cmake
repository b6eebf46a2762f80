# Tests of the simulated handheld shell; included from this folder's CMakeLists.txt.
find_package(PNG REQUIRED)
kestrane_unit_test(shell_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_ui_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/shell_notes_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/shell_render_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/shell_image_test.cpp
  LIBS kestrane_shell PNG::PNG)
