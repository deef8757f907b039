# The player's Windows resources, written as a resource script at configure
# time: icon 101, drawn below (16x16 in 16 colours), as raw RT_ICON data with
# its group directory, so no binary file has to live in the source tree.
# The blank cursor is not a resource: mingw's windres turns a raw cursor
# group (type 12) into an icon group, so the window layer builds that cursor
# with CreateCursor instead.
#
# kivoplay_resources(OUT_RC) writes ${CMAKE_CURRENT_BINARY_DIR}/kivoplay.rc.

# The icon: one character per pixel, top row first. "." transparent, "b" the
# dark blue tile, "y" the yellow play mark, "w" its white edge.
set(kivo_icon_rows
  ".bbbbbbbbbbbbbb."
  "bbbbbbbbbbbbbbbb"
  "bbbbbbbbbbbbbbbb"
  "bbbbwbbbbbbbbbbb"
  "bbbbwybbbbbbbbbb"
  "bbbbwyybbbbbbbbb"
  "bbbbwyyybbbbbbbb"
  "bbbbwyyyybbbbbbb"
  "bbbbwyyyyybbbbbb"
  "bbbbwyyyybbbbbbb"
  "bbbbwyyybbbbbbbb"
  "bbbbwyybbbbbbbbb"
  "bbbbwybbbbbbbbbb"
  "bbbbwbbbbbbbbbbb"
  "bbbbbbbbbbbbbbbb"
  ".bbbbbbbbbbbbbb.")
# Palette indices of the drawing's colours (0 is black: the transparent
# pixels' colour, shown through the AND mask).
set(kivo_icon_index_b 1)
set(kivo_icon_index_y 2)
set(kivo_icon_index_w 3)
# Palette entries as 0x00RRGGBB (a DIB's RGBQUAD read as a little-endian word).
set(kivo_icon_palette 0x000000 0x1A2F6B 0xFFD21E 0xFFFFFF)

# Appends the little-endian bytes of VALUE (COUNT bytes) to the list BYTES.
function(kivo_res_le bytes value count)
  set(out ${${bytes}})
  foreach(i RANGE 1 ${count})
    math(EXPR b "${value} & 255")
    list(APPEND out ${b})
    math(EXPR value "${value} >> 8")
  endforeach()
  set(${bytes} ${out} PARENT_SCOPE)
endfunction()

# BITMAPINFOHEADER of an icon or cursor image: the height counts both masks.
function(kivo_res_header bytes width height bits)
  set(out ${${bytes}})
  math(EXPR h2 "${height} * 2")
  kivo_res_le(out 40 4)
  kivo_res_le(out ${width} 4)
  kivo_res_le(out ${h2} 4)
  kivo_res_le(out 1 2)
  kivo_res_le(out ${bits} 2)
  foreach(i RANGE 1 6) # compression, image size, resolutions, colours used/important
    kivo_res_le(out 0 4)
  endforeach()
  set(${bytes} ${out} PARENT_SCOPE)
endfunction()

# A resource statement of raw data: the bytes as little-endian words.
function(kivo_res_statement out id type bytes)
  list(LENGTH bytes n)
  math(EXPR odd "${n} % 2")
  if(odd)
    list(APPEND bytes 0)
    math(EXPR n "${n} + 1")
  endif()
  set(text "${id} ${type}\n{\n")
  math(EXPR last "${n} - 1")
  set(line "")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET bytes ${i} lo)
    list(GET bytes ${j} hi)
    math(EXPR word "${lo} + ${hi} * 256" OUTPUT_FORMAT HEXADECIMAL)
    if(NOT line STREQUAL "")
      string(APPEND line ", ")
    endif()
    string(APPEND line "${word}")
    math(EXPR col "(${i} / 2) % 12")
    if(col EQUAL 11 OR i EQUAL last OR j EQUAL last)
      if(j EQUAL last)
        string(APPEND text "  ${line}\n")
      else()
        string(APPEND text "  ${line},\n")
      endif()
      set(line "")
    endif()
  endforeach()
  string(APPEND text "}\n")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(kivoplay_resources out_rc)
  # RT_ICON 1: header, 16-entry palette, colour pixels (4 bits, bottom row
  # first), then the AND mask (1 = transparent, rows padded to 4 bytes).
  set(icon "")
  kivo_res_header(icon 16 16 4)
  foreach(i RANGE 0 15)
    list(LENGTH kivo_icon_palette np)
    if(i LESS np)
      list(GET kivo_icon_palette ${i} rgb)
    else()
      set(rgb 0)
    endif()
    kivo_res_le(icon ${rgb} 4)
  endforeach()
  set(rows ${kivo_icon_rows})
  list(REVERSE rows)
  set(mask "")
  foreach(row ${rows})
    set(and_bits 0)
    foreach(x RANGE 0 15 2)
      string(SUBSTRING "${row}" ${x} 1 c0)
      math(EXPR x1 "${x} + 1")
      string(SUBSTRING "${row}" ${x1} 1 c1)
      set(p0 0)
      set(p1 0)
      if(NOT c0 STREQUAL ".")
        set(p0 ${kivo_icon_index_${c0}})
      endif()
      if(NOT c1 STREQUAL ".")
        set(p1 ${kivo_icon_index_${c1}})
      endif()
      math(EXPR byte "${p0} * 16 + ${p1}")
      list(APPEND icon ${byte})
    endforeach()
    foreach(x RANGE 0 15)
      string(SUBSTRING "${row}" ${x} 1 c)
      if(c STREQUAL ".")
        math(EXPR and_bits "${and_bits} | (1 << (15 - ${x}))")
      endif()
    endforeach()
    math(EXPR hi "${and_bits} >> 8")
    math(EXPR lo "${and_bits} & 255")
    list(APPEND mask ${hi} ${lo} 0 0)
  endforeach()
  list(APPEND icon ${mask})
  list(LENGTH icon icon_size)

  # RT_GROUP_ICON 101: one 16x16 entry of 16 colours naming RT_ICON 1.
  set(icon_group "")
  kivo_res_le(icon_group 0 2)
  kivo_res_le(icon_group 1 2)
  kivo_res_le(icon_group 1 2)
  list(APPEND icon_group 16 16 16 0)
  kivo_res_le(icon_group 1 2)
  kivo_res_le(icon_group 4 2)
  kivo_res_le(icon_group ${icon_size} 4)
  kivo_res_le(icon_group 1 2)

  # Resource types by number: 3 icon, 14 icon group.
  kivo_res_statement(s1 1 3 "${icon}")
  kivo_res_statement(s2 101 14 "${icon_group}")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/kivoplay.rc")
  file(WRITE "${rc}.new" "// Generated by cmake/kivoplay-resources.cmake.\n${s1}${s2}")
  file(COPY_FILE "${rc}.new" "${rc}" ONLY_IF_DIFFERENT)
  set(${out_rc} "${rc}" PARENT_SCOPE)
endfunction()
