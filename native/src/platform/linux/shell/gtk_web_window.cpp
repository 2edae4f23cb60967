#include "platform/linux/shell/gtk_web_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/shell/software_renderer.h"

namespace wendrel::gtk {

namespace {

using shell::PageSettings;
using shell::WindowEvent;
using shell::WindowGeometry;
using shell::WindowSettings;

// The bridge's message handler lives in a script world of its own, which no script of any page
// reaches: only the relay below, which runs there in the top frame alone, can post to it. A page
// posts through the stand-in that the top frame's own world gets instead; the stand-in hands the
// text to the window as a message event, and the relay passes it on with the facts that the web
// engine gives of the event and that no script can forge: the origin of the document that
// posted it, and whether that document is the top frame's. A sub-frame has no stand-in, and
// what it posts to the top frame's window is passed on as a sub-frame's.
constexpr const char* kBridgeWorld = "wendrel-bridge";

std::string page_world_script(const std::string& handler) {
  return "(() => {"
         "const post = window.postMessage.bind(window);"
         "const target = location.origin;"
         "const handler = Object.freeze({postMessage(text) {"
         "if (typeof text === 'string') post({__wendrelCall: text}, target);"
         "}});"
         "Object.defineProperty(window, 'webkit', {value: Object.freeze({messageHandlers: "
         "Object.freeze({'" +
         handler +
         "': handler})})});"
         "})();";
}

std::string bridge_world_script(const std::string& handler) {
  return "(() => {"
         "const handler = window.webkit.messageHandlers['" +
         handler +
         "'];"
         "window.addEventListener('message', (event) => {"
         "const data = event.data;"
         "if (data === null || typeof data !== 'object' || typeof data.__wendrelCall !== 'string')"
         " return;"
         "handler.postMessage({text: data.__wendrelCall, origin: event.origin,"
         " fromTopFrame: event.source === window});"
         "});"
         "})();";
}

// scheme "://" host of a URI, or "" when it has none.
std::string origin_of(const char* uri) {
  if (!uri) {
    return {};
  }
  std::string_view text = uri;
  std::size_t separator = text.find("://");
  if (separator == std::string_view::npos) {
    return {};
  }
  std::size_t host_end = text.find_first_of("/?#", separator + 3);
  return std::string(text.substr(0, host_end));
}

// The page's live dots and meters change a few pixels at a time. By default the compositor
// draws the whole view again for every frame, which costs one to four cores on a machine that
// composites with software OpenGL; with the engine's damage tracking it draws only the changed
// regions, each kept apart rather than merged into one box that spans the window.
void draw_only_what_changed(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    std::string_view id = webkit_feature_get_identifier(feature);
    if (id == "UseDamagingInformationForCompositing") {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
    } else if (id == "UnifyDamagedRegions") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

// Where OpenGL draws on the processor, compositing the page's layers with it costs a large share
// of a core while anything moves, and half the window's memory; without compositing the engine
// paints only the changed rectangles into plain buffers. The page learns of it before its first
// paint: it then draws no blurred backdrops, which a page painted this way would draw again with
// everything under them for each frame of motion in front of them, and steps its endless
// animations.
constexpr const char* kSoftwareRendererScript =
    "document.documentElement.dataset.renderer = 'software';";

}  // namespace

// Skia paints the page's layers with OpenGL unless told otherwise. Where OpenGL is a software
// renderer (no GPU, a virtual machine, a remote desktop) every painted tile is then a texture
// held in that renderer's own memory, well over 100 MiB for this one window; Skia's raster
// painting gives the same picture (antialiased edges aside) in plain buffers at a fraction of
// that. Where OpenGL is a GPU's, only the painting changes: the layers are still composited
// with OpenGL. A value the user has set is kept.
void prepare_web_engine() {
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

namespace {

class GtkWebWindow final : public shell::WebWindow {
 public:
  GtkWebWindow(const WindowSettings& window, PageSettings page, MainThreadPoster post)
      : label_(window.label),
        page_(std::move(page)),
        post_(std::move(post)),
        origin_(page_.scheme + "://" + page_.host) {}

  ~GtkWebWindow() override { *alive_ = false; }

  Status build(const WindowSettings& settings);

  const std::string& label() const override { return label_; }
  void show() override {
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
  }
  void hide() override { gtk_widget_hide(window_); }
  void unminimize() override { gtk_window_deiconify(GTK_WINDOW(window_)); }
  void minimize() override { gtk_window_iconify(GTK_WINDOW(window_)); }
  void set_focus() override {
    gtk_window_present_with_time(GTK_WINDOW(window_), gtk_get_current_event_time());
  }

  WindowGeometry geometry() const override {
    WindowGeometry geometry = normal_;
    geometry.visible = gtk_widget_get_visible(window_);
    geometry.decorated = gtk_window_get_decorated(GTK_WINDOW(window_));
    geometry.maximized = maximized_;
    geometry.fullscreen = fullscreen_;
    return geometry;
  }

  void restore_geometry(const WindowGeometry& geometry) override {
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_position(window, GTK_WIN_POS_NONE);
    gtk_window_move(window, geometry.x, geometry.y);
    gtk_window_resize(window, geometry.width, geometry.height);
    normal_ = geometry;
    gtk_window_set_decorated(window, geometry.decorated);
    if (geometry.maximized) {
      gtk_window_maximize(window);
    }
    if (geometry.fullscreen) {
      gtk_window_fullscreen(window);
    }
  }

  void set_event_handler(std::function<bool(WindowEvent)> handler) override {
    event_handler_ = std::move(handler);
  }

  void run_script(std::string script) override {
    if (g_main_context_is_owner(g_main_context_default())) {
      evaluate(script);
      return;
    }
    post_([alive = alive_, this, script = std::move(script)] {
      if (*alive) {
        evaluate(script);
      }
    });
  }

 private:
  void evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    return window->event_handler_ && window->event_handler_(WindowEvent::close_requested);
  }

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    // The size to keep is the one the window has when neither maximized nor fullscreen; the
    // state is read from the window itself, as its change may be announced after the resize.
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    constexpr int kNotNormal = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;
    bool normal = gdk_window && !(gdk_window_get_state(gdk_window) & kNotNormal);
    if (normal && gtk_widget_get_visible(widget)) {
      gtk_window_get_position(GTK_WINDOW(widget), &window->normal_.x, &window->normal_.y);
      gtk_window_get_size(GTK_WINDOW(widget), &window->normal_.width, &window->normal_.height);
    }
    return FALSE;
  }

  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    // A hidden window keeps the state it had when it was last shown.
    if (event->new_window_state & GDK_WINDOW_STATE_WITHDRAWN) {
      return FALSE;
    }
    window->maximized_ = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    window->fullscreen_ = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    return FALSE;
  }

