# What each plug-in module shows its host and what it asks of the machine.
#
# A module exports its format's entry points and nothing else: two products on this framework
# loaded into one host with global symbol binding must not share a single symbol (one
# diagnostics singleton and watchdog for both, one product showing the other's images).
#
# The Linux module also carries its C++ runtime and libgcc, statically linked and kept local
# like everything else, as the Windows module does (its toolchain links with -static); with
# the image and font libraries built into it as well (PortableLinuxLibs), it needs nothing but
# glibc's own libraries, no newer than glibc 2.35 (platform/dara_GlibcCompat_linux.cpp).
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
        _dara_seal_linux_module(${module} ${format})
    endforeach()
endfunction()

function(_dara_seal_linux_module module format)
    set(exports ${DARA_ROOT}/cmake/exports/${format}.exports.map)
    if(NOT EXISTS ${exports})
        message(FATAL_ERROR "${format} modules need their list of exports: ${exports}")
    endif()
    target_link_options(${module} PRIVATE
        -Wl,--version-script=${exports} -Wl,--exclude-libs,ALL)
    set_property(TARGET ${module} APPEND PROPERTY LINK_DEPENDS ${exports})
    if(NOT DARA_SANITIZE)
        target_link_options(${module} PRIVATE -static-libstdc++ -static-libgcc)
        dara_own_sources(${module} ${DARA_ROOT}/platform/dara_GlibcCompat_linux.cpp)
    endif()
    if(format STREQUAL "LV2")
        # LV2 has no module exit of its own: the library's unload is it.
        dara_own_sources(${module} ${DARA_ROOT}/diagnostics/dara_LibraryUnload_linux.cpp)
    endif()
endfunction()

# A second LV2 plug-in from the same shared code, with its own URI, name and channel count.
# An LV2 plug-in's ports are fixed by its description, so a host offers a mono plug-in only
# where one has a single input and a single output: the variant is that plug-in. Its module
# is made like the one juce_add_plugin() makes (the same wrapper, JUCE's own manifest writer),
# in a bundle of its own, and is sealed like every module. <target>_LV2_<SUFFIX>.
#   dara_add_lv2_variant(<target> SUFFIX <suffix> URI <uri> NAME <name> CHANNELS <n>)
function(dara_add_lv2_variant target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "SUFFIX;URI;NAME;CHANNELS" "")
    set(module ${target}_LV2_${arg_SUFFIX})
    get_target_property(product ${target} JUCE_PRODUCT_NAME)
    set(bundle_name "${product}_${arg_SUFFIX}")

    add_library(${module} MODULE)
    target_link_options(${module} PRIVATE -Wl,--no-undefined)
    target_include_directories(${module} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_link_libraries(${module} PRIVATE ${target} juce::juce_audio_plugin_client_LV2)
    # The wrapper reads the plug-in's identity from these; the command line comes before the
    # generated defaults, as for the main LV2 module.
    target_compile_definitions(${module} PRIVATE
        "JucePlugin_LV2URI=\"${arg_URI}\""
        "JucePlugin_PreferredChannelConfigurations={${arg_CHANNELS},${arg_CHANNELS}}")
    get_target_property(products ${target} LIBRARY_OUTPUT_DIRECTORY)
    set_target_properties(${module} PROPERTIES
        PREFIX ""
        OUTPUT_NAME "${bundle_name}"
        LIBRARY_OUTPUT_DIRECTORY "${products}/LV2/${bundle_name}.lv2"
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
    _dara_seal_linux_module(${module} LV2)

    # JUCE's manifest writer names the plug-in after the product; the variant's own name
    # replaces it in the description it wrote.
    add_custom_command(TARGET ${module} POST_BUILD
        COMMAND juce_lv2_helper "$<TARGET_FILE:${module}>"
        COMMAND ${CMAKE_COMMAND} -DTTL=$<TARGET_FILE_DIR:${module}>/dsp.ttl
                -DFROM=${product} -DTO=${arg_NAME} -P ${DARA_ROOT}/cmake/RenameLv2Plugin.cmake
        VERBATIM)
    add_dependencies(${target}_All ${module})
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
