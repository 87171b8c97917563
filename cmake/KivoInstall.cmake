# What `make install` puts under the prefix: the program, its network
# module, the segmentation model it looks for in <prefix>/share/kivo/models,
# and the desktop entry with its icon where the application launcher finds
# them.
install(TARGETS kivo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The network module the program opens at its first request (HttpClient).
install(TARGETS kivo_http LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/kivo)
# deps/install.sh fetches the model; without it the camera's background
# removal reports the missing file, everything else works.
install(FILES ${PROJECT_SOURCE_DIR}/deps/models/selfie_segmentation.tflite
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kivo/models OPTIONAL)
install(FILES ${PROJECT_SOURCE_DIR}/resources/kivo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The entry names the program by its full path, which is only known at install
# time (`cmake --install --prefix` may differ from the configured prefix), so
# it is written then.
install(CODE "
  set(kivo_bindir \"${CMAKE_INSTALL_BINDIR}\")
  if(NOT IS_ABSOLUTE \"\${kivo_bindir}\")
    set(kivo_bindir \"\${CMAKE_INSTALL_PREFIX}/\${kivo_bindir}\")
  endif()
  set(KIVO_EXEC \"\${kivo_bindir}/kivo\")
  configure_file(\"${PROJECT_SOURCE_DIR}/resources/kivo.desktop.in\"
                 \"${PROJECT_BINARY_DIR}/install/kivo.desktop\" @ONLY)
  file(INSTALL \"${PROJECT_BINARY_DIR}/install/kivo.desktop\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  # Refresh the launcher's caches where the tools exist; a staged install
  # (DESTDIR) leaves that to the package.
  if(NOT DEFINED ENV{DESTDIR} OR \"\$ENV{DESTDIR}\" STREQUAL \"\")
    find_program(kivo_update_desktop update-desktop-database)
    if(kivo_update_desktop)
      execute_process(COMMAND \${kivo_update_desktop} -q \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
    endif()
    find_program(kivo_update_icons gtk-update-icon-cache)
    if(kivo_update_icons AND EXISTS \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/icons/hicolor/index.theme\")
      execute_process(COMMAND \${kivo_update_icons} -q -t \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/icons/hicolor\")
    endif()
  endif()
")
