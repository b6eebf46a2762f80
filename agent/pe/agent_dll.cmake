# tidewell_a.dll, the agent as a Windows DLL (MinGW-w64, x86_64 or i686):
# its own DllMain as the entry point, no C runtime start-up files or
# libraries, imports from coredll.dll and gx.dll only (the handheld's
# libraries; tests/pe has stand-ins for them), and Tidewell exported by its
# plain name.
set(KESTRANE_PE_DIR ${CMAKE_CURRENT_LIST_DIR})
# 32-bit x86 has several calling conventions, and __stdcall decorates names.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
  set(KESTRANE_PE_STDCALL ON CACHE INTERNAL "")
  set(KESTRANE_AGENT_ENTRY _DllMain@12)
else()
  set(KESTRANE_PE_STDCALL OFF CACHE INTERNAL "")
  set(KESTRANE_AGENT_ENTRY DllMain)
endif()

# A .def file as this target needs it: the stdcall byte counts (@n) kept for
# 32-bit x86, stripped where there is one calling convention.
function(kestrane_pe_def source output)
  file(READ ${source} text)
  if(NOT KESTRANE_PE_STDCALL)
    string(REGEX REPLACE "@[0-9]+" "" text "${text}")
  endif()
  file(WRITE ${output} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

# An import library from a .def file.
function(kestrane_pe_import_library name def)
  # CMake finds the toolchain's dlltool beside its compiler.
  if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "no dlltool for ${CMAKE_CXX_COMPILER}")
  endif()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/lib${name}_import.a)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_DLLTOOL} --kill-at -d ${def} -l ${output}
    DEPENDS ${def} VERBATIM)
  add_custom_target(${name}_import DEPENDS ${output})
  set(${name}_IMPORT_LIBRARY ${output} PARENT_SCOPE)
endfunction()

kestrane_pe_def(${KESTRANE_PE_DIR}/coredll_import.def ${CMAKE_CURRENT_BINARY_DIR}/coredll_import.def)
kestrane_pe_def(${KESTRANE_PE_DIR}/gx_import.def ${CMAKE_CURRENT_BINARY_DIR}/gx_import.def)
kestrane_pe_def(${KESTRANE_PE_DIR}/tidewell_a.def ${CMAKE_CURRENT_BINARY_DIR}/tidewell_a.def)
kestrane_pe_import_library(coredll ${CMAKE_CURRENT_BINARY_DIR}/coredll_import.def)
kestrane_pe_import_library(gx ${CMAKE_CURRENT_BINARY_DIR}/gx_import.def)

add_library(tidewell_a SHARED agent_entry.cpp)
target_link_libraries(tidewell_a PRIVATE kestrane_agent_core ${coredll_IMPORT_LIBRARY}
  ${gx_IMPORT_LIBRARY} gcc)
add_dependencies(tidewell_a coredll_import gx_import)
kestrane_agent_target(tidewell_a)
set_target_properties(tidewell_a PROPERTIES OUTPUT_NAME tidewell_a PREFIX "")
target_link_options(tidewell_a PRIVATE -nostdlib -nostartfiles
  -Wl,--entry,${KESTRANE_AGENT_ENTRY} ${CMAKE_CURRENT_BINARY_DIR}/tidewell_a.def)
set_target_properties(tidewell_a PROPERTIES LINK_DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/tidewell_a.def)
