# Installation (cmake --install) and the Debian package (cpack): the program, its shipped files,
# the desktop entry, the icon in the hicolor theme, the AppStream metadata, the manual page and the
# package's copyright and changelog.
set(VANTREL_DATA_DIR "${CMAKE_INSTALL_DATADIR}/${VANTREL_PACKAGE_NAME}")
set(VANTREL_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/${VANTREL_PACKAGE_NAME}")
set(packaging "${CMAKE_CURRENT_LIST_DIR}")
set(staged "${CMAKE_BINARY_DIR}/packaging")

install(TARGETS VantrelImageEditor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
file(GLOB VANTREL_SHIPPED_STAMPS ${CMAKE_SOURCE_DIR}/resources/ObjectShoebox/*.png)
install(FILES ${VANTREL_SHIPPED_STAMPS} DESTINATION ${VANTREL_DATA_DIR}/ObjectShoebox)
install(FILES ${CMAKE_SOURCE_DIR}/resources/sample.jpg DESTINATION ${VANTREL_DATA_DIR}/sample)

install(FILES ${packaging}/${VANTREL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${packaging}/${VANTREL_APP_ID}.metainfo.xml.in ${staged}/${VANTREL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${staged}/${VANTREL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon: the drawing itself, and pictures of the usual sizes made from it.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
install(FILES ${packaging}/${VANTREL_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
set(icon_pictures)
foreach(size 16 22 24 32 48 64 128 256)
    set(picture "${staged}/icons/${size}x${size}/${VANTREL_APP_ID}.png")
    add_custom_command(OUTPUT ${picture}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}/icons/${size}x${size}
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${picture} ${packaging}/${VANTREL_APP_ID}.svg
        DEPENDS ${packaging}/${VANTREL_APP_ID}.svg VERBATIM)
    list(APPEND icon_pictures ${picture})
    install(FILES ${picture} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual page and changelog, compressed as Debian has them (no time stamp inside: the same
# bytes from every build).
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTREL_COMPANY_NAME} <${VANTREL_SUPPORT_ADDRESS}>")
execute_process(COMMAND date -u -R -d "${VANTREL_RELEASE_DATE}"
    OUTPUT_VARIABLE VANTREL_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${packaging}/changelog.in ${staged}/changelog @ONLY)
add_custom_command(OUTPUT ${staged}/VantrelImageEditor.1.gz
    COMMAND gzip -9nc ${packaging}/VantrelImageEditor.1 > ${staged}/VantrelImageEditor.1.gz
    DEPENDS ${packaging}/VantrelImageEditor.1 VERBATIM)
add_custom_command(OUTPUT ${staged}/changelog.gz
    COMMAND gzip -9nc ${staged}/changelog > ${staged}/changelog.gz
    DEPENDS ${staged}/changelog VERBATIM)
add_custom_target(vantrel_install_files ALL
    DEPENDS ${icon_pictures} ${staged}/VantrelImageEditor.1.gz ${staged}/changelog.gz)
install(FILES ${staged}/VantrelImageEditor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/copyright ${staged}/changelog.gz DESTINATION ${VANTREL_DOC_DIR})

# The Debian package. Its dependencies are computed from the libraries the program links
# (dpkg-shlibdeps); only what Qt loads at run time, which no link shows, is named here.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${VANTREL_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${VANTREL_COMPANY_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "annotation editor for property inspection photos")
set(CPACK_PACKAGE_DESCRIPTION [=[
Vantrel Image Editor (Lite) puts annotations on a photo as separate layers
that stay editable: ellipses, rectangles, arrows, lines with end shapes,
shapes, speech balloons, polylines, text boxes, a labelled grid and stamp
pictures from the Object Shoebox. It also paints, erases, crops, rotates and
adjusts the photo.

A save writes the flattened picture back into its file (JPEG, PNG, BMP, ICO,
TIFF, GIF or HEIC) and, beside it, a layered .ien file that reopens with
every annotation still editable.]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VANTREL_HOME_PAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The TIFF reader is a Qt plug-in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/package")
include(CPack)
