# Helpers shared by every library, test suite and resource bundle of the tree.

set(VORLA_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(VORLA_WERROR)
  list(APPEND VORLA_WARNINGS -Werror)
endif()

# Targets that use Qt precompile cmake/pch.h (saves most of the build's time); test suites
# precompile cmake/pch_tests.h, the same with GoogleTest and the Qt file classes they use.
# With GCC one header is compiled once and every library (or every suite) reuses it: the header
# costs as much as several sources, so compiling it once per target would eat much of the gain.
# GCC takes a precompiled header only when the options it depends on match (it says so under
# -Winvalid-pch and compiles without it), so each header is compiled by a small target of its
# own with the defaults of the tree (clang refuses a mismatch outright; the same carriers serve).
function(vorla_precompile target)
  if(NOT VORLA_PCH)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(header ${CMAKE_SOURCE_DIR}/cmake/pch_tests.h)
    set(carrier vorla_pch_tests)
  else()
    set(header ${CMAKE_SOURCE_DIR}/cmake/pch.h)
    set(carrier vorla_pch)
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    target_precompile_headers(${target} PRIVATE ${header})
    return()
  endif()
  # Most of the tree compiles with -pthread (brought by its libraries), which defines _REENTRANT,
  # a macro the header's users must agree on; it changes nothing else, so all compile with it.
  target_compile_options(${target} PRIVATE -pthread)
  if(NOT TARGET ${carrier})
    add_library(${carrier} STATIC ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
    set_target_properties(${carrier} PROPERTIES AUTOMOC OFF)
    vorla_target_defaults(${carrier})
    target_compile_options(${carrier} PRIVATE -pthread)
    target_link_libraries(${carrier} PRIVATE Qt6::Core)
    if(carrier STREQUAL "vorla_pch_tests")
      target_link_libraries(${carrier} PRIVATE GTest::gtest Threads::Threads)
      target_compile_options(${carrier} PRIVATE ${VORLA_TEST_OPTIMIZE})
    endif()
    target_precompile_headers(${carrier} PRIVATE ${header})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${carrier})
endfunction()

# vorla_compile_together(<target>): the target's files are compiled several to a compiler run,
# which parses the headers they share (Qt, OpenCV, the tree's own) once per run instead of once per
# file; it takes about half the build's time. So the helpers a file keeps to itself (in its
# anonymous namespace, or static) must have names no other file of its target uses: the compiler
# refuses a second definition, but would silently take a second overload (tools/check-file-scope-names
# lists such names; scripts/test runs it). A file can be left out with the SKIP_UNITY_BUILD_INCLUSION
# source property.
set(VORLA_UNITY_BATCH 8 CACHE STRING "Source files compiled together in one compiler run (0: a whole target)")
function(vorla_compile_together target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VORLA_UNITY_BATCH})
  # A type kept in a file's anonymous namespace is right in a source file, but GCC takes the
  # files included into a combined run for headers and warns about it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

