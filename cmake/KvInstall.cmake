# What `cmake --install build --prefix P` puts where, and how programs outside the tree find it:
#   P/bin                 Kvdesk, Kvterm (the default display-server command $Kavrion/bin/Kvdesk)
#   P/lib                 the libraries, the grabber plug-in, the interpreter library Morvel
#   P/include/kavrion     the public headers under their tree paths, and the umbrella headers
#   P/lib/cmake/Kavrion   find_package(Kavrion CONFIG): Kavrion::Kvbase, ::KvbaseGui, ::Qelk,
#                         ::KvMatrix, ::Morvel
#   P/lib/pkgconfig       kavrion-kvbase, -kvbasegui, -qelk, -kvmatrix, -morvel
# Installed programs and libraries find the libraries by a path relative to themselves.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KV_INCLUDE_SUBDIR ${CMAKE_INSTALL_INCLUDEDIR}/kavrion)
file(RELATIVE_PATH KV_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
# The pkg-config files name the prefix relative to themselves, so the tree can be installed
# anywhere (cmake --install --prefix).
file(RELATIVE_PATH KV_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})

set(KV_PACKAGE_LIBS Kvbase KvMatrix Qelk Morvel)
if(TARGET KvbaseGui)
  list(APPEND KV_PACKAGE_LIBS KvbaseGui)
endif()

# The umbrella headers, one per library, made from the public headers at configure time: every
# header of the library's folders but the tests', tools', implementation (*_impl.h) and kernel
# source (*_simd.h, compiled only into the kernel units of one instruction set) ones.
# They are installed only (the tree's own code includes what it uses); scripts/check-install
# compiles them against the installed tree.
set(KV_UMBRELLA_ROOT ${PROJECT_BINARY_DIR}/umbrella)
function(kv_public_headers var)
  set(found)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
         ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND found ${headers})
  endforeach()
  list(FILTER found EXCLUDE REGEX "/(tests|testing|fuzz|tools|demo)/|_impl\\.h$|_simd\\.h$")
  list(SORT found)
  set(${var} ${found} PARENT_SCOPE)
endfunction()
function(kv_umbrella file title)
  set(text "// ${title}: every public header of the library, for applications.\n#pragma once\n\n")
  foreach(header IN LISTS ARGN)
    string(APPEND text "#include \"${header}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT ${KV_UMBRELLA_ROOT}/${file} CONTENT "${text}")
endfunction()

kv_public_headers(KV_KVBASE_HEADERS services/platform services/kernel services/image services/book)
kv_public_headers(KV_KVBASEGUI_HEADERS services/gui)
kv_public_headers(KV_QELK_HEADERS imaging)
kv_public_headers(KV_KVMATRIX_HEADERS matrix)
kv_public_headers(KV_MORVEL_HEADERS runtime)
kv_umbrella(services/kvbase.h "libKvbase" ${KV_KVBASE_HEADERS})
kv_umbrella(imaging/qelk.h "libQelk" ${KV_QELK_HEADERS})
kv_umbrella(matrix/kvmatrix.h "libKvMatrix" ${KV_KVMATRIX_HEADERS})

foreach(lib IN LISTS KV_PACKAGE_LIBS)
  add_library(Kavrion::${lib} ALIAS ${lib})
  set_target_properties(${lib} PROPERTIES VERSION ${PROJECT_VERSION}
                        SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME ${lib})
endforeach()
target_compile_features(Kvbase PUBLIC cxx_std_20)
target_include_directories(Kvbase PUBLIC $<INSTALL_INTERFACE:${KV_INCLUDE_SUBDIR}>)

install(TARGETS ${KV_PACKAGE_LIBS} EXPORT KavrionTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(program Kvdesk Kvterm)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${KV_BIN_TO_LIB}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(TARGETS KvFGVideoForWindows LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The headers: the public ones and every header of the tree they include, found by following
# the includes from the public headers.
set(KV_INSTALLED_HEADERS ${KV_KVBASE_HEADERS} ${KV_KVBASEGUI_HEADERS} ${KV_QELK_HEADERS}
    ${KV_KVMATRIX_HEADERS} ${KV_MORVEL_HEADERS})
set(pending ${KV_INSTALLED_HEADERS})
while(pending)
  list(POP_FRONT pending header)
  file(STRINGS ${PROJECT_SOURCE_DIR}/${header} includes REGEX "^#include \"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    if(EXISTS ${PROJECT_SOURCE_DIR}/${included} AND NOT included IN_LIST KV_INSTALLED_HEADERS)
      list(APPEND KV_INSTALLED_HEADERS ${included})
      list(APPEND pending ${included})
    endif()
  endforeach()
endwhile()
foreach(header IN LISTS KV_INSTALLED_HEADERS)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${KV_INCLUDE_SUBDIR}/${folder})
endforeach()
install(DIRECTORY ${KV_UMBRELLA_ROOT}/ DESTINATION ${KV_INCLUDE_SUBDIR})

set(KV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kavrion)
install(EXPORT KavrionTargets NAMESPACE Kavrion:: DESTINATION ${KV_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KavrionConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KavrionConfig.cmake INSTALL_DESTINATION ${KV_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KavrionConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KavrionConfig.cmake
        ${PROJECT_BINARY_DIR}/KavrionConfigVersion.cmake DESTINATION ${KV_CMAKE_DIR})

# pkg-config: name, description, the packages it requires, the library.
function(kv_pkgconfig name description requires lib)
  set(KV_PC_NAME ${name})
  set(KV_PC_DESCRIPTION ${description})
  set(KV_PC_REQUIRES ${requires})
  set(KV_PC_LIB ${lib})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/kavrion.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
kv_pkgconfig(kavrion-kvbase "Kavrion services library" "" Kvbase)
kv_pkgconfig(kavrion-kvmatrix "Kavrion matrix library" "kavrion-kvbase" KvMatrix)
kv_pkgconfig(kavrion-qelk "Kavrion image library" "kavrion-kvbase kavrion-kvmatrix" Qelk)
kv_pkgconfig(kavrion-morvel "Kavrion script runtime" "kavrion-kvbase" Morvel)
if(TARGET KvbaseGui)
  kv_pkgconfig(kavrion-kvbasegui "Kavrion services library, Qt half"
               "kavrion-kvbase Qt6Gui Qt6Widgets" KvbaseGui)
endif()

# The example is built as a user would, without sanitizer runtimes, so it cannot load the
# libraries of a sanitizer build: the check runs in the other builds.
if(KV_BUILD_TESTS AND NOT KV_SANITIZE AND NOT KV_TSAN)
  add_test(NAME InstalledPackage COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-install ${PROJECT_BINARY_DIR})
endif()
