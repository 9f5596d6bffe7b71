# Helpers shared by the folders' CMakeLists.

# Kernel units: a family's wide kernels, written with intrinsics, each compiled once for one
# instruction set: <name>_avx2.cpp for the x86-64-v3 build, <name>_avx512.cpp for the x86-64-v4
# build, both without fused multiply-add so that every lane rounds as the baseline does;
# <name>_avx512vbmi.cpp adds the whole-register byte permutes (VBMI) to the x86-64-v4 build, for
# kernels chosen only where detail::HasAvx512Vbmi() says so; <name>_sse2.cpp holds kernels
# written with the baseline's own intrinsics and needs no flags. The family's ordinary files
# choose among them through detail::ChosenVectorBuild (services/platform/cpu.h); nothing else in
# the tree names an instruction set. The test KernelUnitSymbols (scripts/check-kernel-units)
# checks the rule below on every build.
#
# A kernel unit's own functions live in a namespace of its build (detail::avx2, detail::avx512)
# and call nothing out of line that a baseline unit also emits (no standard containers or
# streams, no templates of other headers that are not inlined), so the linker never picks a
# wide copy of a shared function for a baseline caller. Speculative devirtualisation is off in
# them: it calls the likely override of a virtual function directly, and so emits that override
# (a shared inline function such as a region's Rect) in the unit's build.
#
# Without optimisation nothing is inlined and a kernel unit would emit every shared inline
# function it calls, compiled for its instruction set: a debug build optimises its kernel units
# all the same.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(KV_KERNEL_AVX2_FLAGS -march=x86-64-v3 -mno-fma -fno-devirtualize-speculatively
      $<$<CONFIG:Debug>:-O2>)
  set(KV_KERNEL_AVX512_FLAGS -march=x86-64-v4 -mno-fma -fno-devirtualize-speculatively
      $<$<CONFIG:Debug>:-O2>)
  set(KV_KERNEL_AVX512VBMI_FLAGS ${KV_KERNEL_AVX512_FLAGS} -mavx512vbmi)
endif()

# The standard headers that most units of every library include (kv_library_pch).
set(KV_STD_PCH <algorithm> <atomic> <cmath> <cstddef> <cstdint> <cstring> <functional> <limits>
    <memory> <mutex> <optional> <string> <type_traits> <utility> <vector>)

# kv_sources(<var> <dir>...): the .cpp files directly in each folder, with the instruction-set
# flags of the kernel units among them set.
function(kv_sources var)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  kv_kernel_flags("${files}")
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# kv_kernel_flags(<files> [<target>]): sets the instruction-set flags of the kernel units among
# <files>, for targets of this folder or, given <target>, for that target wherever it was made.
function(kv_kernel_flags files)
  if(ARGC GREATER 1)
    set(scope TARGET_DIRECTORY ${ARGV1})
  endif()
  foreach(file IN LISTS files)
    if(file MATCHES "_avx2\\.cpp$" AND KV_KERNEL_AVX2_FLAGS)
      set_property(SOURCE ${file} ${scope} APPEND PROPERTY COMPILE_OPTIONS ${KV_KERNEL_AVX2_FLAGS})
    elseif(file MATCHES "_avx512\\.cpp$" AND KV_KERNEL_AVX512_FLAGS)
      set_property(SOURCE ${file} ${scope} APPEND PROPERTY COMPILE_OPTIONS ${KV_KERNEL_AVX512_FLAGS})
    elseif(file MATCHES "_avx512vbmi\\.cpp$" AND KV_KERNEL_AVX512VBMI_FLAGS)
      set_property(SOURCE ${file} ${scope} APPEND PROPERTY COMPILE_OPTIONS
                   ${KV_KERNEL_AVX512VBMI_FLAGS})
    endif()
  endforeach()
endfunction()

# kv_library_folder(<library> [TESTS <program>] [LIBS <lib>...]): a folder of a library built
# from several folders: adds the folder's .cpp files to <library> and builds its tests/ into the
# test program <program> (linked with <library> and LIBS).
function(kv_library_folder library)
  cmake_parse_arguments(F "" "TESTS" "LIBS" ${ARGN})
  kv_sources(sources .)
  kv_kernel_flags("${sources}" ${library})
  target_sources(${library} PRIVATE ${sources})
  if(F_TESTS)
    kv_test_dir(${F_TESTS} tests LIBS ${library} ${F_LIBS})
  endif()
