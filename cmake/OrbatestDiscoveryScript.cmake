# Lists the tests of an orbatest executable and writes a CTest file with one add_test() per test.
# Run after the build (`cmake -D ORBATEST_DISCOVERY_MAIN=1 -D ORBATEST_EXECUTABLE=...
# -D ORBATEST_SETTINGS=... -D ORBATEST_TESTS_FILE=... -P OrbatestDiscoveryScript.cmake`) or
# included by ctest (DISCOVERY_MODE PRE_TEST). See OrbatestDiscovery.cmake.
#
# The listing is parsed line by line with string(FIND) and string(SUBSTRING) only: test names may
# hold ";", "[", "]", "$", quotes and backslashes, which CMake lists and regular expressions would
# mangle. Names are kept in a text with one name per line.

include_guard(GLOBAL)
# ctest includes this file with its default (old) policies; the functions below record these.
cmake_policy(PUSH)
cmake_policy(VERSION 3.20)

# `text` as a CMake bracket argument whose closing bracket cannot occur inside it.
function(_orbatest_bracket out text)
  set(eq "=")
  string(LENGTH "${text}" len)
  string(FIND "${text}]${eq}]" "]${eq}]" pos)
  while(NOT pos EQUAL len)
    string(APPEND eq "=")
    string(FIND "${text}]${eq}]" "]${eq}]" pos)
  endwhile()
  set(${out} "[${eq}[${text}]${eq}]" PARENT_SCOPE)
endfunction()

# Whether `text` ends with `suffix`; `stem` receives the text before it.
function(_orbatest_strip_suffix text suffix found stem)
  string(LENGTH "${text}" text_len)
  string(LENGTH "${suffix}" suffix_len)
  set(${found} FALSE PARENT_SCOPE)
  if(text_len GREATER suffix_len)
    math(EXPR start "${text_len} - ${suffix_len}")
    string(SUBSTRING "${text}" ${start} -1 tail)
    if(tail STREQUAL suffix)
      string(SUBSTRING "${text}" 0 ${start} head)
      set(${found} TRUE PARENT_SCOPE)
      set(${stem} "${head}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

# Runs `<exe> --list <extra...>` and returns its entries as text: one line per entry, the kind
# ("test" or "benchmark"), a space and the name.
function(_orbatest_list_entries out exe timeout emulator filter)
  set(filter_args "")
  if(NOT filter STREQUAL "")
    set(filter_args -- "${filter}")
  endif()
  execute_process(
    COMMAND ${emulator} "${exe}" --list ${ARGN} ${filter_args}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE status
    TIMEOUT ${timeout})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR
      "orbatest_discover_tests: `${exe} --list ${ARGN} ${filter_args}` failed (${status}):\n${output}${errors}")
  endif()
  set(entries "")
  while(NOT output STREQUAL "")
    string(FIND "${output}" "\n" eol)
    if(eol EQUAL -1)
      set(line "${output}")
      set(output "")
    else()
      string(SUBSTRING "${output}" 0 ${eol} line)
      math(EXPR eol "${eol} + 1")
      string(SUBSTRING "${output}" ${eol} -1 output)
    endif()
    # The listing ends with a blank line and "N tests, M benchmarks" (only the count line when
    # nothing is listed).
    if(line STREQUAL "" AND NOT entries STREQUAL "")
      break()
    endif()
    _orbatest_strip_suffix("${line}" ": test" is_test name)
    if(is_test)
      string(APPEND entries "test ${name}\n")
      continue()
    endif()
    _orbatest_strip_suffix("${line}" ": benchmark" is_bench name)
    if(is_bench)
      string(APPEND entries "benchmark ${name}\n")
      continue()
    endif()
    if(line MATCHES "^[0-9]+ tests?, [0-9]+ benchmarks?$")
      break()
    endif()
    # Anything else was printed by the program itself (an own main(), a library): not an entry.
  endwhile()
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

