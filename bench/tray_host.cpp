// A stand-in system tray for the start-up harness: owns the _NET_SYSTEM_TRAY_S0 selection and
// announces it, so that a program under a bare X server finds a tray and can hide into it. Dock
// requests are accepted and ignored (no icon is shown). Runs until it is terminated.
//
//   tray_host
#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t atom(xcb_connection_t* conn, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

}  // namespace

int main() {
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(conn)) {
    std::fprintf(stderr, "tray_host: no X display\n");
    return 2;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  const xcb_window_t owner = xcb_generate_id(conn);
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, owner, screen->root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t selection = atom(conn, "_NET_SYSTEM_TRAY_S0");
  const xcb_atom_t manager = atom(conn, "MANAGER");
  xcb_set_selection_owner(conn, owner, selection, XCB_CURRENT_TIME);

  // The announcement tray clients wait for.
  xcb_client_message_event_t msg;
  std::memset(&msg, 0, sizeof msg);
  msg.response_type = XCB_CLIENT_MESSAGE;
  msg.format = 32;
  msg.window = screen->root;
  msg.type = manager;
  msg.data.data32[0] = XCB_CURRENT_TIME;
  msg.data.data32[1] = selection;
  msg.data.data32[2] = owner;
  xcb_send_event(conn, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&msg));
  xcb_flush(conn);
  std::printf("tray_host ready\n");
  std::fflush(stdout);

  while (xcb_generic_event_t* ev = xcb_wait_for_event(conn)) std::free(ev);
  xcb_disconnect(conn);
  return 0;
}
