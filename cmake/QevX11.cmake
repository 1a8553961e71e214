# The X11 client libraries the tree links, as the imported targets CMake's FindX11 defines
# (X11::X11, X11::Xext, ...: each with the libraries it needs), found once for every folder.
# FindX11 itself also test-compiles and links half a dozen programs on every fresh configuration
# for the link flags of old systems (extra network and IPC libraries), which these targets never
# use: on two cores that was several seconds of each fresh configuration.
find_path(QEV_X11_INCLUDE_DIR X11/Xlib.h REQUIRED)
# Each library with the libraries its users need beside it (as in FindX11).
set(qev_x11_needs_X11 "")
set(qev_x11_needs_xcb "")
set(qev_x11_needs_Xext X11::X11)
set(qev_x11_needs_Xfixes X11::X11)
set(qev_x11_needs_Xrender X11::X11)
set(qev_x11_needs_Xcomposite X11::X11)
set(qev_x11_needs_Xdamage X11::Xfixes X11::X11)
set(qev_x11_needs_Xi X11::Xext X11::X11)
set(qev_x11_needs_Xtst X11::Xi X11::Xext X11::X11)
set(qev_x11_needs_Xrandr X11::Xrender X11::Xext X11::X11)
foreach(lib X11 xcb Xext Xfixes Xrender Xcomposite Xdamage Xi Xtst Xrandr)
  find_library(QEV_X11_${lib}_LIBRARY ${lib} REQUIRED)
  add_library(X11::${lib} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(X11::${lib} PROPERTIES
    IMPORTED_LOCATION "${QEV_X11_${lib}_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${QEV_X11_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${qev_x11_needs_${lib}}")
endforeach()
# Xlib's own XCB connection (XGetXCBConnection): requests whose replies are taken later.
find_library(QEV_X11_X11_xcb_LIBRARY X11-xcb REQUIRED)
add_library(X11::X11_xcb UNKNOWN IMPORTED GLOBAL)
set_target_properties(X11::X11_xcb PROPERTIES
  IMPORTED_LOCATION "${QEV_X11_X11_xcb_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${QEV_X11_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "X11::xcb;X11::X11")
