#include "platform/linux/shell/x11_global_shortcut.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <glib.h>
// Xlib names its result type with a macro that hides the program's own.
#undef Status

#include <string>

#include "platform/linux/shell/shortcut_text.h"

namespace wendrel::gtk {

namespace {

// Lock and NumLock (Mod2 on common layouts) must not stop the combination from firing.
constexpr unsigned kIgnoredModifiers[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

int grab_error_code = 0;

int remember_grab_error(Display*, XErrorEvent* event) {
  if (grab_error_code == 0) {
    grab_error_code = event->error_code;
  }
  return 0;
}

struct Grab {
  Display* display = nullptr;
  KeyCode keycode = 0;
  unsigned modifiers = 0;
  bool pressed = false;
  std::function<void(shell::ShortcutState)> handler;

  bool matches(const XKeyEvent& key) const {
    constexpr unsigned kRelevant = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;
    return key.keycode == keycode && (key.state & kRelevant) == modifiers;
  }

  // Without detectable auto-repeat a held key arrives as release/press pairs with one time.
  bool is_repeat(const XKeyEvent& release) {
    if (XEventsQueued(display, QueuedAfterReading) == 0) {
      return false;
    }
    XEvent next;
    XPeekEvent(display, &next);
    return next.type == KeyPress && next.xkey.keycode == release.keycode &&
           next.xkey.time == release.time;
  }

  void drain() {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == KeyPress && matches(event.xkey) && !pressed) {
        pressed = true;
        handler(shell::ShortcutState::pressed);
      } else if (event.type == KeyRelease && event.xkey.keycode == keycode && pressed &&
                 !is_repeat(event.xkey)) {
        pressed = false;
        handler(shell::ShortcutState::released);
      }
    }
  }
};

gboolean on_x_events(GIOChannel*, GIOCondition, gpointer data) {
  static_cast<Grab*>(data)->drain();
  return TRUE;
}

}  // namespace

Status grab_global_shortcut(const shell::Accelerator& accelerator,
                            std::function<void(shell::ShortcutState)> handler) {
  std::string name = keysym_name(accelerator);
  KeySym keysym = XStringToKeysym(name.c_str());
  if (keysym == NoSymbol) {
    return fail("Unknown key \"" + accelerator.key + "\" in " + describe_accelerator(accelerator));
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    return fail("Cannot open the X display for " + describe_accelerator(accelerator));
  }
  auto grab = new Grab{display, XKeysymToKeycode(display, keysym), 0, false, std::move(handler)};
  if (grab->keycode == 0) {
    XCloseDisplay(display);
    delete grab;
    return fail("The keyboard has no key \"" + accelerator.key + "\"");
  }
  if (accelerator.control)
    grab->modifiers |= ControlMask;
  if (accelerator.alt)
    grab->modifiers |= Mod1Mask;
  if (accelerator.shift)
    grab->modifiers |= ShiftMask;
  if (accelerator.super)
    grab->modifiers |= Mod4Mask;

  Window root = DefaultRootWindow(display);
  XSync(display, False);
  grab_error_code = 0;
  XErrorHandler previous = XSetErrorHandler(remember_grab_error);
  for (unsigned ignored : kIgnoredModifiers) {
    XGrabKey(display, grab->keycode, grab->modifiers | ignored, root, False, GrabModeAsync,
             GrabModeAsync);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  if (grab_error_code != 0) {
    char reason[256] = {};
    XGetErrorText(display, grab_error_code, reason, sizeof reason);
    XCloseDisplay(display);
    delete grab;
    return fail(describe_accelerator(accelerator) + " is already taken by another program (" +
                reason + ")");
  }
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(display, True, &detectable);
  GIOChannel* channel = g_io_channel_unix_new(ConnectionNumber(display));
  g_io_add_watch(channel, G_IO_IN, on_x_events, grab);
  g_io_channel_unref(channel);
  grab->drain();
  return {};
}

}  // namespace wendrel::gtk
