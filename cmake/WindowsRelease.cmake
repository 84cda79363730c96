# The Windows release: version information in the module (a VERSIONINFO resource) and an NSIS
# installer, Zodaziz-<version>-win64-setup.exe, that carries the same information.
# Both take the build's one version (project(... VERSION ...)).
enable_language(RC)

set(DARA_PACKAGING_DIR ${DARA_ROOT}/packaging/windows)
set(DARA_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")

# dara_add_version_resource(PLUGIN DESCRIPTION text)
# Compiles a VERSIONINFO resource into the VST3 module of the plug-in target PLUGIN.
function(dara_add_version_resource plugin)
    cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
    get_target_property(DARA_PRODUCT_NAME ${plugin} JUCE_PRODUCT_NAME)
    set(DARA_FILE_DESCRIPTION "${ARG_DESCRIPTION}")
    set(DARA_ORIGINAL_FILENAME "${DARA_PRODUCT_NAME}.vst3")
    set(DARA_FILE_TYPE VFT_DLL)

    set(rc ${CMAKE_CURRENT_BINARY_DIR}/version/${plugin}_VST3.rc)
    configure_file(${DARA_PACKAGING_DIR}/version.rc.in ${rc} @ONLY)
    target_sources(${plugin}_VST3 PRIVATE ${rc})
endfunction()

# dara_add_windows_installer(PLUGIN DESCRIPTION text RENDERER target)
# Builds the installer of the VST3 bundle of the plug-in target PLUGIN and of the command-line
# program RENDERER (a target that may be defined later) as part of the build: the target
# <product>_installer, whose DARA_INSTALLER_FILE property is the installer's path. The
# installer carries the program without its debug information, and dara_path_entry, the
# helper that edits PATH for it.
function(dara_add_windows_installer plugin)
    cmake_parse_arguments(ARG "" "DESCRIPTION;RENDERER" "" ${ARGN})
    find_program(DARA_MAKENSIS makensis REQUIRED)
    get_target_property(product ${plugin} JUCE_PRODUCT_NAME)
    set(module ${plugin}_VST3)

    set(file_name ${product}-${PROJECT_VERSION}-win64-setup.exe)
    set(installer ${CMAKE_BINARY_DIR}/${file_name})
    set(work ${CMAKE_CURRENT_BINARY_DIR}/installer)
    set(bundle_files ${work}/bundle-files.nsh)

    # The installer's and uninstaller's icon and the wizard's pictures, drawn from the brand
    # artwork: the icon by JUCE's own helper (16 to 256 px), the pictures by netpbm.
    find_program(DARA_PAMCOMP pamcomp REQUIRED)
    set(artwork ${DARA_ROOT}/resources/images)
    set(icon ${work}/${product}.ico)
    set(welcome_bitmap ${work}/welcome.bmp)
    set(header_bitmap ${work}/header.bmp)
    add_custom_command(OUTPUT ${icon} ${welcome_bitmap} ${header_bitmap}
        COMMAND juce::juceaide winicon ${icon} ${artwork}/duvuzura1024.png
        COMMAND sh ${DARA_PACKAGING_DIR}/wizard-images.sh ${artwork}/duvuzura1024.png
                ${artwork}/duzodevo.png ${work}
        DEPENDS ${artwork}/duvuzura1024.png ${artwork}/duzodevo.png ${DARA_PACKAGING_DIR}/wizard-images.sh
        WORKING_DIRECTORY ${work}
        COMMENT "Drawing the installer's icon and pictures"
        VERBATIM)

    # The renderer as it ships: without DWARF, which only the build tree's copy needs.
    set(renderer_name ${ARG_RENDERER}.exe)
    set(shipped_renderer ${work}/${renderer_name})
    add_custom_command(OUTPUT ${shipped_renderer}
        COMMAND ${CMAKE_OBJCOPY} --strip-debug $<TARGET_FILE:${ARG_RENDERER}> ${shipped_renderer}
        DEPENDS ${ARG_RENDERER}
        COMMENT "Stripping ${renderer_name} for the installer"
        VERBATIM)

    if(NOT TARGET dara_path_entry)
        add_executable(dara_path_entry ${DARA_PACKAGING_DIR}/PathEntry.cpp)
        target_compile_options(dara_path_entry PRIVATE ${DARA_WARNING_FLAGS} -municode)
        target_link_options(dara_path_entry PRIVATE -municode)
        target_link_libraries(dara_path_entry PRIVATE advapi32 user32)
    endif()

    add_custom_command(OUTPUT ${installer}
        COMMAND ${CMAKE_COMMAND} -DBUNDLE=$<TARGET_FILE_DIR:${module}>/../.. -DOUTPUT=${bundle_files}
                -P ${DARA_PACKAGING_DIR}/BundleFiles.cmake
        COMMAND ${DARA_MAKENSIS} -V2 -NOCD
                "-DPRODUCT=${product}"
                "-DCOMPANY=${DARA_COMPANY_NAME}"
                "-DVERSION=${PROJECT_VERSION}"
                "-DVERSION_QUAD=${PROJECT_VERSION}.0"
                "-DCOPYRIGHT=${DARA_COPYRIGHT}"
                "-DDESCRIPTION=${ARG_DESCRIPTION}"
                "-DWEBSITE=${DARA_COMPANY_WEBSITE}"
                "-DBUNDLE_FILES=${bundle_files}"
                "-DOUTFILE=${installer}"
                "-DLICENSE_FILE=${DARA_ROOT}/LICENSE"
                "-DRENDERER=${shipped_renderer}"
                "-DRENDERER_NAME=${renderer_name}"
                "-DPATH_ENTRY=$<TARGET_FILE:dara_path_entry>"
                "-DICON=${icon}"
                "-DWELCOME_BITMAP=${welcome_bitmap}"
                "-DHEADER_BITMAP=${header_bitmap}"
                ${DARA_PACKAGING_DIR}/installer.nsi
        DEPENDS ${module} ${shipped_renderer} dara_path_entry ${DARA_PACKAGING_DIR}/installer.nsi ${DARA_PACKAGING_DIR}/BundleFiles.cmake
                ${DARA_ROOT}/LICENSE ${icon} ${welcome_bitmap} ${header_bitmap}
        WORKING_DIRECTORY ${work}
        COMMENT "Building the Windows installer ${file_name}"
        VERBATIM)
    file(MAKE_DIRECTORY ${work})

    add_custom_target(${product}_installer ALL DEPENDS ${installer})
    set_target_properties(${product}_installer PROPERTIES DARA_INSTALLER_FILE ${installer})
endfunction()
