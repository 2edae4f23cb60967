/*
 * Asks the desktop portal on the session bus for one global shortcut and turns the portal's
 * signals into press and release calls. A PortalShortcut moves through a small set of steps. start
 * subscribes to the Response, Activated and Deactivated signals, then calls CreateSession with the
 * shortcut offered. That request's Response either already lists the shortcut, or leads to a
 * BindShortcuts request whose Response ends in bound or failed. Each Response is matched by the
 * request path predicted from a fresh token. The path the call returns replaces it only if no
 * Response has matched yet. Any failure sets the failed step and reports through on_unavailable.
 */
#include "platform/linux/shell/portal_global_shortcut.h"

#include <gio/gio.h>

#include "platform/linux/shell/shortcut_text.h"

namespace wendrel::gtk {

namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
// The id the one shortcut is offered under; bound lists and Activated signals are matched against
// it.
constexpr char kShortcutId[] = "toggle";
constexpr char kSessionToken[] = "wendrel_shortcut";

// Takes ownership of a non-null GError: it strips the remote-error prefix, copies the message and
// frees the error, so the caller must not touch it afterwards.
std::string error_text(GError* error) {
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message;
  g_error_free(error);
  return text;
}

class PortalShortcut {
 public:
  // Precomputes the name used in failure reasons and the trigger in portal syntax; a key "S" with
  // Control and Alt gives "Control+Alt+S" and "CTRL+ALT+s".
  PortalShortcut(const shell::Accelerator& accelerator, std::string_view description,
                 std::function<void(shell::ShortcutState)> handler,
                 std::function<void(const std::string&)> on_unavailable)
      : name_(describe_accelerator(accelerator)),
        trigger_(portal_trigger(accelerator)),
        description_(description),
        handler_(std::move(handler)),
        on_unavailable_(std::move(on_unavailable)) {}

  void start() {
    GError* error = nullptr;
    // On failure this sets error, which error_text then consumes.
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection_) {
      fail_with("no session bus for the desktop portal: " + error_text(error));
      return;
    }
    // Subscribes with no path so that every request's Response arrives; on_response keeps only the
    // one at request_path_. Subscribing before any call means a Response that comes ahead of the
    // call's answer is not lost.
    g_dbus_connection_signal_subscribe(connection_, kPortalName, kRequestInterface, "Response",
                                       nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response,
                                       this, nullptr);
    // Both signals come from the portal object; on_shortcut_signal then filters them by session,
    // id and step.
    for (const char* signal : {"Activated", "Deactivated"}) {
      g_dbus_connection_signal_subscribe(connection_, kPortalName, kShortcutsInterface, signal,
                                         kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                         on_shortcut_signal, this, nullptr);
    }
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // next_token also sets request_path_, so the expected Response path is known before the
    // request is sent.
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(next_token()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(kSessionToken));
    // Some backends (KDE Plasma 5.27) bind only what the session is created with; their
    // BindShortcuts opens the desktop's shortcut settings instead.
    g_variant_builder_add(&options, "{sv}", "shortcuts", shortcut_list());
    // Set before the call so that on_response hands this request's Response to session_created.
    step_ = Step::create_session;
    call("CreateSession", g_variant_new("(a{sv})", &options));
  }

 private:
  enum class Step { create_session, bind_shortcuts, bound, failed };

  // The path of the request that a call with this token creates; its Response may come before
  // the call's own answer.
  const char* next_token() {
    // Each request gets a fresh token ("wendrel1", then "wendrel2"), so the Response of an earlier
    // request never matches a later path.
    token_ = "wendrel" + std::to_string(++tokens_);
    // Drops the leading ':' of the unique name and replaces dots, so ":1.42" becomes "1_42" and
    // the path ends in "/request/1_42/wendrel1".
    std::string sender = g_dbus_connection_get_unique_name(connection_) + 1;
    for (char& c : sender) {
      if (c == '.') {
        c = '_';
      }
    }
    request_path_ = std::string(kPortalPath) + "/request/" + sender + "/" + token_;
    return token_.c_str();
  }

  // Asynchronous, with the default timeout; the parameters variant is floating and the call
  // consumes it. The reply must be a single object path.
  void call(const char* method, GVariant* parameters) {
    g_dbus_connection_call(connection_, kPortalName, kPortalPath, kShortcutsInterface, method,
                           parameters, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           on_call_answered, this);
  }

  // A failed call ends the whole attempt; a successful one only supplies the request path the
  // portal actually used.
  static void on_call_answered(GObject* connection, GAsyncResult* result, gpointer self) {
    auto* shortcut = static_cast<PortalShortcut*>(self);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
    if (!reply) {
      shortcut->fail_with("the desktop portal cannot bind " + shortcut->name_ + ": " +
                          error_text(error));
      return;
    }
    // Portals older than the request-path convention answer with a path of their own.
    const char* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    // Once a Response has matched the predicted path, the reply's path is ignored, so a late
    // answer cannot redirect matching.
    if (!shortcut->responded_) {
      shortcut->request_path_ = path;
    }
    g_variant_unref(reply);
  }

  static void on_response(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                          const gchar*, GVariant* parameters, gpointer self) {
    auto* shortcut = static_cast<PortalShortcut*>(self);
    // Responses to other requests on the same connection are ignored.
    if (shortcut->request_path_ != path) {
      return;
    }
    shortcut->responded_ = true;
    guint32 response = 0;
    GVariant* results = nullptr;
    // Response code 0 means success; results is the portal's answer dictionary, unreffed below.
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    // In the bound or failed step a matching Response changes nothing.
    if (shortcut->step_ == Step::create_session) {
      shortcut->session_created(response, results);
    } else if (shortcut->step_ == Step::bind_shortcuts) {
      shortcut->shortcuts_bound(response, results);
    }
    g_variant_unref(results);
  }

