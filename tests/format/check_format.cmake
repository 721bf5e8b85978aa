# Fails when a C++ source under src/, tests/, bench/ or fuzz/ (or at the root) differs
# from the layout .clang-format gives it, naming each such file and clang-format's lines.
# Usage: cmake -DROOT=<source tree> -DCLANG_FORMAT=<clang-format-14> -P check_format.cmake
if(NOT EXISTS "${ROOT}/.clang-format")
  message(FATAL_ERROR "no .clang-format at '${ROOT}'")
endif()
set(globs)
foreach(folder src tests bench fuzz)
  list(APPEND globs "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
endforeach()
file(GLOB_RECURSE sources RELATIVE "${ROOT}" LIST_DIRECTORIES false ${globs})
file(GLOB top RELATIVE "${ROOT}" LIST_DIRECTORIES false "${ROOT}/*.h" "${ROOT}/*.cpp")
list(APPEND sources ${top})
if(NOT sources)
  # Finding nothing would pass whatever the sources hold.
  message(FATAL_ERROR "no C++ sources under '${ROOT}'")
endif()
list(SORT sources)

# One run over every file; each drifting spot is reported as "FILE:LINE:COLUMN: error:".
execute_process(COMMAND "${CLANG_FORMAT}" --style=file --dry-run -Werror ${sources}
  WORKING_DIRECTORY "${ROOT}" RESULT_VARIABLE result ERROR_VARIABLE diagnostics OUTPUT_QUIET)
set(drifting)
if(NOT result EQUAL 0)
  message("${diagnostics}")
  string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: error:" spots "${diagnostics}")
  foreach(spot IN LISTS spots)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error:$" "" source "${spot}")
    list(APPEND drifting "${source}")
  endforeach()
  list(REMOVE_DUPLICATES drifting)
  if(NOT drifting)
    message(FATAL_ERROR "clang-format failed (exit ${result}) without naming a file")
  endif()
endif()

if(drifting)
  list(JOIN drifting "\n  " text)
  message(FATAL_ERROR "not laid out as .clang-format says (clang-format-14 -i FILE):\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} C++ sources follow .clang-format")