  // A string property of a relayed message, or nullopt.
  static std::optional<std::string> string_property(JSCValue* object, const char* name) {
    JSCValue* property = jsc_value_object_get_property(object, name);
    std::optional<std::string> text;
    if (jsc_value_is_string(property)) {
      gchar* value = jsc_value_to_string(property);
      text = value;
      g_free(value);
    }
    g_object_unref(property);
    return text;
  }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_object(value)) {
      return;
    }
    auto text = string_property(value, "text");
    auto origin = string_property(value, "origin");
    JSCValue* top = jsc_value_object_get_property(value, "fromTopFrame");
    bool from_top_frame = jsc_value_is_boolean(top) && jsc_value_to_boolean(top);
    g_object_unref(top);
    if (!text || !origin || !window->page_.on_message) {
      return;
    }
    window->page_.on_message({std::move(*text), std::move(*origin), from_top_frame});
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    if (event == WEBKIT_LOAD_COMMITTED && window->page_.on_loading) {
      window->page_.on_loading();
    }
  }

  // Without its web process the window shows nothing and the page can no longer answer the
  // tray or the shortcut: the program is told, then the start page is loaded again.
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    std::string line = std::string("The page's web process ended (") +
                       (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory"
                        : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "ended by the program"
                                                                           : "crashed") +
                       "); loading the page again\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    if (window->page_.on_page_lost) {
      window->page_.on_page_lost();
    }
    webkit_web_view_load_uri(view, window->start_uri().c_str());
  }

  std::string start_uri() const { return origin_ + page_.start_path; }

  bool allowed_uri(const char* uri) const {
    if (!uri) {
      return false;
    }
    std::string_view text = uri;
    if (text == "about:blank" || text == "about:srcdoc") {
      return true;
    }
    return origin_of(uri) == origin_ && text.size() > origin_.size() && text[origin_.size()] == '/';
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (!window->allowed_uri(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<shell::PageFile> file;
    if (origin_of(uri) == window->origin_) {
      file = window->page_.serve(webkit_uri_scheme_request_get_path(request));
    }
    if (!file) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", uri);
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* bytes = new std::vector<std::uint8_t>(std::move(file->bytes));
    GBytes* data = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(),
        [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(data)),
                                     file->mime_type.c_str());
    g_object_unref(stream);
    g_bytes_unref(data);
  }

  std::string label_;
  PageSettings page_;
  MainThreadPoster post_;
  std::string origin_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::function<bool(WindowEvent)> event_handler_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WindowGeometry normal_;
  bool maximized_ = false;
  bool fullscreen_ = false;
};