  // Code 1 is reported as the user declining; any other code is reported by number, e.g. "response
  // 2".
  static std::string refusal(guint32 response) {
    return response == 1 ? "the user declined it" : "response " + std::to_string(response);
  }

  // Accepts the session only on code 0 with a string or object-path handle; otherwise it fails
  // with the refusal reason.
  void session_created(guint32 response, GVariant* results) {
    // The handle is a string in the portal's answer, an object path in some implementations.
    GVariant* handle = g_variant_lookup_value(results, "session_handle", nullptr);
    if (response != 0 || !handle ||
        !(g_variant_is_of_type(handle, G_VARIANT_TYPE_STRING) ||
          g_variant_is_of_type(handle, G_VARIANT_TYPE_OBJECT_PATH))) {
      if (handle) {
        g_variant_unref(handle);
      }
      fail_with("the desktop portal opened no shortcut session (" + refusal(response) + ")");
      return;
    }
    // g_variant_get_string reads both string and object-path variants, so either handle type lands
    // here.
    session_ = g_variant_get_string(handle, nullptr);
    g_variant_unref(handle);
    // The handle is later sent as an object path to BindShortcuts and compared with the session in
    // Activated, so it must be one.
    if (!g_variant_is_object_path(session_.c_str())) {
      fail_with("the desktop portal gave an invalid session handle");
      return;
    }
    // When CreateSession's answer already lists the shortcut, no BindShortcuts request is made.
    if (lists_shortcut(results)) {
      step_ = Step::bound;
      return;
    }
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(next_token()));
    step_ = Step::bind_shortcuts;
    // Cleared so that this new call's answer may again replace the predicted request path.
    responded_ = false;
    // Arguments: the session path, the same shortcut list, an empty parent-window string and
    // options carrying the new handle token.
    call("BindShortcuts",
         g_variant_new("(o@a(sa{sv})sa{sv})", session_.c_str(), shortcut_list(), "", &options));
  }

  // Binding succeeds only with code 0 and the shortcut's id in the returned list.
  void shortcuts_bound(guint32 response, GVariant* results) {
    if (response != 0) {
      fail_with("the desktop did not bind " + name_ + " (" + refusal(response) + ")");
      return;
    }
    if (!lists_shortcut(results)) {
      fail_with("the desktop did not bind " + name_);
      return;
    }
    step_ = Step::bound;
  }

  // The one shortcut, as both CreateSession's options and BindShortcuts take it (floating).
  GVariant* shortcut_list() const {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description",
                          g_variant_new_string(description_.c_str()));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                          g_variant_new_string(trigger_.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", kShortcutId, &properties);
    // The result is floating, so the g_variant_new or builder that receives it takes ownership.
    return g_variant_builder_end(&shortcuts);
  }

  // Whether a portal's answer lists the shortcut among those bound.
  static bool lists_shortcut(GVariant* results) {
    // Returns null both when the key is missing and when its value has another type; both count as
    // not listed.
    GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (!shortcuts) {
      return false;
    }
    bool listed = false;
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const char* id = nullptr;
    // Reads every entry to the end; once listed is true, the short-circuit skips further
    // comparisons.
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, nullptr)) {
      listed = listed || g_str_equal(id, kShortcutId);
    }
    g_variant_unref(shortcuts);
    return listed;
  }

  static void on_shortcut_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* signal, GVariant* parameters, gpointer self) {
    auto* shortcut = static_cast<PortalShortcut*>(self);
    // The type is checked before g_variant_get, whose format string requires exactly this shape.
    if (shortcut->step_ != Step::bound ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) {
      return;
    }
    const char* session = nullptr;
    const char* id = nullptr;
    g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    // Signals for other sessions or other shortcut ids are ignored.
    if (shortcut->session_ != session || !g_str_equal(id, kShortcutId)) {
      return;
    }
    bool press = g_str_equal(signal, "Activated");
    // Repeated signals of the same kind are dropped, so two Activated in a row give one pressed
    // call.
    if (press == shortcut->pressed_) {
      return;
    }
    shortcut->pressed_ = press;
    shortcut->handler_(press ? shell::ShortcutState::pressed : shell::ShortcutState::released);
  }

  void fail_with(const std::string& reason) {
    // The failed step stops both Response handling and shortcut signals from acting any further.
    step_ = Step::failed;
    on_unavailable_(reason);
  }

  std::string name_;
  std::string trigger_;
  std::string description_;
  std::function<void(shell::ShortcutState)> handler_;
  std::function<void(const std::string&)> on_unavailable_;
  GDBusConnection* connection_ = nullptr;
  Step step_ = Step::create_session;
  // Counter behind the tokens; it only ever grows.
  unsigned tokens_ = 0;
  std::string token_;
  // The request path expected for the current request's Response: predicted from the token, or
  // taken from the call's reply.
  std::string request_path_;
  // Whether the current request's Response has already matched; it gates the path update in
  // on_call_answered.
  bool responded_ = false;
  // Session object path from CreateSession; Activated and Deactivated must name it.
  std::string session_;
  // Last state reported to the handler; it starts released.
  bool pressed_ = false;
};

}  // namespace

void bind_portal_shortcut(const shell::Accelerator& accelerator, std::string_view description,
                          std::function<void(shell::ShortcutState)> handler,
                          std::function<void(const std::string& reason)> on_unavailable) {
  // Heap-allocated and never deleted, because the signal subscriptions and pending calls hold this
  // raw pointer.
  auto* shortcut =
      new PortalShortcut(accelerator, description, std::move(handler), std::move(on_unavailable));
  shortcut->start();
}

}  // namespace wendrel::gtk