# Runs the JSON listing of `exe` and returns, for each entry, one line "<file>:<line>\t<tags>\t<name>"
# in the order of the plain listing: the source location from the registry, the tags joined with
# ";" and the name, by which the caller checks that the two listings agree. The JSON listing needs the unstable options, which ORBAC_BOOTSTRAP lets this
# listing use. An executable that cannot list in JSON (its own main() refuses the options) gives
# no lines, and its tests get no source line and no tags.
function(_orbatest_list_details out exe timeout emulator filter)
  set(filter_args "")
  if(NOT filter STREQUAL "")
    set(filter_args -- "${filter}")
  endif()
  set(had_bootstrap FALSE)
  if(DEFINED ENV{ORBAC_BOOTSTRAP})
    set(had_bootstrap TRUE)
    set(saved_bootstrap "$ENV{ORBAC_BOOTSTRAP}")
  endif()
  set(ENV{ORBAC_BOOTSTRAP} 1)
  execute_process(
    COMMAND ${emulator} "${exe}" --list --format json -Z unstable-options ${filter_args}
    OUTPUT_VARIABLE output
    ERROR_QUIET
    RESULT_VARIABLE status
    TIMEOUT ${timeout})
  if(had_bootstrap)
    set(ENV{ORBAC_BOOTSTRAP} "${saved_bootstrap}")
  else()
    unset(ENV{ORBAC_BOOTSTRAP})
  endif()
  set(details "")
  if(NOT status EQUAL 0)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  while(NOT output STREQUAL "")
    string(FIND "${output}" "\n" eol)
    if(eol EQUAL -1)
      set(line "${output}")
      set(output "")
    else()
      string(SUBSTRING "${output}" 0 ${eol} line)
      math(EXPR eol "${eol} + 1")
      string(SUBSTRING "${output}" ${eol} -1 output)
    endif()
    string(JSON event ERROR_VARIABLE error GET "${line}" event)
    if(error OR NOT event STREQUAL "discovered")
      continue() # the suite's own events, or a line the program printed itself
    endif()
    string(JSON listed_name ERROR_VARIABLE error GET "${line}" name)
    string(JSON file ERROR_VARIABLE error GET "${line}" source_path)
    string(JSON start ERROR_VARIABLE error GET "${line}" start_line)
    string(JSON tag_count ERROR_VARIABLE no_tags LENGTH "${line}" tags)
    set(tags "")
    if(NOT no_tags AND tag_count GREATER 0)
      math(EXPR last "${tag_count} - 1")
      foreach(index RANGE ${last})
        string(JSON tag GET "${line}" tags ${index})
        list(APPEND tags "${tag}")
      endforeach()
    endif()
    string(APPEND details "${file}:${start}\t${tags}\t${listed_name}\n")
  endwhile()
  set(${out} "${details}" PARENT_SCOPE)
endfunction()

