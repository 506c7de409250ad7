# Helpers shared by every folder of the project.
#
#   voldra_library(NAME [DEPS targets...])
#       A static library from every .cpp below the calling folder (tests/ and
#       bench/ live elsewhere). Headers are included as "folder/file.h".
#   voldra_tests(NAME [DEPS targets...])
#       One test executable per tests/NAME/**/*_test.cpp, linked with the library
#       NAME, GoogleTest and GoogleMock; each is one CTest entry.
#
# The sanitizer build can link its test programs from the test objects of a
# default build (VOLDRA_TEST_OBJECTS, the default build's folder; what CI
# does): the tests' own code is compiled once, without instrumentation, and
# every library and program they exercise is built with the sanitizers. The
# test sources are compiled without optimisation and with the same headers in
# both builds, so their objects are the same apart from the instrumentation.

set(VOLDRA_SHARED_DATA "${CMAKE_SOURCE_DIR}/../shared/data" CACHE PATH "Reference data for tests")
set(VOLDRA_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
# GCC 12 at -O3 (the benchmark build) reports libstdc++ code inlined into ours
# as overlapping copies, out-of-bounds or dangling reads (known false
# positives). The benchmark build keeps the warnings but does not stop on
# them; the default, sanitizer and clang builds still treat them as errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Release")
  list(REMOVE_ITEM VOLDRA_WARNINGS -Werror)
endif()
# Tests carry line tables only: enough for failure and sanitizer stack
# traces, and a third less compile time than full debug information. The
# test programs' own code is not optimised (half the compile time of their
# large test bodies); the libraries under test keep their build's
# optimisation.
# GCC 12 reports some std::string concatenations and std::variant copies in
# tests as overruns or uninitialised reads (known false positives); the
# sanitizer build checks bounds and reads at run time.
set(VOLDRA_TEST_FLAGS -g1 -O0 $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds> $<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overflow>
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
option(VOLDRA_PCH "One precompiled header shared by the test programs" ON)
set(VOLDRA_TEST_OBJECTS "" CACHE PATH "Sanitizer build: the default build whose test objects it links")
if(VOLDRA_TEST_OBJECTS AND NOT VOLDRA_SANITIZE)
  message(FATAL_ERROR "VOLDRA_TEST_OBJECTS is for the sanitizer build only")
endif()

# The libraries that read outside input (sentences, packets, frames, stored
# records and files): the sanitizer build checks every undefined behaviour in
# them, misaligned reads and null pointers too.
set(VOLDRA_INPUT_LAYERS core platform records routes alarms sensors relay keyboard)

function(voldra_warnings target)
  target_compile_options(${target} PRIVATE ${VOLDRA_WARNINGS})
endfunction()

function(voldra_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  if(VOLDRA_SANITIZE AND name IN_LIST VOLDRA_INPUT_LAYERS)
    target_compile_options(${name} PRIVATE -fsanitize=alignment,null)
  endif()
  voldra_warnings(${name})
endfunction()

# The paths the tests need, in one generated source per build (see
# tests/test_paths.h); the test sources refer to them through macros whose
# text is the same in every checkout, which keeps them cacheable.
function(voldra_test_paths_library)
  if(TARGET voldra_test_paths)
    return()
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/test_paths.cpp CONTENT [[
#include "test_paths.h"
namespace voldra_test {
const char* sharedData() { return "@VOLDRA_SHARED_DATA@"; }
const char* sourceDir() { return "@CMAKE_SOURCE_DIR@"; }
const char* binaryDir() { return "@CMAKE_BINARY_DIR@"; }
}  // namespace voldra_test
]] @ONLY)
  add_library(voldra_test_paths STATIC ${CMAKE_BINARY_DIR}/generated/test_paths.cpp)
  target_include_directories(voldra_test_paths PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(voldra_test_paths INTERFACE
      "VOLDRA_SHARED_DATA=::voldra_test::sharedData()"
      "VOLDRA_SOURCE_DIR=::voldra_test::sourceDir()"
      "VOLDRA_BINARY_DIR=::voldra_test::binaryDir()")
  if(VOLDRA_TEST_OBJECTS)
    # The test objects come compiled from the default build.
  elseif(VOLDRA_PCH)
    # The shared precompiled header includes test_paths.h; a forced include
    # ahead of it would keep the compiler from using the header.
    add_executable(voldra_test_pch ${CMAKE_SOURCE_DIR}/tests/test_pch.cpp)
    # Qt only for the same code-generation flags as the tests (it adds -fPIC).
    target_link_libraries(voldra_test_pch PRIVATE voldra_test_paths GTest::gtest GTest::gmock Qt6::Core)
    target_compile_options(voldra_test_pch PRIVATE ${VOLDRA_TEST_FLAGS})
    target_precompile_headers(voldra_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/tests/test_pch.h)
    voldra_warnings(voldra_test_pch)
  else()
    target_compile_options(voldra_test_paths INTERFACE "SHELL:-include ${CMAKE_SOURCE_DIR}/tests/test_paths.h")
  endif()
endfunction()

# Qt's code generator runs only for test targets whose sources declare a
# Q_OBJECT (or Q_GADGET) class: for the others it would generate and compile
# an empty file per program.  The sources are read when CMake configures, so
# a test that gains its first Q_OBJECT needs a new configure run (touch its
# folder's CMakeLists.txt).
function(voldra_automoc_if_needed target)
  set(needed OFF)
  foreach(file ${ARGN})
    file(STRINGS ${file} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
    if(hits)
      set(needed ON)
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC ${needed})
endfunction()

# The tests of a folder: every tests/NAME/**/*_test.cpp is one CTest entry,
# NAME.STEM. Most sources are built into one program for the folder,
# test_NAME, compiled a few sources at a time (the headers and templates
# they share are compiled once per batch) and linked once; each CTest entry
# runs it with --source=STEM (tests/common/test_main.cpp). The sources named
# in ALONE are built into a program of their own, test_NAME_STEM: those that
# make their application object, or register a test environment, when the
# program starts. So the helpers of the sources of a folder must not share a
# name, even within an anonymous namespace.
#
#   voldra_tests(NAME [DEPS targets...] [ALONE stems...])
option(VOLDRA_TEST_BATCHES "One test program per folder, its sources compiled in batches" ON)
set(VOLDRA_TEST_BATCH 8 CACHE STRING "Test sources per compile in the folder programs")

function(voldra_test_main_library)
  if(TARGET voldra_test_main)
    return()
  endif()
  add_library(voldra_test_main OBJECT ${CMAKE_SOURCE_DIR}/tests/common/test_main.cpp)
  target_link_libraries(voldra_test_main PRIVATE GTest::gtest GTest::gmock)
  voldra_warnings(voldra_test_main)
endfunction()

function(voldra_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;ALONE" ${ARGN})
  voldra_test_paths_library()
  voldra_test_main_library()
  # Tests may sit in subfolders that mirror the library's; each keeps its
  # file's stem as its name, so stems are unique within a library.
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*_test.cpp)
  list(FILTER tests EXCLUDE REGEX "/support/")
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/support/*.cpp)
  file(GLOB support_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/support/*.h)
  set(alone "")
  set(batched "")
  set(stems "")
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    if(VOLDRA_TEST_BATCHES AND NOT stem IN_LIST ARG_ALONE)
      list(APPEND batched ${src})
      list(APPEND stems ${stem})
    else()
      list(APPEND alone ${src})
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY VOLDRA_BATCHED_${name} ${stems})
  if(VOLDRA_TEST_OBJECTS)
    voldra_tests_from_objects(${name} "${ARG_DEPS}" "${alone}" "${batched}" "${support}")
    return()
  endif()
  # The folder's support sources are built once, not once per test program.
  set(support_lib "")
  if(support)
    set(support_lib test_${name}_support)
    add_library(${support_lib} STATIC ${support} ${support_headers})
    target_link_libraries(${support_lib} PUBLIC ${name} ${ARG_DEPS} voldra_test_paths GTest::gtest GTest::gmock Qt6::Test)
    target_include_directories(${support_lib} PUBLIC ${CMAKE_SOURCE_DIR}/tests)
    target_compile_options(${support_lib} PRIVATE ${VOLDRA_TEST_FLAGS})
    if(VOLDRA_PCH)
      # Not built with the test programs' shared header (a library is built as
      # position-independent code, the programs are not): include the paths.
      target_compile_options(${support_lib} PRIVATE "SHELL:-include ${CMAKE_SOURCE_DIR}/tests/test_paths.h")
    endif()
    voldra_automoc_if_needed(${support_lib} ${support} ${support_headers})
    voldra_warnings(${support_lib})
  endif()
  if(batched)
    # The folder's test code, in a library the sanitizer build can link.
    set(cases test_${name}_cases)
    add_library(${cases} STATIC ${batched})
    target_link_libraries(${cases} PUBLIC ${support_lib} ${name} ${ARG_DEPS} voldra_test_paths GTest::gtest GTest::gmock
        Qt6::Test)
    target_include_directories(${cases} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_options(${cases} PRIVATE ${VOLDRA_TEST_FLAGS}
        # A test's fixture in its source's anonymous namespace is harmless;
        # GCC warns of it only because the batch makes the sources one file.
        $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    set_target_properties(${cases} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VOLDRA_TEST_BATCH})
    if(VOLDRA_PCH)
      target_precompile_headers(${cases} REUSE_FROM voldra_test_pch)
    endif()
    voldra_automoc_if_needed(${cases} ${batched})
    voldra_warnings(${cases})
    voldra_folder_program(${name} ${cases} "${support_lib};${name};${ARG_DEPS}" "${stems}")
  endif()
  foreach(src ${alone})
    get_filename_component(stem ${src} NAME_WE)
    set(exe test_${name}_${stem})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${support_lib} ${name} ${ARG_DEPS} voldra_test_paths GTest::gtest_main GTest::gmock
        Qt6::Test)
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_options(${exe} PRIVATE ${VOLDRA_TEST_FLAGS})
    if(VOLDRA_PCH)
      target_precompile_headers(${exe} REUSE_FROM voldra_test_pch)
    endif()
    voldra_automoc_if_needed(${exe} ${src})
    voldra_warnings(${exe})
    voldra_add_test(${name}.${stem} ${exe})
  endforeach()
endfunction()

# The folder's program: the folder's test code (`cases`, a library built here
# or taken from the default build) and the main function that picks a
# source's tests; one CTest entry per source.
function(voldra_folder_program name cases deps stems)
  set(exe test_${name})
  add_executable(${exe} $<TARGET_OBJECTS:voldra_test_main>)
  set_target_properties(${exe} PROPERTIES LINKER_LANGUAGE CXX)
  target_link_libraries(${exe} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${cases}>" ${deps} voldra_test_paths GTest::gtest
      GTest::gmock Qt6::Test)
  foreach(stem ${stems})
    voldra_add_test(${name}.${stem} ${exe} --source=${stem})
  endforeach()
endfunction()

# Settings one test source needs, given to whatever builds and runs it (its
# own program, or its folder's program and test code):
#   voldra_test_settings(FOLDER STEM [LINK libraries...] [DEPENDS targets...]
#                        [DEFINES definitions...])
# LINK and DEPENDS go to the program, DEFINES to the compile of its source.
function(voldra_test_settings name stem)
  cmake_parse_arguments(ARG "" "" "LINK;DEPENDS;DEFINES" ${ARGN})
  get_property(batched GLOBAL PROPERTY VOLDRA_BATCHED_${name})
  if(TARGET test_${name}_${stem})
    set(program test_${name}_${stem})
    set(code ${program})
  elseif(stem IN_LIST batched)
    set(program test_${name})
    set(code test_${name}_cases)
  else()
    return()
  endif()
  if(ARG_LINK)
    target_link_libraries(${program} PRIVATE ${ARG_LINK})
    if(NOT code STREQUAL program AND NOT VOLDRA_TEST_OBJECTS)
      target_link_libraries(${code} PRIVATE ${ARG_LINK})
    endif()
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${program} ${ARG_DEPENDS})
  endif()
  if(ARG_DEFINES AND NOT VOLDRA_TEST_OBJECTS)
    target_compile_definitions(${code} PRIVATE ${ARG_DEFINES})
  endif()
endfunction()

# The longest test programs, with their seconds in the sanitizer suite on two
# processors (a cold CI run, four tests at once). A fresh clone has no
# timings of its own, and CTest starts the tests in the order they are
# declared: these start first, so that none of them is left to run alone at
# the end of a run on two processors. The sanitizer suite runs every test, so
# its seconds are the ones that order a CI run.
set(VOLDRA_TEST_COSTS
    bridge.route_figures_process_test=199 bridge.process_test=195 bridge.record_faults_test=184
    mainwindow.alarm_watch_test=170 mainwindow.radar_watch_test=162 bridge.alarm_box_process_test=152
    bridge.alarm_sound_process_test=144 bridge.alarm_sound_outage_process_test=130
    bridge.routebar_question_process_test=107 bridge.box_process_test=105
    bridge.library_question_process_test=95 bridge.route_question_process_test=89
    bridge.radar_targets_process_test=86 mainwindow.chart_marks_watch_test=84 mainwindow.placement_watch_test=83
    mainwindow.tools_watch_test=75 bridge.station_runtime_test=74 chartengine.item_painter_test=63
    radar.overlay_test=58 sensors.gpsd_logs_test=57 mainwindow.display_steps_watch_test=56
    demo.headless=52 bridge.data_question_process_test=51 chartengine.chartadmin_test=51
    bridge.alarm_file_process_test=50 chartengine.parallel_import_test=49 bridge.reversed_route_process_test=48
    mainwindow.track_control_watch_test=48 mainwindow.received_watch_test=48 chartengine.manual_updates_test=47
    mainwindow.box_front_watch_test=45 bridge.file_dialog_process_test=40 chart.draw_pipeline_test=43
    bridge.keyboard_buzzer_process_test=41 bridge.conning_jump_process_test=41
    chartengine.portrayal_cache_test=40 mainwindow.panels_watch_test=39 relay.sentrel_program_test=37
    mainwindow.updates_watch_test=37 mainwindow.settings_watch_test=36 mainwindow.key_input_test=33
    mainwindow.autopilot_watch_test=33 sensors.ftp_server_test=32 mainwindow.ship_panels_program_test=29
    mainwindow.settings_pages_test=29 mainwindow.question_ticks_watch_test=28 chartengine.bad_input_test=27
    mainwindow.startup_watch_test=27 chartengine.portrayal_render_test=27 mainwindow.night_watch_test=27
    mainwindow.contrast_watch_test=26 bridge.sentence_table_process_test=26 mainwindow.overlay_watch_test=26
    chartengine.chart_set_service_test=25 bridge.window_fit_process_test=24 mainwindow.chart_watch_test=23
    mainwindow.main_window_test=22 setup.chart_install_test=22 bridge.switch_off_process_test=21
    mainwindow.main_toolbar_test=20 mainwindow.route_bar_watch_test=19 mainwindow.sentences_watch_test=19
    mainwindow.readouts_watch_test=19 mainwindow.pointer_moves_window_test=18
    mainwindow.scheme_colours_watch_test=18 mainwindow.lights_watch_test=17 mainwindow.forms_program_test=17
    mainwindow.chart_editing_test=16 mainwindow.alarm_sound_watch_test=15 mainwindow.service_mode_watch_test=15)

# The scenes: the tests that drive the built programs (skarn3, setup,
# Sentrel, Dorvik) or the main program and its main window on a program
# folder. Each carries the label "scene". CI runs them once, in the
# sanitizer suite, where they also catch memory faults along the
# navigator's own paths; its default suite leaves them out (`ctest -LE
# scene`, see scripts/test). By name: FOLDER.*_process_test and
# FOLDER.*_program_test, mainwindow.*_watch_test, and these.
set(VOLDRA_SCENES bridge.process_test bridge.process_timed_test bridge.record_faults_test bridge.station_runtime_test)

function(voldra_add_test test exe)
  add_test(NAME ${test} COMMAND ${exe} ${ARGN})
  foreach(entry IN LISTS VOLDRA_TEST_COSTS)
    if(entry MATCHES "^${test}=([0-9]+)$")
      set_tests_properties(${test} PROPERTIES COST ${CMAKE_MATCH_1})
    endif()
  endforeach()
  # A test program's whole run: five minutes, twice that under the
  # sanitizers, whose programs run two to three times slower (the watch
  # programs' many scenes on a loaded two-core machine come near the five
  # minutes there).
  set(timeout 300)
  if(VOLDRA_SANITIZE OR VOLDRA_TSAN)
    set(timeout 600)
  endif()
  # The chart's debug trace (views starting, draw loops) stays out of the
  # test output, so a failure's own lines are what a reader sees.
  set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;LC_ALL=C;LANG=C;QT_LOGGING_RULES=*.debug=false"
      TIMEOUT ${timeout})
  if(test MATCHES "^[a-z0-9_]+\\.[a-z0-9_]+_(process|program)_test$" OR test MATCHES "^mainwindow\\.[a-z0-9_]+_watch_test$"
     OR test IN_LIST VOLDRA_SCENES)
    set_tests_properties(${test} PROPERTIES LABELS scene)
  endif()
endfunction()

# voldra_tests in a sanitizer build that links the default build's test
# objects: the same programs and CTest names, the folder's support library
# and test code taken as built there, Qt's generated code of a test taken
# with it.
function(voldra_tests_from_objects name deps tests batched support)
  file(RELATIVE_PATH bindir ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  set(objdir ${VOLDRA_TEST_OBJECTS}/${bindir})
  set(support_lib "")
  if(support)
    set(support_lib test_${name}_support)
    add_library(${support_lib} STATIC IMPORTED GLOBAL)
    set_target_properties(${support_lib} PROPERTIES IMPORTED_LOCATION ${objdir}/lib${support_lib}.a)
    target_link_libraries(${support_lib} INTERFACE ${name} ${deps} voldra_test_paths GTest::gtest GTest::gmock
        Qt6::Test)
  endif()
  if(batched)
    set(cases test_${name}_cases)
    add_library(${cases} STATIC IMPORTED GLOBAL)
    set_target_properties(${cases} PROPERTIES IMPORTED_LOCATION ${objdir}/lib${cases}.a)
    set(stems "")
    foreach(src ${batched})
      get_filename_component(stem ${src} NAME_WE)
      list(APPEND stems ${stem})
    endforeach()
    voldra_folder_program(${name} ${cases} "${support_lib};${name};${deps}" "${stems}")
  endif()
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(exe test_${name}_${stem})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    string(REPLACE "../" "__/" rel ${rel})
    set(objects ${objdir}/CMakeFiles/${exe}.dir/${rel}.o)
    file(STRINGS ${src} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
    if(hits)
      list(APPEND objects ${objdir}/CMakeFiles/${exe}.dir/${exe}_autogen/mocs_compilation.cpp.o)
    endif()
    set_source_files_properties(${objects} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    add_executable(${exe} ${objects})
    set_target_properties(${exe} PROPERTIES LINKER_LANGUAGE CXX)
    target_link_libraries(${exe} PRIVATE ${support_lib} ${name} ${deps} voldra_test_paths GTest::gtest_main GTest::gmock
        Qt6::Test)
    voldra_add_test(${name}.${stem} ${exe})
  endforeach()
endfunction()

# A program under apps/ or tools/.
function(voldra_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  voldra_warnings(${name})
endfunction()

# Adds every subfolder of the calling folder that has a CMakeLists.txt.
function(voldra_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Precompiled standard and Qt headers for every library of the project (most
# of a library source's compile time is spent reading the same headers). The
# Qt modules a library reaches through its links decide which Qt headers go
# in. Called once, after every folder is added.
option(VOLDRA_LIB_PCH "Precompiled standard and Qt headers for each library" ON)
set(VOLDRA_PCH_STD <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstring> <functional> <map>
    <memory> <mutex> <optional> <string> <string_view> <vector>)
set(VOLDRA_PCH_CORE <QDateTime> <QDir> <QFileInfo> <QObject> <QString> <QStringList>)
set(VOLDRA_PCH_GUI <QColor> <QImage> <QPainter> <QPainterPath>)
set(VOLDRA_PCH_WIDGETS <QCheckBox> <QComboBox> <QGridLayout> <QGroupBox> <QHBoxLayout> <QLabel> <QLineEdit>
    <QPushButton> <QVBoxLayout> <QWidget>)

function(voldra_collect_links target out)
  set(seen ${${out}})
  get_target_property(type ${target} TYPE)
  set(links "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND links ${direct})
    endif()
  endif()
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND links ${iface})
  endif()
  foreach(link ${links})
    if(TARGET ${link} AND NOT link IN_LIST seen)
      list(APPEND seen ${link})
      voldra_collect_links(${link} seen)
    endif()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The libraries are also compiled a few sources at a time (CMake's unity
# build): with the headers precompiled, most of what a library source still
# costs is the compiler's start and the headers' templates instantiated anew
# for each source, which a batch pays once. The test programs stay one source
# each: the sanitizer build links their objects from the default build by
# each source's own object path. VOLDRA_UNITY=OFF compiles one library source
# at a time (quicker to rebuild a single file while working on it).
option(VOLDRA_UNITY "Compile the libraries' sources in batches" ON)
set(VOLDRA_UNITY_BATCH 8 CACHE STRING "Library sources per compile in the batched build")

# Through a precompiled header GCC no longer knows that the standard
# library's inlined code comes from a system header and reports its known
# false positives (see VOLDRA_TEST_FLAGS); the sanitizer build checks bounds
# and reads at run time.
function(voldra_pch_quiet target)
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds>
      $<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overflow> $<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overread>
      $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
endfunction()

function(voldra_precompile_libraries)
  foreach(lib ${ARGN})
    if(TARGET ${lib} AND VOLDRA_UNITY)
      set_target_properties(${lib} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VOLDRA_UNITY_BATCH})
      # A class of one source holding a type from another source's anonymous
      # namespace is harmless; GCC warns of it only because the batch makes
      # the two sources one file.
      target_compile_options(${lib} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
  endforeach()
  if(NOT VOLDRA_LIB_PCH)
    return()
  endif()
  # Libraries that reach the same Qt modules share one precompiled header,
  # compiled once by a small library of its own: voldra_pch_std (no Qt),
  # voldra_pch_core, voldra_pch_gui and voldra_pch_widgets.
  foreach(lib ${ARGN})
    if(NOT TARGET ${lib})
      continue()
    endif()
    set(links "")
    voldra_collect_links(${lib} links)
    set(group std)
    set(headers ${VOLDRA_PCH_STD})
    set(qt "")
    if(Qt6::Core IN_LIST links)
      set(group core)
      list(APPEND headers ${VOLDRA_PCH_CORE})
      set(qt Qt6::Core)
    endif()
    if(Qt6::Gui IN_LIST links)
      set(group gui)
      list(APPEND headers ${VOLDRA_PCH_GUI})
      set(qt Qt6::Gui)
    endif()
    if(Qt6::Widgets IN_LIST links)
      set(group widgets)
      list(APPEND headers ${VOLDRA_PCH_WIDGETS})
      set(qt Qt6::Widgets)
    endif()
    set(shared voldra_pch_${group})
    if(NOT TARGET ${shared})
      file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/${shared}.cpp CONTENT "// The ${group} headers, precompiled.\n")
      add_library(${shared} STATIC ${CMAKE_BINARY_DIR}/generated/${shared}.cpp)
      target_link_libraries(${shared} PRIVATE ${qt})
      target_precompile_headers(${shared} PRIVATE ${headers})
      voldra_warnings(${shared})
      voldra_pch_quiet(${shared})
    endif()
    target_precompile_headers(${lib} REUSE_FROM ${shared})
    voldra_pch_quiet(${lib})
  endforeach()
endfunction()
