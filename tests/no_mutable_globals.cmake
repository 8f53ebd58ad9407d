# The libraries of wad/, level/ and nodes/ keep no mutable data at
# namespace scope (HACKING.md, "Shared state"): none of their symbols lies
# in a writable data section. Constant tables that hold addresses lie in
# .data.rel.ro, which is read-only once loaded; a constant built at run
# time (a function's static) is caught too: make it constexpr, or let the
# caller own it. NM: the toolchain's nm; LIBRARIES: "a.a|b.a".
cmake_minimum_required(VERSION 3.16)
string(REPLACE "|" ";" libraries "${LIBRARIES}")
set(faults "")
foreach(library IN LISTS libraries)
  execute_process(COMMAND "${NM}" --format=sysv "${library}" OUTPUT_VARIABLE listing RESULT_VARIABLE status
    ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} could not list ${library}")
  endif()
  get_filename_component(shown "${library}" NAME)
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # name|value|class|type|size|line|section, the mangled name first.
    if(NOT line MATCHES "^([^| ]+) *\\|[^|]*\\|[^|]*\\|[^|]*\\|[^|]*\\|[^|]*\\|(\\.t?bss|\\.t?data)(\\.[^ ]*)? *$")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(section "${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
    set(rest "${CMAKE_MATCH_3}")
    # The compiler's own: the exception tables' reference to the
    # personality routine, AddressSanitizer's one-definition markers.
    if(rest MATCHES "^\\.rel\\.ro" OR name MATCHES "^(DW\\.ref\\.|__odr_asan)")
      continue()
    endif()
    string(APPEND faults "\n  ${shown}: ${name} (${section})")
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "mutable data at namespace scope (c++filt reads the names):${faults}")
endif()
