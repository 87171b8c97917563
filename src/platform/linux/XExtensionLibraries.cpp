/*
 * Turns one table of function signatures into three things that must agree: the enumerators
 * numbering the entries, the symbol names handed to the LibraryLoader, and the forwarding
 * definitions at global scope. Two data symbols, XCB's descriptions of Composite and Damage, are
 * appended by hand after the functions, in the enum and in the name list alike. Forwarders and
 * accessors reach the libraries through one shared loader, so they work on the same entries
 * whichever is used first.
 */
#include "platform/linux/XExtensionLibraries.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include "platform/CaptureError.h"

// Every function of the X extension libraries this folder calls: return
// type, name, parameters and the arguments passed on. A call of one missing
// here fails to link: add its line.
#define KIVO_XEXT_FUNCTIONS(F)                                                                                        \
    F(void, XcursorImageDestroy, (XcursorImage * a), (a))                                                             \
    F(XcursorImage*, XcursorLibraryLoadImage, (const char* a, const char* b, int c), (a, b, c))                       \
    F(XFixesCursorImage*, XFixesGetCursorImage, (Display * a), (a))                                                   \
    F(Bool, XFixesQueryExtension, (Display * a, int* b, int* c), (a, b, c))                                           \
    F(void, XFixesSelectCursorInput, (Display * a, Window b, unsigned long c), (a, b, c))                             \
    F(Status, XIQueryVersion, (Display * a, int* b, int* c), (a, b, c))                                               \
    F(int, XISelectEvents, (Display * a, Window b, XIEventMask * c, int d), (a, b, c, d))                             \
    F(xcb_void_cookie_t, xcb_composite_name_window_pixmap_checked,                                                    \
      (xcb_connection_t * a, xcb_window_t b, xcb_pixmap_t c), (a, b, c))                                              \
    F(xcb_composite_query_version_cookie_t, xcb_composite_query_version,                                              \
      (xcb_connection_t * a, uint32_t b, uint32_t c), (a, b, c))                                                      \
    F(xcb_composite_query_version_reply_t*, xcb_composite_query_version_reply,                                        \
      (xcb_connection_t * a, xcb_composite_query_version_cookie_t b, xcb_generic_error_t * *c), (a, b, c))            \
    F(xcb_void_cookie_t, xcb_composite_redirect_subwindows, (xcb_connection_t * a, xcb_window_t b, uint8_t c),        \
      (a, b, c))                                                                                                      \
    F(xcb_void_cookie_t, xcb_composite_redirect_window, (xcb_connection_t * a, xcb_window_t b, uint8_t c), (a, b, c)) \
    F(xcb_void_cookie_t, xcb_damage_create,                                                                           \
      (xcb_connection_t * a, xcb_damage_damage_t b, xcb_drawable_t c, uint8_t d), (a, b, c, d))                       \
    F(xcb_void_cookie_t, xcb_damage_destroy, (xcb_connection_t * a, xcb_damage_damage_t b), (a, b))                   \
    F(xcb_damage_query_version_cookie_t, xcb_damage_query_version, (xcb_connection_t * a, uint32_t b, uint32_t c),    \
      (a, b, c))                                                                                                      \
    F(xcb_damage_query_version_reply_t*, xcb_damage_query_version_reply,                                              \
      (xcb_connection_t * a, xcb_damage_query_version_cookie_t b, xcb_generic_error_t * *c), (a, b, c))               \
    F(xcb_void_cookie_t, xcb_damage_subtract,                                                                         \
      (xcb_connection_t * a, xcb_damage_damage_t b, xcb_xfixes_region_t c, xcb_xfixes_region_t d), (a, b, c, d))

namespace {
// The two extensions' data follow the functions in the table.
enum XExtensionIndex { KIVO_XEXT_FUNCTIONS(KIVO_LIBRARY_INDEX) compositeIndex, damageIndex };
}  // namespace

namespace kivo {

// The first caller builds the function-local static, and C++ makes threads arriving meanwhile wait
// for it, so the process has one loader. The name list has to keep the enum's order: the functions
// as the table has them, then xcb_composite_id, then xcb_damage_id. A name inserted elsewhere
// shifts the entries behind it, and the accessors below would return another symbol's address.
LibraryLoader& XExtensionLibraries::loader() {
    // Never destroyed: the capture and input threads may still call in while
    // the process exits.
    static LibraryLoader* const libraries = new LibraryLoader(
        "screen capture libraries", "kivo.xextlibs",
        {"libXfixes.so.3", "libXcursor.so.1", "libXi.so.6", "libxcb-composite.so.0", "libxcb-damage.so.0"},
        {KIVO_XEXT_FUNCTIONS(KIVO_LIBRARY_NAME) "xcb_composite_id", "xcb_damage_id"}, CaptureError::raise);
    return *libraries;
}

// The table has 17 functions, numbered from 0, so with one enumerator each compositeIndex is 17.
// The entry is the address of a variable inside libxcb-composite, hence the cast and no call. The
// library owns it: callers must not free it.
xcb_extension_t* XExtensionLibraries::composite() {
    return static_cast<xcb_extension_t*>(loader().entries()[compositeIndex]);
}

// The last entry, right behind composite's. Pass on the pointer itself, not a copy of the
// structure: XCB keeps the number it knows the extension by in there.
xcb_extension_t* XExtensionLibraries::damage() {
    return static_cast<xcb_extension_t*>(loader().entries()[damageIndex]);
}

}  // namespace kivo

#define KIVO_LIBRARY_LOADER kivo::XExtensionLibraries::loader()
// Expanded outside namespace kivo, since the X headers declare these functions globally and each
// row's signature has to match its declaration there.
KIVO_LIBRARY_FORWARDERS(KIVO_XEXT_FUNCTIONS)
#undef KIVO_LIBRARY_LOADER
