# The Linux release: a Debian package, <package>_<version>_<arch>.deb, and a tarball with
# install scripts for other distributions, <product>-<version>-linux-<processor>.tar.gz, both
# made by packaging/linux/make-packages.sh from the built bundles and the renderer. Both take
# the build's one version (project(... VERSION ...)), which the newest entry of
# packaging/linux/changelog must name.
set(DARA_LINUX_PACKAGING_DIR ${DARA_ROOT}/packaging/linux)

# dara_add_linux_packages(PLUGIN LV2 module... RENDERER target MAINTAINER "Name <address>")
# Builds both packages of the VST3 bundle of the plug-in target PLUGIN, the bundles of the LV2
# modules LV2 (the plug-in's own and its variants) and the renderer target RENDERER, as a
# step of the build: the target <product>_linux_packages, whose DARA_DEB_FILE and
# DARA_TARBALL_FILE properties are the packages' paths and DARA_DEB_ARCH their Debian
# architecture.
function(dara_add_linux_packages plugin)
    cmake_parse_arguments(ARG "" "RENDERER;MAINTAINER" "LV2" ${ARGN})
    find_program(DARA_HELP2MAN help2man REQUIRED)
    find_program(DARA_DPKG_DEB dpkg-deb REQUIRED)
    find_program(DARA_DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)
    get_target_property(product ${plugin} JUCE_PRODUCT_NAME)
    string(TOLOWER ${product} package)

    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
        set(deb_arch amd64)
    elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
        set(deb_arch arm64)
    else()
        message(FATAL_ERROR "No Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
    endif()
    set(deb ${CMAKE_BINARY_DIR}/${package}_${PROJECT_VERSION}_${deb_arch}.deb)
    set(tarball ${CMAKE_BINARY_DIR}/${product}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}.tar.gz)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/linux-packages)

    # What the packages say of themselves.
    set(PACKAGE ${package})
    set(PRODUCT ${product})
    set(MAINTAINER "${ARG_MAINTAINER}")
    set(COMPANY "${DARA_COMPANY_NAME}")
    set(WEBSITE "${DARA_COMPANY_WEBSITE}")
    # libdw names the functions of a stalled thread in a freeze report, where threads are
    # captured at all (x86-64); elsewhere the package has nothing to recommend.
    if(deb_arch STREQUAL "amd64")
        set(RECOMMENDS_FIELD "\nRecommends: libdw1")
        set(RECOMMENDS_TEXT " libdw1 lets\n the plug-in name functions in the freeze reports it writes when a host stalls.")
    endif()
    string(REGEX MATCH "[0-9][0-9-]*[0-9]" COPYRIGHT_YEARS "${DARA_COPYRIGHT}")
    configure_file(${DARA_LINUX_PACKAGING_DIR}/control.in ${work}/debian/control @ONLY)
    configure_file(${DARA_LINUX_PACKAGING_DIR}/copyright.in ${work}/copyright @ONLY)

    set(vst3_module ${plugin}_VST3)
    set(lv2_bundles "")
    foreach(module IN LISTS ARG_LV2)
        list(APPEND lv2_bundles $<TARGET_FILE_DIR:${module}>)
    endforeach()

    # A cross build strips with its own toolchain's strip, runs the renderer (for the man page)
    # under its emulator and reads the dependencies against the target's libraries.
    string(JOIN " " run_program ${CMAKE_CROSSCOMPILING_EMULATOR})
    set(package_env STRIP=${CMAKE_STRIP} DARA_RUN_PROGRAM=${run_program} DEB_HOST_ARCH=${deb_arch})

    set(sources make-packages.sh help-for-man.awk install.sh uninstall.sh changelog lintian-overrides control.in copyright.in)
    list(TRANSFORM sources PREPEND ${DARA_LINUX_PACKAGING_DIR}/)
    add_custom_command(OUTPUT ${deb} ${tarball}
        COMMAND ${CMAKE_COMMAND} -E env ${package_env}
                sh ${DARA_LINUX_PACKAGING_DIR}/make-packages.sh ${PROJECT_VERSION}
                $<TARGET_FILE:${ARG_RENDERER}> ${deb} ${tarball} ${work}
                $<TARGET_FILE_DIR:${vst3_module}>/../.. ${lv2_bundles}
        DEPENDS ${vst3_module} ${ARG_LV2} ${ARG_RENDERER} ${sources} ${DARA_ROOT}/LICENSE
                ${work}/debian/control ${work}/copyright
        COMMENT "Building the Linux packages ${package}_${PROJECT_VERSION}_${deb_arch}.deb and ${product}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}.tar.gz"
        VERBATIM)

    add_custom_target(${product}_linux_packages ALL DEPENDS ${deb} ${tarball})
    set_target_properties(${product}_linux_packages PROPERTIES
        DARA_DEB_FILE ${deb} DARA_TARBALL_FILE ${tarball} DARA_DEB_ARCH ${deb_arch})
endfunction()
