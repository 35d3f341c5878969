# The program's icon at any size, drawn at build time from its one source,
# src/ui/icon/qurno-to-zanmo.svg, by rsvg-convert (librsvg2-bin): the Linux
# package's icon theme sizes and the Windows .ico.
find_program(QZ_RSVG_CONVERT rsvg-convert REQUIRED)
set(QZ_ICON_SOURCE ${PROJECT_SOURCE_DIR}/src/ui/icon/qurno-to-zanmo.svg)
set(QZ_ICON_SIZES 16 24 32 48 64 128 256)

# qz_icon_pngs(VAR): a PNG of the icon at each of QZ_ICON_SIZES in the
# current build folder; VAR gets their paths, smallest first.
function(qz_icon_pngs var)
  set(pngs)
  foreach(size IN LISTS QZ_ICON_SIZES)
    set(png ${CMAKE_CURRENT_BINARY_DIR}/qurno-to-zanmo-${size}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${QZ_RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${QZ_ICON_SOURCE}
      DEPENDS ${QZ_ICON_SOURCE}
      COMMENT "Drawing the icon at ${size} x ${size} pixels"
      VERBATIM)
    list(APPEND pngs ${png})
  endforeach()
  set(${var} ${pngs} PARENT_SCOPE)
endfunction()
