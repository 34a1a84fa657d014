# orbatest_discover_tests(): registers every test of an orbatest executable as its own CTest test.
#
#   orbatest_discover_tests(<target>
#       [EXTRA_ARGS <arg>...]          # appended to every test's command line
#       [WORKING_DIRECTORY <dir>]      # default: the current binary directory
#       [TEST_PREFIX <text>]           # prepended to every CTest name
#       [TEST_SUFFIX <text>]           # appended to every CTest name
#       [LABELS <label>...]            # labels of every test
#       [PROPERTIES <name> <value>...] # further test properties, one value each
#       [INCLUDE_IGNORED]              # run ignored tests too instead of disabling them
#       [DISCOVERY_TIMEOUT <seconds>]  # limit for running `<exe> --list`; default 10
#       [DISCOVERY_MODE POST_BUILD|PRE_TEST]
#       [TEST_FILTER <filter>]         # register only the tests this name filter selects
#       [TEST_LIST <var>]              # the variable naming the tests; default <target>_TESTS
#       [XML_OUTPUT_DIR <dir>])        # each test writes its JUnit report there
#
# DISCOVERY_MODE defaults to CMAKE_ORBATEST_DISCOVER_TESTS_DISCOVERY_MODE, else POST_BUILD.
# TEST_FILTER is a filter as on the command line (a substring of the name, or a glob such as
# "net::*" when no name contains it as it is). TEST_LIST names a variable that CTest sets to the
# list of the registered CTest names, for scripts that CTest includes afterwards (a
# TEST_INCLUDE_FILES entry added after this call: `set_tests_properties(${<var>} ...)`); a name
# holding ";", "[" or "]" cannot be a list element and is left out of it. With XML_OUTPUT_DIR,
# each test writes its JUnit report to `<dir>/<CTest name>.xml` (XML_OUTPUT_FILE in its
# environment; "/" and ";" in the name become "_"), so that parallel tests never share a file.
#
# The executable is asked for its tests with `--list` (and `--list --ignored` for the ignored ones)
# after every build (POST_BUILD, the default) or when ctest starts and the executable is newer than
# the last listing (PRE_TEST). Each test `<name>` becomes the CTest test `<prefix><name><suffix>`
# running `<exe> <EXTRA_ARGS> --exact -- <name>`. Tests and benchmarks (benchmarks run once, as tests)
# are registered alike; benchmarks get the label "benchmark". Ignored tests get the label "ignored"
# and the DISABLED property, so ctest shows them as "Not Run (Disabled)" and does not count them as
# failures; with INCLUDE_IGNORED they run, with `--include-ignored` added to their command line.
# Every test also gets DEF_SOURCE_LINE (the file and line of its declaration, for IDEs), its
# orbatest::tags as labels (both from the JSON listing, `--list --format json`), and a
# SKIP_REGULAR_EXPRESSION that reports a test ended by ORBA_SKIP as skipped.
#
# Test names may contain any character except a line break: every name is written into the
# generated CTest file as a bracket argument, never as a list element or a regular expression.

include_guard(GLOBAL)
cmake_policy(PUSH)
cmake_policy(VERSION 3.20)

# The discovery script's helpers (it only defines functions when included), among them
# _orbatest_bracket.
include("${CMAKE_CURRENT_LIST_DIR}/OrbatestDiscoveryScript.cmake")

