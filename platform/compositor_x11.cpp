// X11 backend: a compositing manager owns the selection _NET_WM_CM_S<screen> (the window
// manager specification's rule), asked through the application's own xcb connection.
#include "platform/compositor.h"

#include <QByteArray>
#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>

namespace varnok {

bool desktop_composites() {
  auto* app = qGuiApp;
  if (app == nullptr) return true;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* conn = x11 ? x11->connection() : nullptr;
  if (conn == nullptr) return true;
  // The default screen: the one the toolkit opened its windows on.
  int screen = 0;
  if (const char* display = std::getenv("DISPLAY")) {
    const QByteArray text(display);
    const int dot = text.lastIndexOf('.');
    const int colon = text.lastIndexOf(':');
    if (dot > colon) screen = text.mid(dot + 1).toInt();
  }
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      conn, xcb_intern_atom(conn, 1, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
  if (atom == nullptr) return false;
  const xcb_atom_t selection = atom->atom;
  std::free(atom);
  // only_if_exists: no atom means no client ever claimed the selection.
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, selection), nullptr);
  if (owner == nullptr) return false;
  const bool owned = owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
  return owned;
}

}  // namespace varnok
