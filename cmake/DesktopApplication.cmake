# The program as an installed desktop application: its icon drawn at every
# size (for the icon theme and the window icon), the desktop entry, the
# AppStream metadata, install rules and the Debian package.
include(GNUInstallDirs)

# The PNGs are rendered from the drawings at build time, so that a changed
# drawing can never leave a stale size behind. 16 px has a drawing of its own,
# aligned to the pixel grid.
find_program(MIVOLTA_RSVG_CONVERT rsvg-convert REQUIRED)
set(MIVOLTA_ICON_SIZES 16 24 32 48 64 128 256 512)
set(MIVOLTA_ICON_DRAWING ${PROJECT_SOURCE_DIR}/resources/icons/${MIVOLTA_APPLICATION_ID}.svg)
set(MIVOLTA_ICON_DRAWING_16 ${PROJECT_SOURCE_DIR}/resources/icons/${MIVOLTA_APPLICATION_ID}-16.svg)
set(MIVOLTA_ICON_DIR ${PROJECT_BINARY_DIR}/icons)
set(icon_pngs "")
set(icon_qrc_files "")
foreach(size IN LISTS MIVOLTA_ICON_SIZES)
    set(drawing ${MIVOLTA_ICON_DRAWING})
    if(size EQUAL 16)
        set(drawing ${MIVOLTA_ICON_DRAWING_16})
    endif()
    set(png hicolor/${size}x${size}/apps/${MIVOLTA_APPLICATION_ID}.png)
    add_custom_command(OUTPUT ${MIVOLTA_ICON_DIR}/${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${MIVOLTA_ICON_DIR}/hicolor/${size}x${size}/apps
        COMMAND ${MIVOLTA_RSVG_CONVERT} --width ${size} --height ${size} --output ${MIVOLTA_ICON_DIR}/${png} ${drawing}
        DEPENDS ${drawing}
        COMMENT "Rendering the application icon at ${size} px" VERBATIM)
    list(APPEND icon_pngs ${MIVOLTA_ICON_DIR}/${png})
    string(APPEND icon_qrc_files "    <file alias=\"${size}.png\">${png}</file>\n")
endforeach()
file(WRITE ${MIVOLTA_ICON_DIR}/icons.qrc.in
    "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/icons\">\n${icon_qrc_files}  </qresource>\n</RCC>\n")
configure_file(${MIVOLTA_ICON_DIR}/icons.qrc.in ${MIVOLTA_ICON_DIR}/icons.qrc COPYONLY)
add_custom_target(application_icons DEPENDS ${icon_pngs})
qt_add_resources(MIVOLTA_ICON_RCC ${MIVOLTA_ICON_DIR}/icons.qrc)
# Object library so the icon is linked whole into every binary, like the other resources.
add_library(icon_resources OBJECT ${MIVOLTA_ICON_RCC})
add_dependencies(icon_resources application_icons)
target_link_libraries(icon_resources PRIVATE Qt6::Core)
target_link_libraries(core PUBLIC icon_resources $<TARGET_OBJECTS:icon_resources>)

configure_file(${PROJECT_SOURCE_DIR}/resources/desktop/${MIVOLTA_APPLICATION_ID}.metainfo.xml.in
    ${PROJECT_BINARY_DIR}/desktop/${MIVOLTA_APPLICATION_ID}.metainfo.xml @ONLY)

if(NOT MIVOLTA_BUILD_UI)
    return()
endif()

install(TARGETS mivolta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/${MIVOLTA_APPLICATION_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/desktop/${MIVOLTA_APPLICATION_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${MIVOLTA_ICON_DRAWING} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS MIVOLTA_ICON_SIZES)
    install(FILES ${MIVOLTA_ICON_DIR}/hicolor/${size}x${size}/apps/${MIVOLTA_APPLICATION_ID}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# --- Debian package (tools/package.sh) ---------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mivolta)
set(CPACK_PACKAGE_CONTACT "Mivolta developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Comment viewer for the live programs of a live-streaming service")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Comment viewer for the live programs of a live-streaming service
 Follows the comments of a live program in a window of its own, posts
 comments, mutes words and users, and reads comments aloud.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The libraries the program links come from dpkg-shlibdeps; the plugins Qt
# loads at run time (thumbnail image formats, the desktop's speech service)
# are linked by nothing, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins, qt6-speech-speechd-plugin")
include(CPack)
