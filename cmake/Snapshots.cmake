# The pictures hosts show of a VST3 plug-in in their browsers:
# Contents/Resources/Snapshots/<processor class ID>_snapshot.png (the editor at 100 %) and
# <ID>_snapshot_2.0x.png (200 %), painted from the real editor by `tool` after every link of
# the module. The Windows flavour runs its own build of the tool under Wine (headless: it only
# paints into images), so each bundle is complete from its own build tree; the two pictures
# show the same editor and differ only in how each platform rasterises the typefaces.
function(dara_vst3_snapshots target tool)
    set(module ${target}_VST3)
    set(folder "$<TARGET_FILE_DIR:${module}>/../Resources/Snapshots")
    # The editor remembers its scale in the user's settings: keep the build's out of the
    # user's own (a Linux program under qemu reads the same variable; Wine keeps its prefix).
    set(run ${CMAKE_COMMAND} -E env "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/snapshot-home")
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        list(APPEND run ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()

    add_dependencies(${module} ${tool})
    # The tool is handed a relative folder and run inside it, so that a Windows build of it
    # under Wine needs no translated path.
    add_custom_command(TARGET ${module} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}")
    add_custom_command(TARGET ${module} POST_BUILD
        COMMAND ${run} $<TARGET_FILE:${tool}> .
        WORKING_DIRECTORY "${folder}"
        COMMENT "Painting the editor into the VST3 bundle's snapshots"
        VERBATIM)
endfunction()
