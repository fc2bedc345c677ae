# cmake -DDOCS=effects-docs -DSOURCE_DIR=... -DWORK_DIR=... -P docs_generator_check.cmake
# effects-docs --check on copies of the tree's docs made stale, and its rewrite of cli.md in
# place: the blocks come back, the prose and the file's mode stay, no temporary is left.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(docs expected_rc output_var)
  execute_process(COMMAND ${DOCS} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "effects-docs ${ARGN}: exit ${rc}, not ${expected_rc}\n${out}${err}")
  endif()
  set(${output_var} "${err}" PARENT_SCOPE)
endfunction()

function(expect text pattern)
  string(FIND "${text}" "${pattern}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected '${pattern}' in:\n${text}")
  endif()
endfunction()

# A man page whose one range is off: the check names the file, the line as it is, and what to do.
file(READ ${SOURCE_DIR}/docs/effects.1 page)
string(REPLACE "half\\-size of the window [range 1..5" "half\\-size of the window [range 1..6"
       stale "${page}")
if(stale STREQUAL page)
  message(FATAL_ERROR "docs/effects.1 has no blur --radius line to make stale")
endif()
file(WRITE ${WORK_DIR}/effects.1 "${stale}")
docs(1 err --check man ${WORK_DIR}/effects.1)
expect("${err}" "${WORK_DIR}/effects.1")
expect("${err}" "but is 'half\\-size of the window [range 1..6")
expect("${err}" "make docs")
docs(0 err --check man ${SOURCE_DIR}/docs/effects.1)

# cli.md with a stale table row, an emptied block and edited prose.
file(READ ${SOURCE_DIR}/docs/cli.md md)
set(row "| `blur` | `--radius N` | `1..5` |")
string(REPLACE "${row}" "| `blur` | `--radius N` | `1..6` |" stale "${md}")
string(REGEX REPLACE "(<!-- generated: operations -->\n)[^<]*(<!-- end generated -->)" "\\1\\2"
       stale "${stale}")
string(REPLACE "Names follow the component" "Names follow the component (edited)" stale
       "${stale}")
string(REPLACE "Names follow the component" "Names follow the component (edited)" wanted "${md}")
if(stale STREQUAL md OR NOT stale MATCHES "1\\.\\.6" OR stale MATCHES "\\| filters \\|")
  message(FATAL_ERROR "docs/cli.md does not have the blocks this test changes")
endif()
file(WRITE ${WORK_DIR}/cli.md "${stale}")
file(CHMOD ${WORK_DIR}/cli.md PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
docs(1 err --check cli-md ${WORK_DIR}/cli.md)
expect("${err}" "${WORK_DIR}/cli.md")
expect("${err}" "make docs")
docs(0 err cli-md ${WORK_DIR}/cli.md)
file(READ ${WORK_DIR}/cli.md rewritten)
if(NOT rewritten STREQUAL wanted)
  file(WRITE ${WORK_DIR}/cli.md.wanted "${wanted}")
  message(FATAL_ERROR "the rewrite of ${WORK_DIR}/cli.md is not docs/cli.md with its prose "
                      "edit (${WORK_DIR}/cli.md.wanted)")
endif()
execute_process(COMMAND /usr/bin/stat -c %a ${WORK_DIR}/cli.md OUTPUT_VARIABLE mode
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT mode STREQUAL "644")
  message(FATAL_ERROR "the rewritten cli.md has mode ${mode}, not the 644 it had")
endif()
file(GLOB left ${WORK_DIR}/cli.md.*)
list(REMOVE_ITEM left ${WORK_DIR}/cli.md.wanted)
if(left)
  message(FATAL_ERROR "temporary files left: ${left}")
endif()

# A block whose marker is gone is an error, not a silent pass, and the file stays as it was.
string(REPLACE "<!-- generated: arguments -->\n" "" unmarked "${md}")
file(WRITE ${WORK_DIR}/cli.md "${unmarked}")
docs(1 err cli-md ${WORK_DIR}/cli.md)
expect("${err}" "<!-- generated: arguments -->")
file(READ ${WORK_DIR}/cli.md after)
if(NOT after STREQUAL unmarked)
  message(FATAL_ERROR "a failed rewrite changed ${WORK_DIR}/cli.md")
endif()
docs(1 err --check cli-md ${WORK_DIR}/cli.md)
