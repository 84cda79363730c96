# Writes the NSIS macros that install and remove exactly the files of a built bundle, and the
# bundle's size for the uninstall entry:
#   cmake -DBUNDLE=<the .vst3 folder> -DOUTPUT=<file.nsh> -P BundleFiles.cmake
# The macros work below ${BUNDLE_ROOT}, which the installer defines as the bundle's folder on
# the target machine. Removal deletes the listed files, then each folder that is left empty.
cmake_minimum_required(VERSION 3.22)

get_filename_component(bundle "${BUNDLE}" REALPATH)
if(NOT IS_DIRECTORY "${bundle}")
    message(FATAL_ERROR "no bundle at ${BUNDLE}")
endif()

file(GLOB_RECURSE files RELATIVE "${bundle}" LIST_DIRECTORIES false "${bundle}/*")
list(SORT files)

set(install "")
set(remove "")
set(folders "")
set(bytes 0)
set(current_folder "-")

foreach(file IN LISTS files)
    get_filename_component(folder "${file}" DIRECTORY)
    string(REPLACE "/" "\\" windows_file "${file}")
    string(REPLACE "/" "\\" windows_folder "${folder}")
    if(NOT folder STREQUAL current_folder)
        set(current_folder "${folder}")
        string(APPEND install "  SetOutPath \"\${BUNDLE_ROOT}\\${windows_folder}\"\n")
        # Every folder on the way to this one, for the removal.
        while(folder AND NOT folder IN_LIST folders)
            list(APPEND folders "${folder}")
            get_filename_component(folder "${folder}" DIRECTORY)
        endwhile()
    endif()
    string(APPEND install "  File \"${bundle}/${file}\"\n")
    string(APPEND remove "  Delete \"\${BUNDLE_ROOT}\\${windows_file}\"\n")
    file(SIZE "${bundle}/${file}" size)
    math(EXPR bytes "${bytes} + ${size}")
endforeach()

# Deepest folders first, the bundle's own folder last.
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
    string(REPLACE "/" "\\" windows_folder "${folder}")
    string(APPEND remove "  RMDir \"\${BUNDLE_ROOT}\\${windows_folder}\"\n")
endforeach()
string(APPEND remove "  RMDir \"\${BUNDLE_ROOT}\"\n")

math(EXPR kilobytes "(${bytes} + 1023) / 1024")
file(WRITE "${OUTPUT}.new"
"; Generated from ${bundle}
!define BUNDLE_SIZE_KB ${kilobytes}

!macro InstallBundleFiles
${install}!macroend

!macro RemoveBundleFiles
${remove}!macroend
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