function(orbatest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg
    "INCLUDE_IGNORED"
    "WORKING_DIRECTORY;TEST_PREFIX;TEST_SUFFIX;DISCOVERY_TIMEOUT;DISCOVERY_MODE;TEST_FILTER;TEST_LIST;XML_OUTPUT_DIR"
    "EXTRA_ARGS;LABELS;PROPERTIES")
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/OrbatestDiscoveryScript.cmake")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orbatest_discover_tests: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "orbatest_discover_tests: `${target}` is not a target")
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 10)
  endif()
  if(NOT arg_DISCOVERY_MODE)
    if(CMAKE_ORBATEST_DISCOVER_TESTS_DISCOVERY_MODE)
      set(arg_DISCOVERY_MODE "${CMAKE_ORBATEST_DISCOVER_TESTS_DISCOVERY_MODE}")
    else()
      set(arg_DISCOVERY_MODE POST_BUILD)
    endif()
  endif()
  if(NOT arg_TEST_LIST)
    set(arg_TEST_LIST "${target}_TESTS")
  endif()
  if(arg_XML_OUTPUT_DIR AND NOT IS_ABSOLUTE "${arg_XML_OUTPUT_DIR}")
    set(arg_XML_OUTPUT_DIR "${CMAKE_CURRENT_BINARY_DIR}/${arg_XML_OUTPUT_DIR}")
  endif()
  if(NOT arg_DISCOVERY_MODE MATCHES "^(POST_BUILD|PRE_TEST)$")
    message(FATAL_ERROR "orbatest_discover_tests: DISCOVERY_MODE must be POST_BUILD or PRE_TEST")
  endif()
  list(LENGTH arg_PROPERTIES property_count)
  math(EXPR odd "${property_count} % 2")
  if(odd)
    message(FATAL_ERROR "orbatest_discover_tests: PROPERTIES needs pairs of name and value")
  endif()

  # Everything the listing script needs, pre-rendered as CMake text where it ends up in add_test()
  # or set_tests_properties(), so that no value passes through a list on its way.
  set(args_text "")
  foreach(extra IN LISTS arg_EXTRA_ARGS)
    _orbatest_bracket(quoted "${extra}")
    string(APPEND args_text " ${quoted}")
  endforeach()
  set(properties_text "")
  set(index 0)
  while(index LESS property_count)
    list(GET arg_PROPERTIES ${index} name)
    math(EXPR index "${index} + 1")
    list(GET arg_PROPERTIES ${index} value)
    math(EXPR index "${index} + 1")
    _orbatest_bracket(quoted "${value}")
    string(APPEND properties_text " ${name} ${quoted}")
  endwhile()
  # LABELS a b and LABELS "a;b" both give two labels.
  set(labels "")
  foreach(label IN LISTS arg_LABELS)
    list(APPEND labels "${label}")
  endforeach()
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  set(emulator_text "")
  foreach(word IN LISTS emulator)
    _orbatest_bracket(quoted "${word}")
    string(APPEND emulator_text "${quoted} ")
  endforeach()

  # One set of files per call, so a target may be discovered twice with different arguments.
  get_property(counter TARGET ${target} PROPERTY ORBATEST_DISCOVERY_COUNTER)
  if(NOT counter)
    set(counter 0)
  endif()
  math(EXPR counter "${counter} + 1")
  set_property(TARGET ${target} PROPERTY ORBATEST_DISCOVERY_COUNTER ${counter})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_orbatest${counter}")

  set(settings "# Generated by orbatest_discover_tests(${target}).\n")
  foreach(pair
      "prefix;${arg_TEST_PREFIX}" "suffix;${arg_TEST_SUFFIX}"
      "working_directory;${arg_WORKING_DIRECTORY}" "labels;${labels}"
      "args_text;${args_text}" "properties_text;${properties_text}"
      "emulator_text;${emulator_text}" "emulator;${emulator}"
      "include_ignored;${arg_INCLUDE_IGNORED}" "timeout;${arg_DISCOVERY_TIMEOUT}"
      "filter;${arg_TEST_FILTER}" "test_list;${arg_TEST_LIST}"
      "xml_output_dir;${arg_XML_OUTPUT_DIR}")
    string(FIND "${pair}" ";" split)
    string(SUBSTRING "${pair}" 0 ${split} key)
    math(EXPR split "${split} + 1")
    string(SUBSTRING "${pair}" ${split} -1 value)
    _orbatest_bracket(quoted "${value}")
    string(APPEND settings "set(_orbatest_${key} ${quoted})\n")
  endforeach()
  # Rewritten only when it changes: a newer settings file makes ctest list the tests again.
  set(old_settings "")
  if(EXISTS "${base}_settings.cmake")
    file(READ "${base}_settings.cmake" old_settings)
  endif()
  if(NOT old_settings STREQUAL settings)
    file(WRITE "${base}_settings.cmake" "${settings}")
  endif()

  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(build_config "-$<CONFIG>")
    set(ctest_config "-\${CTEST_CONFIGURATION_TYPE}")
  else()
    set(build_config "")
    set(ctest_config "")
  endif()
  set(tests_file "${base}_tests${build_config}.cmake")
  set(ctest_tests_file "${base}_tests${ctest_config}.cmake")
  file(GENERATE OUTPUT "${base}_exe${build_config}.cmake"
       CONTENT "set(_orbatest_exe [==[$<TARGET_FILE:${target}>]==])\n")
  _orbatest_bracket(not_built "${target}_NOT_BUILT")

  if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_COMMAND}"
              -D "ORBATEST_DISCOVERY_MAIN=1"
              -D "ORBATEST_EXECUTABLE=$<TARGET_FILE:${target}>"
              -D "ORBATEST_SETTINGS=${base}_settings.cmake"
              -D "ORBATEST_TESTS_FILE=${tests_file}"
              -P "${script}"
      BYPRODUCTS "${tests_file}"
      VERBATIM)
    # The listing is made after each build; ctest repeats it only when the arguments of
    # orbatest_discover_tests changed since.
    set(refresh_condition
        "EXISTS \"${ctest_tests_file}\" AND \"${base}_settings.cmake\" IS_NEWER_THAN \"${ctest_tests_file}\"")
    set(present_condition "EXISTS \"${ctest_tests_file}\"")
  else()
    # The listing is made by ctest whenever the executable is newer than the last one.
    set(refresh_condition "EXISTS \"\${_orbatest_exe}\"")
    set(present_condition "EXISTS \"\${_orbatest_exe}\"")
  endif()
  file(WRITE "${base}_include.cmake"
    "include(\"${base}_exe${ctest_config}.cmake\" OPTIONAL)\n"
    "if(${refresh_condition})\n"
    "  include(\"${script}\")\n"
    "  _orbatest_discovery_refresh(\"\${_orbatest_exe}\" \"${base}_settings.cmake\"\n"
    "                              \"${ctest_tests_file}\")\n"
    "endif()\n"
    "if(${present_condition})\n"
    "  include(\"${ctest_tests_file}\")\n"
    "else()\n"
    "  add_test(${not_built} ${not_built})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

cmake_policy(POP)
