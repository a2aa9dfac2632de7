# Small helpers so that adding a source or a test file never needs a CMake edit.

# Sources of a folder (recursively), without files named main.cpp.
function(ovidra_sources out_var)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
    list(APPEND result ${found})
  endforeach()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

# One test executable per folder under tests/ that holds *Test.cpp files (tests/src/wallet ->
# test_src_wallet). With OVIDRA_TEST_PER_CASE (the default) every GoogleTest case becomes its own
# ctest entry, so ctest -j spreads them out and each case is seen to pass alone. Without it (the
# CI preset) each program is one ctest entry that runs all its cases in one process: a case that
# leans on state another left behind fails there, and the suite costs a fraction of the time.
# One case alone: build/<preset>/tests/test_<folder> --gtest_filter=Suite.Case.
function(ovidra_test_folders root)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${root}/*Test.cpp")
  set(dirs)
  foreach(t IN LISTS tests)
    get_filename_component(d "${t}" DIRECTORY)
    list(APPEND dirs "${d}")
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(d IN LISTS dirs)
    file(RELATIVE_PATH rel "${root}" "${d}")
    string(REPLACE "/" "_" name "${rel}")
    set(exe "test_${name}")
    file(GLOB srcs CONFIGURE_DEPENDS "${d}/*.cpp")
    add_executable(${exe} ${srcs})
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock ovidra_test_main)
    target_include_directories(${exe} PRIVATE "${root}")
    set(env "OVIDRA_RESOURCES=${OVIDRA_RESOURCE_DIR}")
    if(name STREQUAL "kit_shell")
      # SDL and X11 leave threads behind whose state can crash LeakSanitizer's exit-time scan;
      # the window code switches leak checking off around its own calls already.
      set(env "ASAN_OPTIONS=detect_leaks=0")
    endif()
    if(OVIDRA_TEST_PER_CASE)
      gtest_discover_tests(${exe}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 ENVIRONMENT "${env}")
    else()
      # Until ctest has timed a run, the programs with the most test files start first.
      list(LENGTH srcs files)
      add_test(NAME ${exe} COMMAND ${exe})
      set_tests_properties(${exe} PROPERTIES TIMEOUT 1200 COST ${files} ENVIRONMENT "${env}")
    endif()
  endforeach()
endfunction()

# ovidra_dependency(NAME SHARED target... ARCHIVES name... [ARCHIVE_NEEDS lib...]): an interface
# target NAME standing for a library the app uses. It links the SHARED imported targets, except
# into a target whose OVIDRA_LINK_ARCHIVES property is ON: that one links the static archives
# lib<name>.a (in the order given) and what they need after them (ARCHIVE_NEEDS) instead, so the
# library's shared object is not loaded at its start. The app executable sets it for the libraries
# that only it among the programs needs: each library loaded at start costs every start its mapping
# and relocations.
function(ovidra_dependency name)
  cmake_parse_arguments(ARG "" "" "SHARED;ARCHIVES;ARCHIVE_NEEDS" ${ARGN})
  add_library(${name} INTERFACE)
  set(archived "$<BOOL:$<TARGET_PROPERTY:OVIDRA_LINK_ARCHIVES>>")
  foreach(shared IN LISTS ARG_SHARED)
    target_link_libraries(${name} INTERFACE "$<$<NOT:${archived}>:${shared}>")
  endforeach()
  foreach(archive IN LISTS ARG_ARCHIVES)
    string(MAKE_C_IDENTIFIER "OVIDRA_ARCHIVE_${archive}" var)
    find_library(${var} NAMES "lib${archive}.a" REQUIRED)
    target_link_libraries(${name} INTERFACE "$<${archived}:${${var}}>")
  endforeach()
  foreach(need IN LISTS ARG_ARCHIVE_NEEDS)
    target_link_libraries(${name} INTERFACE "$<${archived}:${need}>")
  endforeach()
endfunction()
