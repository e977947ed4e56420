# Install layout: one application folder, since the program finds "Samples", "x/o.cjs", "HAND-M.CUR" and
# "drag.ico" beside its own executable; bin/ only holds links into it.
include(GNUInstallDirs)
# Directories made by the install get the usual modes whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# lib/<package>, not the multiarch CMAKE_INSTALL_LIBDIR: this is a private program folder, not a shared
# library directory, and the package layout must not depend on the prefix given at configure time.
set(FQ_INSTALL_APPDIR "lib/ferrowick-quandel" CACHE STRING
    "Application folder, relative to the install prefix")

set(fq_programs ferrowick-quandel ferrowick-convert)
set(fq_installed_programs "")
foreach(program IN LISTS fq_programs)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${FQ_INSTALL_APPDIR})
        list(APPEND fq_installed_programs ${program})
    endif()
endforeach()

# The example archives are generated into the build's application folder.
if(TARGET fq_samples)
    install(DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Samples DESTINATION ${FQ_INSTALL_APPDIR})
else()
    install(DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Samples DESTINATION ${FQ_INSTALL_APPDIR} OPTIONAL)
endif()
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/HAND-M.CUR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/drag.ico
    DESTINATION ${FQ_INSTALL_APPDIR} OPTIONAL)
# The archiver's licence asks to ship beside the program that carries it.
install(FILES ${FQ_ARCHIVER_LICENSE} DESTINATION ${FQ_INSTALL_APPDIR} RENAME 7-Zip-License.txt)

# Relative links, so the tree can be moved as a whole (DESTDIR, CPack staging, another prefix).
install(CODE "
    set(fq_bindir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(fq_appdir \"\${CMAKE_INSTALL_PREFIX}/${FQ_INSTALL_APPDIR}\")
    file(RELATIVE_PATH fq_rel \"\${fq_bindir}\" \"\${fq_appdir}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${fq_bindir}\")
    foreach(program IN ITEMS ${fq_installed_programs})
        set(fq_link \"\$ENV{DESTDIR}\${fq_bindir}/\${program}\")
        message(STATUS \"Installing: \${fq_link} -> \${fq_rel}/\${program}\")
        file(CREATE_LINK \"\${fq_rel}/\${program}\" \"\${fq_link}\" SYMBOLIC)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${fq_link}\")
    endforeach()
")

# The converter's manual page (the version filled in, compressed as Debian ships manual pages) and its
# bash completion, where bash-completion looks for it by the command's name.
if(TARGET ferrowick-convert)
    set(fq_manual ${PROJECT_BINARY_DIR}/docs/ferrowick-convert.1)
    configure_file(${PROJECT_SOURCE_DIR}/docs/ferrowick-convert.1.in ${fq_manual} @ONLY)
    add_custom_command(OUTPUT ${fq_manual}.gz
        COMMAND gzip -9 -n -c ${fq_manual} > ${fq_manual}.gz
        DEPENDS ${fq_manual}
        COMMENT "Compressing the manual page ferrowick-convert(1)")
    add_custom_target(fq_manual ALL DEPENDS ${fq_manual}.gz)
    install(FILES ${fq_manual}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/ferrowick-convert.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ferrowick-convert)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/ferrowick-quandel.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/ferrowick-quandel.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The metainfo names only the programs this build installs.
list(TRANSFORM fq_installed_programs REPLACE "(.+)" "    <binary>\\1</binary>" OUTPUT_VARIABLE fq_binaries)
list(JOIN fq_binaries "\n" FQ_METAINFO_BINARIES)
configure_file(${PROJECT_SOURCE_DIR}/resources/linux/example.brakvel.FerrowickQuandel.metainfo.xml.in
    ${PROJECT_BINARY_DIR}/example.brakvel.FerrowickQuandel.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/example.brakvel.FerrowickQuandel.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ferrowick-quandel)

include(${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)
