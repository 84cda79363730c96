# What each plug-in module shows its host and what it asks of the machine.
#
# A module exports its format's entry points and nothing else: two products on this framework
# loaded into one host with global symbol binding must not share a single symbol (one
# diagnostics singleton and watchdog for both, one product showing the other's images).
#
# The Linux module also carries its C++ runtime and libgcc, statically linked and kept local
# like everything else, as the Windows module does (its toolchain links with -static); with
# the image and font libraries built into it as well (PortableLinuxLibs), it needs nothing but
# glibc's own libraries, no newer than glibc 2.35 (core/platform/dara_GlibcCompat_linux.cpp).
# Sanitizer builds keep the shared C++ runtime: the sanitizers must see, and replace, the
# module's operator new and delete.
# A Windows module's symbols, for Windows' own debuggers and for the stack lines of a freeze
# report on a user's machine: the full PDB stays in the build tree (symbols/<name>.pdb),
# and the module records only the PDB's file name (no path of the build machine). The PDB
# that ships goes next to the module in its bundle, where the diagnostics point the symbol
# handler. The module itself carries no DWARF: the mingw start-up code and winpthread bring
# some, which only Wine's symbol handler would read.
function(dara_ship_module_symbols module name)
    set(full_pdb ${CMAKE_BINARY_DIR}/symbols/${name}.pdb)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/symbols)
    target_link_options(${module} PRIVATE -Wl,--pdb=${full_pdb} -Wl,--Xlink=-pdbaltpath:%_PDB%)
    set(shipped_pdb $<TARGET_FILE_DIR:${module}>/${name}.pdb)
    add_custom_command(TARGET ${module} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --strip-debug $<TARGET_FILE:${module}>
        COMMAND ${CMAKE_COMMAND} -E copy ${full_pdb} ${shipped_pdb}
        VERBATIM)
endfunction()

function(dara_seal_plugin_modules target)
    get_target_property(formats ${target} JUCE_FORMATS)
    foreach(format IN LISTS formats)
        set(module ${target}_${format})
        if(DARA_FLAVOUR STREQUAL "windows")
            # Only what the format's wrapper marks for export; nothing exported by default.
            target_link_options(${module} PRIVATE -Wl,--exclude-all-symbols)
            get_target_property(product ${target} JUCE_PRODUCT_NAME)
            dara_ship_module_symbols(${module} ${product})
            continue()
        endif()

        if(format STREQUAL "LV2")
            _dara_define_lv2_uri(${target})
        endif()

        set(exports ${DARA_ROOT}/cmake/exports/${format}.exports.map)
        if(NOT EXISTS ${exports})
            message(FATAL_ERROR "${format} modules need their list of exports: ${exports}")
        endif()
        target_link_options(${module} PRIVATE
            -Wl,--version-script=${exports} -Wl,--exclude-libs,ALL)
        set_property(TARGET ${module} APPEND PROPERTY LINK_DEPENDS ${exports})
        if(NOT DARA_SANITIZE)
            target_link_options(${module} PRIVATE -static-libstdc++ -static-libgcc)
            dara_own_sources(${module} ${DARA_ROOT}/core/platform/dara_GlibcCompat_linux.cpp)
        endif()
    endforeach()
endfunction()

# Debian's JUCE gives JucePlugin_LV2URI a default (the bare product name, which is no URI)
# before the LV2 wrapper reads the generated definition: the plug-in's own URI must be defined
# on the command line of every source that reads it, the wrapper and the plug-in utilities.
function(_dara_define_lv2_uri target)
    get_target_property(uri ${target} JUCE_LV2URI)
    get_target_property(modules juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(definition "JucePlugin_LV2URI=\"${uri}\"")
    target_compile_definitions(${target}_LV2 PRIVATE "${definition}")
    set_property(SOURCE "${modules}/juce_audio_plugin_client/juce_audio_plugin_client_utils.cpp"
        TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS "${definition}")
endfunction()
