#pragma once

#include "platform/LibraryLoader.h"

// XCB's, declared here so that the application can start the load without
// the X headers.
struct xcb_extension_t;

namespace kivo::XExtensionLibraries {

// The X extension libraries only recording needs (libXcursor, libXfixes,
// libXi, libxcb-composite, libxcb-damage), opened when first needed: their
// functions this folder calls forward through the table. A missing library
// is a CaptureError saying so, for that call and every later one.
LibraryLoader& loader();

// The extensions' descriptions for xcb_get_extension_data: data of the
// libraries, so looked up through the loader as their functions are.
xcb_extension_t* composite();
xcb_extension_t* damage();

}  // namespace kivo::XExtensionLibraries