function(vorla_target_defaults target)
  target_compile_options(${target} PRIVATE ${VORLA_WARNINGS})
  if(VORLA_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# vorla_library(<name> DIRS <dir>... [LINKS <target>...] [PUBLIC_INCLUDES <dir>...]
#               [EXCLUDE <regex>] [PCH <header>...])
# A static library of every .cpp (and .c) file in the given folders; files are picked up
# without editing this list. A folder of headers only makes an interface library.
function(vorla_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DIRS;LINKS;PUBLIC_INCLUDES;PCH" ${ARGN})
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c ${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.(cpp|c)$")
  if(compiled)
    add_library(${name} STATIC ${sources})
    vorla_target_defaults(${name})
    vorla_compile_together(${name})
    # GIO's headers name struct members "signals", which Qt's keyword macro rewrites: a file that
    # includes them is compiled alone and without the precompiled Qt headers, so that no Qt header
    # comes before them.
    foreach(file ${compiled})
      file(STRINGS ${file} found LIMIT_COUNT 1 REGEX "#include <gio/")
      if(found)
        set_source_files_properties(${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${ARG_PUBLIC_INCLUDES})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
    if(ARG_PCH)
      # A header of its own cannot be added to a shared one: this library precompiles both.
      if(VORLA_PCH)
        target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.h)
      endif()
      target_precompile_headers(${name} PRIVATE ${ARG_PCH})
    else()
      vorla_precompile(${name})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${ARG_PUBLIC_INCLUDES})
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# The host plug-in versions the application's bundle accepts (see vorla_bundle).
set(VORLA_MIN_PLUGIN_VERSION "1.0" CACHE STRING "Lowest host plug-in version the application accepts")
set(VORLA_MAX_PLUGIN_VERSION "2.0" CACHE STRING "First host plug-in version the application no longer accepts")

# vorla_bundle(<target> DESTINATION <bundle dir> SOURCE <resource folder>
#              [NAME <bundle name>] [IDENTIFIER <id>])
# Lays out a bundle in the build tree: <bundle dir>/Info.plist and <bundle dir>/Resources/
# with every file of the source folder copied, except kernel sources (*.kernel), which are
# enciphered into <name>.quorkernel resources with the kernel password.
function(vorla_bundle target)
  cmake_parse_arguments(ARG "" "DESTINATION;SOURCE;NAME;IDENTIFIER" "" ${ARGN})
  set(outputs)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${ARG_SOURCE} ${ARG_SOURCE}/*)
  foreach(rel ${files})
    if(rel MATCHES "(^|/)README\\.md$")
      continue()
    endif()
    set(src ${ARG_SOURCE}/${rel})
    if(rel MATCHES "\\.kernel$")
      get_filename_component(stem ${rel} NAME_WE)
      set(out ${ARG_DESTINATION}/Resources/${stem}.quorkernel)
      add_custom_command(OUTPUT ${out}
        COMMAND vorla_encipher ${src} ${out} ${VORLA_KERNEL_PASSWORD}
        DEPENDS ${src} vorla_encipher
        COMMENT "Enciphering kernel ${stem}" VERBATIM)
    else()
      set(out ${ARG_DESTINATION}/Resources/${rel})
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${out}
        DEPENDS ${src} VERBATIM)
    endif()
    list(APPEND outputs ${out})
  endforeach()
  if(ARG_NAME)
    # Keys of the application's own bundle only: the plug-in versions a command file may carry
    # (from the lowest accepted up to, not including, the first refused).
    set(VORLA_MAIN_BUNDLE_KEYS "")
    if(ARG_DESTINATION STREQUAL VORLA_BUNDLE_DIR)
      string(CONCAT VORLA_MAIN_BUNDLE_KEYS
        "\t<key>FEMinVorlaPluginVersion</key>\n\t<string>${VORLA_MIN_PLUGIN_VERSION}</string>\n"
        "\t<key>FEMaxVorlaPluginVersion</key>\n\t<string>${VORLA_MAX_PLUGIN_VERSION}</string>\n")
    endif()
    set(VORLA_BUNDLE_NAME ${ARG_NAME})
    set(VORLA_BUNDLE_IDENTIFIER ${ARG_IDENTIFIER})
    configure_file(${CMAKE_SOURCE_DIR}/cmake/Info.plist.in ${ARG_DESTINATION}/Info.plist @ONLY)
  endif()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

# The suites' own code is compiled at -O1 in the optimised builds: it builds markedly faster than
# at -O2 and runs no slower to speak of; the code under test keeps the build's level.
set(VORLA_TEST_OPTIMIZE $<$<CONFIG:Release,RelWithDebInfo>:-O1>)

# vorla_test_suite(<name> DIR <folder> LINKS <target>... [LABELS <label>...] [SEPARATE_FILES])
# One GoogleTest executable of every .cpp in the folder, registered with CTest under <name>.
# The folder's files are compiled together, several to a compiler run: each run parses the
# headers of the code under test once instead of once per file, which roughly halves the suites'
# share of the build. SEPARATE_FILES compiles them one by one, for a suite whose files each keep
# helpers of the same name. Only a suite that declares Qt meta-objects runs moc: for the others
# it would compile an empty file with the precompiled header, about 3 s each.
function(vorla_test_suite name)
  cmake_parse_arguments(ARG "SEPARATE_FILES" "DIR" "LINKS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  if(NOT ARG_SEPARATE_FILES)
    vorla_compile_together(test_${name})
  endif()
  file(GLOB headers CONFIGURE_DEPENDS ${ARG_DIR}/*.h)
  set(meta_objects OFF)
  foreach(file ${sources} ${headers})
    file(STRINGS ${file} found LIMIT_COUNT 1
      REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include [\"<][^\">]*\\.moc[\">]")
    if(found)
      set(meta_objects ON)
      break()
    endif()
  endforeach()
  if(NOT meta_objects)
    set_target_properties(test_${name} PROPERTIES AUTOMOC OFF)
  endif()
  vorla_target_defaults(test_${name})
  target_compile_options(test_${name} PRIVATE ${VORLA_TEST_OPTIMIZE})
  vorla_precompile(test_${name})
  target_link_libraries(test_${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock Qt6::Test Threads::Threads)
  add_test(NAME ${name} COMMAND test_${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VORLA_TEST_MODE=1"
    LABELS "${ARG_LABELS}"
    TIMEOUT 900)
endfunction()

# vorla_default_targets(<out> <dir>): the targets of <dir> and its subfolders that a plain build
# makes, leaving out the benchmarks' folder.
function(vorla_default_targets out dir)
  set(result)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(excluded ${t} EXCLUDE_FROM_ALL)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT excluded)
      list(APPEND result ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    if(NOT sub STREQUAL "${CMAKE_SOURCE_DIR}/bench")
      vorla_default_targets(found ${sub})
      list(APPEND result ${found})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