# Writes the CTest file `tests_file` for executable `exe` with the settings in `settings_file`.
function(_orbatest_discovery_generate exe settings_file tests_file)
  include("${settings_file}")
  if(NOT EXISTS "${exe}")
    message(FATAL_ERROR "orbatest_discover_tests: executable `${exe}` does not exist")
  endif()
  _orbatest_list_entries(all "${exe}" "${_orbatest_timeout}" "${_orbatest_emulator}"
                         "${_orbatest_filter}")
  _orbatest_list_entries(ignored "${exe}" "${_orbatest_timeout}" "${_orbatest_emulator}"
                         "${_orbatest_filter}" --ignored)
  set(ignored "\n${ignored}")
  _orbatest_list_details(details "${exe}" "${_orbatest_timeout}" "${_orbatest_emulator}"
                         "${_orbatest_filter}")

  _orbatest_bracket(exe_arg "${exe}")
  _orbatest_bracket(dir_arg "${_orbatest_working_directory}")
  set(script "# Generated by orbatest_discover_tests from `${exe} --list`.\n")
  if(NOT _orbatest_xml_output_dir STREQUAL "")
    _orbatest_bracket(xml_dir_arg "${_orbatest_xml_output_dir}")
    string(APPEND script "file(MAKE_DIRECTORY ${xml_dir_arg})\n")
  endif()
  # The TEST_LIST variable's value, built as text: the names that can be list elements.
  set(test_list "")
  set(count 0)
  while(NOT all STREQUAL "")
    string(FIND "${all}" "\n" eol)
    string(SUBSTRING "${all}" 0 ${eol} entry)
    math(EXPR eol "${eol} + 1")
    string(SUBSTRING "${all}" ${eol} -1 all)
    string(FIND "${entry}" " " space)
    string(SUBSTRING "${entry}" 0 ${space} kind)
    math(EXPR space "${space} + 1")
    string(SUBSTRING "${entry}" ${space} -1 name)

    # This entry's line of the JSON listing (the same entries in the same order).
    set(source_line "")
    set(tags "")
    if(NOT details STREQUAL "")
      string(FIND "${details}" "\n" detail_end)
      string(SUBSTRING "${details}" 0 ${detail_end} detail)
      math(EXPR detail_end "${detail_end} + 1")
      string(SUBSTRING "${details}" ${detail_end} -1 details)
      string(FIND "${detail}" "\t" tab)
      string(SUBSTRING "${detail}" 0 ${tab} source_line)
      math(EXPR tab "${tab} + 1")
      string(SUBSTRING "${detail}" ${tab} -1 detail)
      string(FIND "${detail}" "\t" tab)
      string(SUBSTRING "${detail}" 0 ${tab} tags)
      math(EXPR tab "${tab} + 1")
      string(SUBSTRING "${detail}" ${tab} -1 listed_name)
      if(NOT listed_name STREQUAL name)
        # Not the same entry (a name that JSON cannot carry as it is, or a line the program
        # printed itself): this test goes without.
        set(source_line "")
        set(tags "")
      endif()
    endif()

    set(labels "${_orbatest_labels}")
    list(APPEND labels ${tags})
    if(kind STREQUAL "benchmark")
      list(APPEND labels benchmark)
    endif()
    set(run_ignored "")
    set(disabled "")
    string(FIND "${ignored}" "\n${entry}\n" ignored_at)
    if(NOT ignored_at EQUAL -1)
      list(APPEND labels ignored)
      if(_orbatest_include_ignored)
        set(run_ignored " --include-ignored")
      else()
        set(disabled " DISABLED TRUE")
      endif()
    endif()

    _orbatest_bracket(test_arg "${_orbatest_prefix}${name}${_orbatest_suffix}")
    _orbatest_bracket(name_arg "${name}")
    # The name goes after "--", so that even a name starting with "-" is taken as a filter.
    string(APPEND script
      "add_test(${test_arg} ${_orbatest_emulator_text}${exe_arg}${_orbatest_args_text}"
      "${run_ignored} --exact -- ${name_arg})\n"
      "set_tests_properties(${test_arg} PROPERTIES WORKING_DIRECTORY ${dir_arg}")
    if(NOT labels STREQUAL "")
      _orbatest_bracket(labels_arg "${labels}")
      string(APPEND script " LABELS ${labels_arg}")
    endif()
    if(NOT source_line STREQUAL "" AND NOT source_line MATCHES "^:")
      # Where IDEs (CMake Tools, CLion) go from the test.
      _orbatest_bracket(source_arg "${source_line}")
      string(APPEND script " DEF_SOURCE_LINE ${source_arg}")
    endif()
    if(disabled STREQUAL "")
      # A test that ORBA_SKIP ended is reported as skipped rather than passed. The summary of a
      # run of one test says so; "." stands for the ";" that a property value cannot hold.
      string(APPEND script
        " SKIP_REGULAR_EXPRESSION [==[test result: ok\\. 0 passed. 0 failed. 1 ignored. ]==]")
    endif()
    if(NOT _orbatest_xml_output_dir STREQUAL "")
      # One report file per test; the name cannot reach outside the directory or split the
      # ENVIRONMENT list.
      string(REPLACE "/" "_" file_name "${_orbatest_prefix}${name}${_orbatest_suffix}")
      string(REPLACE ";" "_" file_name "${file_name}")
      _orbatest_bracket(env_arg "XML_OUTPUT_FILE=${_orbatest_xml_output_dir}/${file_name}.xml")
      string(APPEND script " ENVIRONMENT ${env_arg}")
    endif()
    string(APPEND script "${disabled}${_orbatest_properties_text})\n")
    set(ctest_name "${_orbatest_prefix}${name}${_orbatest_suffix}")
    string(FIND "${ctest_name}" ";" semicolon_at)
    string(FIND "${ctest_name}" "[" open_at)
    string(FIND "${ctest_name}" "]" close_at)
    if(semicolon_at EQUAL -1 AND open_at EQUAL -1 AND close_at EQUAL -1)
      if(test_list STREQUAL "")
        set(test_list "${ctest_name}")
      else()
        string(APPEND test_list ";${ctest_name}")
      endif()
    endif()
    math(EXPR count "${count} + 1")
  endwhile()
  _orbatest_bracket(list_name_arg "${_orbatest_test_list}")
  _orbatest_bracket(list_arg "${test_list}")
  string(APPEND script "set(${list_name_arg} ${list_arg})\n")
  file(WRITE "${tests_file}" "${script}")
endfunction()

# Regenerates `tests_file` when the executable or the settings are newer than it (PRE_TEST mode).
function(_orbatest_discovery_refresh exe settings_file tests_file)
  if(NOT EXISTS "${tests_file}" OR "${exe}" IS_NEWER_THAN "${tests_file}"
     OR "${settings_file}" IS_NEWER_THAN "${tests_file}")
    _orbatest_discovery_generate("${exe}" "${settings_file}" "${tests_file}")
  endif()
endfunction()

cmake_policy(POP)

if(ORBATEST_DISCOVERY_MAIN)
  _orbatest_discovery_generate("${ORBATEST_EXECUTABLE}" "${ORBATEST_SETTINGS}"
                               "${ORBATEST_TESTS_FILE}")
endif()
