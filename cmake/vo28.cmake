# Helpers shared by every module's CMakeLists.txt.

# Adds every folder below ROOT (one or two levels deep) that has a CMakeLists.txt.
function(vo28_add_modules root)
  file(GLOB level1 LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt")
  file(GLOB level2 LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/${root}/*/*/CMakeLists.txt")
  set(files ${level1} ${level2})
  list(SORT files)
  foreach(f IN LISTS files)
    get_filename_component(dir "${f}" DIRECTORY)
    add_subdirectory("${dir}")
  endforeach()
endfunction()

set(VO28_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# A module, test or benchmark marked QT belongs to the desktop program: a build without Qt
# Widgets (-DVO28_BUILD_APP=OFF: the fuzz and ThreadSanitizer builds) leaves it out. Every
# vo28_ module a target links is remembered, so that vo28_check_module_links can refuse, at
# configure time, a target that links a module this build left out.
function(vo28_note_links target)
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^vo28_")
      set_property(GLOBAL APPEND PROPERTY VO28_MODULE_LINKS "${target}>${dep}")
    endif()
  endforeach()
endfunction()

# Called once at the end of the top-level CMakeLists.txt.
function(vo28_check_module_links)
  get_property(links GLOBAL PROPERTY VO28_MODULE_LINKS)
  set(missing "")
  foreach(link IN LISTS links)
    string(REPLACE ">" ";" pair "${link}")
    list(GET pair 0 target)
    list(GET pair 1 dep)
    if(NOT TARGET ${dep})
      string(APPEND missing "\n  ${target} links ${dep}")
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "Targets link modules that this build does not have (a Qt module in a "
                        "build without Qt needs the QT mark on the target that links it):${missing}")
  endif()
endfunction()

# vo28_library(NAME SOURCES ... DEPS ... [QT])
# A static library vo28_<NAME>; includes are rooted at src/ ("core/error.h").
function(vo28_library name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_QT AND NOT TARGET Qt6::Widgets)
    return()
  endif()
  vo28_note_links(vo28_${name} ${ARG_DEPS})
  add_library(vo28_${name} STATIC ${ARG_SOURCES})
  target_include_directories(vo28_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(vo28_${name} PRIVATE ${VO28_WARNINGS})
  target_link_libraries(vo28_${name} PUBLIC ${ARG_DEPS})
  if(ARG_QT)
    set_target_properties(vo28_${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(vo28_${name} PUBLIC Qt6::Widgets)
    target_precompile_headers(vo28_${name} PRIVATE <QtWidgets/QtWidgets>)
  endif()
endfunction()

# vo28_test(NAME SOURCES ... DEPS ... [QT])
# One GoogleTest executable per library; each test case becomes a ctest entry.
function(vo28_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_QT AND NOT TARGET Qt6::Widgets)
    return()
  endif()
  vo28_note_links(test_${name} ${ARG_DEPS})
  add_executable(test_${name} ${ARG_SOURCES})
  target_compile_options(test_${name} PRIVATE ${VO28_WARNINGS})
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_QT)
    set_target_properties(test_${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(test_${name} PRIVATE Qt6::Widgets)
  endif()
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VO28_SOURCE_DIR=${CMAKE_SOURCE_DIR};VO28_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# vo28_bench(NAME SOURCES ... DEPS ... [QT]): a Google Benchmark program bench_<NAME>.
function(vo28_bench name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_QT AND NOT TARGET Qt6::Widgets)
    return()
  endif()
  vo28_note_links(bench_${name} ${ARG_DEPS})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  if(ARG_QT)
    target_link_libraries(bench_${name} PRIVATE Qt6::Widgets)
  endif()
endfunction()
