# Checks a Windows module against the PDB it ships with, using LLVM's readers:
#   cmake -DMODULE=<dll> -DPDB=<pdb> -DREADOBJ=<llvm-readobj> -DPDBUTIL=<llvm-pdbutil>
#         -DMAX_BYTES=<n> -P CheckModuleSymbols.cmake
# The module must carry no DWARF sections, be at most MAX_BYTES long, and name the PDB by
# file name only, with the PDB's own GUID and age (or Windows' debuggers will not use it).
# Every finding is printed.
cmake_minimum_required(VERSION 3.22)

function(run var)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed: ${err}")
    endif()
    set(${var} "${out}" PARENT_SCOPE)
endfunction()

set(problems "")

run(sections ${READOBJ} --sections ${MODULE})
string(REGEX MATCHALL "Name: \\.debug[_a-z]*" dwarf "${sections}")
if(dwarf)
    list(APPEND problems "DWARF sections in the module: ${dwarf}")
endif()

file(SIZE ${MODULE} bytes)
message(STATUS "module: ${bytes} bytes")
if(bytes GREATER MAX_BYTES)
    list(APPEND problems "the module has ${bytes} bytes, more than ${MAX_BYTES}")
endif()

# The module's CodeView record: the GUID as 16 bytes in file order, the age, the PDB's name.
run(directory ${READOBJ} --coff-debug-directory ${MODULE})
if(NOT directory MATCHES "PDBGUID: \\(([0-9A-F ]+)\\)[ \n]+PDBAge: ([0-9]+)[ \n]+PDBFileName: ([^\n]*)")
    message(FATAL_ERROR "no PDB record in the module's debug directory:\n${directory}")
endif()
string(REPLACE " " ";" b "${CMAKE_MATCH_1}")
set(module_age ${CMAKE_MATCH_2})
set(module_pdb_name ${CMAKE_MATCH_3})
# The first three fields of a GUID are little-endian numbers.
foreach(i RANGE 15)
    list(GET b ${i} b${i})
endforeach()
set(module_guid "{${b3}${b2}${b1}${b0}-${b5}${b4}-${b7}${b6}-${b8}${b9}-${b10}${b11}${b12}${b13}${b14}${b15}}")

run(summary ${PDBUTIL} dump --summary ${PDB})
string(REGEX MATCH "GUID: ({[0-9A-F-]+})" _ "${summary}")
set(pdb_guid ${CMAKE_MATCH_1})
string(REGEX MATCH "Age: ([0-9]+)" _ "${summary}")
set(pdb_age ${CMAKE_MATCH_1})

message(STATUS "module: PDB ${module_pdb_name}, GUID ${module_guid}, age ${module_age}")
message(STATUS "PDB:    GUID ${pdb_guid}, age ${pdb_age}")
if(NOT module_guid STREQUAL pdb_guid OR NOT module_age STREQUAL pdb_age)
    list(APPEND problems "the PDB does not match the module")
endif()
get_filename_component(pdb_name ${PDB} NAME)
if(NOT module_pdb_name STREQUAL pdb_name)
    list(APPEND problems "the module names its PDB \"${module_pdb_name}\", not \"${pdb_name}\"")
endif()

foreach(problem IN LISTS problems)
    message("${problem}")
endforeach()
if(problems)
    message(FATAL_ERROR "the module and its symbols break the rules above")
endif()