Status GtkWebWindow::build(const WindowSettings& settings) {
  std::string data = (page_.storage_folder / "data").string();
  std::string cache = (page_.storage_folder / "cache").string();
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  // One local page, loaded once: nothing is worth keeping in memory for another visit.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, page_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_.scheme.c_str());
  webkit_web_context_register_uri_scheme(context, page_.scheme.c_str(), on_scheme_request, this,
                                         nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string signal = "script-message-received::" + page_.handler_name;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
  if (!webkit_user_content_manager_register_script_message_handler_in_world(
          content, page_.handler_name.c_str(), kBridgeWorld)) {
    return fail("The web view refused the bridge's message handler");
  }
  std::string allowed = origin_ + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  auto add_top_frame_script = [&](const std::string& source, WebKitUserScriptInjectionTime time,
                                  const char* world) {
    WebKitUserScript* added =
        world
            ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               time, world, allow_list, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, time,
                                     allow_list, nullptr);
    webkit_user_content_manager_add_script(content, added);
    webkit_user_script_unref(added);
  };
  add_top_frame_script(bridge_world_script(page_.handler_name),
                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld);
  add_top_frame_script(page_world_script(page_.handler_name),
                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr);
  add_top_frame_script(page_.document_start_script, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                       nullptr);
  bool software = display_renders_in_software();
  if (software) {
    add_top_frame_script(kSoftwareRendererScript, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                         nullptr);
  }
  if (!page_.document_end_script.empty()) {
    add_top_frame_script(page_.document_end_script, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                         nullptr);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content, nullptr));
  g_object_unref(context);
  g_object_unref(content);
  WebKitSettings* view_settings = webkit_web_view_get_settings(view_);
  draw_only_what_changed(view_settings);
  if (software) {
    webkit_settings_set_hardware_acceleration_policy(view_settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_settings_set_enable_developer_extras(view_settings, page_.developer_tools);
  webkit_settings_set_enable_write_console_messages_to_stdout(view_settings, page_.developer_tools);
  GdkRGBA background{settings.background.red / 255.0, settings.background.green / 255.0,
                     settings.background.blue / 255.0, settings.background.alpha / 255.0};
  webkit_web_view_set_background_color(view_, &background);
  if (!page_.developer_tools) {
    g_signal_connect(view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) { return TRUE; }),
                     nullptr);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  if (settings.dark_theme) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, settings.width, settings.height);
  GdkGeometry hints{};
  hints.min_width = settings.min_width;
  hints.min_height = settings.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (settings.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  normal_.width = settings.width;
  normal_.height = settings.height;
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  webkit_web_view_load_uri(view_, start_uri().c_str());
  gtk_widget_show(GTK_WIDGET(view_));
  return {};
}

}  // namespace

Result<std::unique_ptr<shell::WebWindow>> create_web_window(const WindowSettings& window,
                                                            PageSettings page,
                                                            MainThreadPoster post) {
  auto web_window = std::make_unique<GtkWebWindow>(window, std::move(page), std::move(post));
  if (auto built = web_window->build(window); !built) {
    return fail(built.error());
  }
  return std::unique_ptr<shell::WebWindow>(std::move(web_window));
}

}  // namespace wendrel::gtk