endfunction()

set(KV_TEST_UNITY_BATCH 8 CACHE STRING "Test files compiled together in one unit (kv_test_dir)")

# kv_test_dir(<name> <dir> LIBS <lib>... [LOCK <resource>] [PCH <header>...]): one
# GoogleTest program from <dir>/*_test.cpp, registered test by test with CTest. A
# <dir>/fixtures/CMakeLists.txt, when present, builds the helper libraries and files those tests
# use. Tests of programs that name the same LOCK never run at the same time (KvTrace.log: each
# process empties the shared trace file beside the programs when it first writes to it).
#
# Every test source of a program given PCH headers starts from the program's precompiled header
# of GoogleTest and those headers. (Each program builds its own: programs that share one must
# wait until its owner is linked.)
function(kv_test_dir name dir)
  if(NOT KV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "LOCK" "LIBS;PCH" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  # Test files compile in unity batches: a test unit's fixed cost (GoogleTest's templates, the
  # optimiser's pass over them) is paid once per batch instead of once per file. Four programs
  # (61 files) took 151 s of CPU in batches of 4, 125 s in batches of 8 and 123 s in batches of
  # 16 (2 cores, no compiler cache). Eight takes nearly all the gain and still splits a program
  # of nine files or more into batches that two cores build side by side. File-local names
  # (anonymous namespaces, static) must therefore differ between the files of one program.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON
    UNITY_BUILD_BATCH_SIZE ${KV_TEST_UNITY_BATCH})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(KV_SANITIZE)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/services/testing/leak_suppressions.cpp)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/services/testing/leak_suppressions.cpp
      TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  target_compile_definitions(${name} PRIVATE KV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
  # A release build optimises test code less than the libraries it tests: most of a test file's
  # compile is the optimiser going through GoogleTest's assertions. Not at all would be quicker
  # still to build (421 s of CPU for the test programs instead of 552 s), but the tests' own
  # references (sorts, priority queues, standard containers) then ran the suite about 30 s longer
  # on two cores, on every run.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-O1>)
  # A test file's fixtures sit in anonymous namespaces and TEST_F derives from them outside: the
  # warning for that is meant for headers seen by several units, and a unity batch includes each
  # file once.
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  # A precompiled header costs about as much as parsing its headers in two or three units, so it
  # pays only for heavy headers over several batches: only programs that name PCH headers get
  # one. The desk tests (three batches, Qt's headers) took 53 s of CPU with one and 72 s
  # without; every other program was as quick or quicker without (all together 911 s with, 754 s
  # without).
  if(T_PCH)
    kv_test_pch(${name} ${T_PCH})
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/fixtures/CMakeLists.txt)
    add_subdirectory(${dir}/fixtures)
  endif()
  # Properties reach each discovered test as name-value pairs, so every value is one list item.
  if(T_LOCK)
    set(lock RESOURCE_LOCK ${T_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen ENVIRONMENT_MODIFICATION KV_VERIFY=unset: ${lock})
endfunction()

# kv_test_pch(<target> <header>...): the precompiled header of a kv_test_dir program.
function(kv_test_pch target)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> ${ARGN})
  kv_pch_cache(${target})
endfunction()

# kv_library_pch(<target> <header>...): a precompiled header of the standard and project
# headers that most units of the library <target> include: parsing them again in every unit
# was about a fifth of the libraries' compile. The kernel units, compiled for other instruction
# sets, cannot use it and parse their own includes.
function(kv_library_pch target)
  target_precompile_headers(${target} PRIVATE ${ARGN})
  get_target_property(sources ${target} SOURCES)
  foreach(file IN LISTS sources)
    if(file MATCHES "_(avx2|avx512|avx512vbmi)\\.cpp$")
      set_property(SOURCE ${file} TARGET_DIRECTORY ${target} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  kv_pch_cache(${target})
endfunction()

# ccache caches compiles that use a precompiled header (and the header itself) only when told
# that the header hides its macros and time stamps from it.
function(kv_pch_cache target)
  if(CCACHE_PROGRAM)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
  endif()
endfunction()
