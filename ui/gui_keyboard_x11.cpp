// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Held keys under X. Left to itself, X repeats a held key as a release and a press of the
// same moment, and the window thread can tell such a release from the real one only by
// waiting for the press that may follow it; on a busy machine the press came after the
// wait and a held key read as pressed twice. Asked for detectable auto-repeat, the server
// repeats a held key as presses alone and sends its one release when the key goes up.

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
// The XKB header names a structure member "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include "ui/gui_private.h"

namespace Gui::Private {

void Ask_For_Repeats_As_Presses() {
  const auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 == nullptr ? nullptr : x11->connection();
  if (connection == nullptr) return;  // another window system
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
  if (xkb == nullptr || xkb->present == 0) return;
  constexpr std::uint32_t Detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  const xcb_xkb_per_client_flags_cookie_t cookie =
      xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, Detectable, Detectable, 0, 0, 0);
  // Waiting for the answer makes sure the server has set the flag before any key comes.
  xcb_generic_error_t* error = nullptr;
  xcb_xkb_per_client_flags_reply_t* reply = xcb_xkb_per_client_flags_reply(connection, cookie, &error);
  std::free(reply);
  std::free(error);
}

}  // namespace Gui::Private
