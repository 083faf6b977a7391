# qx_library(<name> [QT] [SOURCES <files>...] [DEPS <targets>...])
# One static library per folder, made of every .cpp in that folder, or of
# the named files (with their headers) when a folder holds two libraries.
function(qx_library name)
  cmake_parse_arguments(A "QT" "" "SOURCES;DEPS" ${ARGN})
  if(A_SOURCES)
    set(srcs "")
    set(hdrs "")
    foreach(s ${A_SOURCES})
      list(APPEND srcs ${CMAKE_CURRENT_SOURCE_DIR}/${s})
      string(REGEX REPLACE "\\.cpp$" ".h" h ${s})
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${h})
        list(APPEND hdrs ${CMAKE_CURRENT_SOURCE_DIR}/${h})
      endif()
    endforeach()
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  if(NOT srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    if(A_DEPS)
      target_link_libraries(${name} INTERFACE ${A_DEPS})
    endif()
    return()
  endif()
  add_library(${name} STATIC ${srcs} ${hdrs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
  if(NOT A_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  endif()
endfunction()

# qx_test(<name> [QT] [SOURCES <files>...] [DEPS <targets>...])
# One GoogleTest program per test folder, made of every .cpp in that folder
# (or of the named files).
function(qx_test name)
  cmake_parse_arguments(A "QT" "" "SOURCES;DEPS" ${ARGN})
  if(A_SOURCES)
    list(TRANSFORM A_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT A_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    set(env "")
  else()
    set(env "QT_QPA_PLATFORM=offscreen")
    # Widgets too, as the shared precompiled headers were made with them.
    target_link_libraries(${name} PRIVATE Qt6::Test Qt6::Widgets)
  endif()
  qx_test_use_pch(${name} ${A_QT})
  # The programs are asked for their tests when ctest runs, not at build time.
  # No test reaches a print service unless it starts its own
  # (scripts/printers.sh): this one never answers.
  gtest_discover_tests(${name} PROPERTIES ENVIRONMENT "${env}"
    ENVIRONMENT_MODIFICATION "CUPS_SERVER=set:${PROJECT_BINARY_DIR}/no-print-service.sock"
    DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
endfunction()

# Precompiled headers of the test programs: GoogleTest and the standard
# library, for those with windows also the Qt headers most of them use.
# Each kind is compiled once, in qx_test_pch or qx_test_pch_qt, and reused;
# all are compiled with -fPIC as Qt asks, since a precompiled header only
# serves code compiled with the same flags.
set(QX_TEST_PCH_HEADERS
  <gtest/gtest.h> <algorithm> <cstdio> <cstdlib> <cstring> <filesystem> <fstream> <functional> <map>
  <memory> <optional> <set> <sstream> <string> <string_view> <vector>)
set(QX_TEST_PCH_QT_HEADERS
  <QApplication> <QWidget> <QDialog> <QPushButton> <QLabel> <QLineEdit> <QMdiArea> <QMdiSubWindow>
  <QAction> <QString> <QFile> <QDir> <QTemporaryDir> <QTimer>)

function(qx_test_pch_target target qt)
  if(TARGET ${target})
    return()
  endif()
  set(src ${PROJECT_BINARY_DIR}/tests/${target}.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// Compiles the test programs' precompiled headers.\n")
  add_library(${target} OBJECT ${src})
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  target_compile_options(${target} PRIVATE -fPIC)
  target_link_libraries(${target} PRIVATE GTest::gtest)
  if(qt)
    target_link_libraries(${target} PRIVATE Qt6::Widgets)
    target_precompile_headers(${target} PRIVATE ${QX_TEST_PCH_HEADERS} ${QX_TEST_PCH_QT_HEADERS})
  else()
    target_precompile_headers(${target} PRIVATE ${QX_TEST_PCH_HEADERS})
  endif()
endfunction()

function(qx_test_use_pch name qt)
  if(qt)
    set(pch qx_test_pch_qt)
  else()
    set(pch qx_test_pch)
  endif()
  qx_test_pch_target(${pch} "${qt}")
  target_compile_options(${name} PRIVATE -fPIC)
  target_precompile_headers(${name} REUSE_FROM ${pch})
endfunction()
