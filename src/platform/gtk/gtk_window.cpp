/*
 * Builds and drives one top-level GTK window holding a WebKitWebView. create assembles the widget
 * and view, attaches the helpers (navigation guard, page bridge, window events, view controls) and
 * starts loading the first app-local page; GTK signals then reach static callbacks that get the
 * window object as user data. Teardown takes one of two paths: on_destroy when GTK destroys the
 * widget, which drops the helpers, clears the pointers and runs the shell's callback, or the
 * destructor, which destroys the widget only if it still exists. Both release the helpers in the
 * same order, controls first and navigation guard last.
 */
#include "platform/gtk/gtk_window.h"

#include "platform/gtk/app_scheme.h"
#include "platform/gtk/context_menu.h"
#include "platform/gtk/dark_frame.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/print_dialog.h"
#include "shell/activation.h"

namespace quorvel::gtk {
namespace {

GdkRGBA to_gdk(Rgba colour) {
    // Each 0–255 channel scales to 0.0–1.0; red 128, for example, becomes 128 / 255 ≈ 0.502.
    return {colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
}

// The X window's own background: what the server shows from the moment the window maps,
// before GTK has drawn anything (black otherwise).
void paint_native_background(GtkWidget* widget, gpointer colour) noexcept {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gtk_widget_get_window(widget), static_cast<const GdkRGBA*>(colour));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void set_background(GtkWidget* window, Rgba colour) {
    // A heap copy, because the realize handler runs later; the closure's destroy notify frees it
    // with the handler.
    auto* native = g_new(GdkRGBA, 1);
    *native = to_gdk(colour);
    // Connected after the default handler, since the GdkWindow exists only once realize has run.
    g_signal_connect_data(window, "realize", G_CALLBACK(paint_native_background), native,
                          [](gpointer data, GClosure*) { g_free(data); }, G_CONNECT_AFTER);
    // The longest result, with all three channels at 255 and alpha 1.000, is well under 96 bytes.
    char css[96];
    g_snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.3f); }", colour.red, colour.green,
               colour.blue, colour.alpha / 255.0);
    const GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    // A parse error is ignored, leaving the theme's background.
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    // Application priority places this rule above the theme's; the style context keeps its own
    // reference, so the local one can go.
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// A missing or unreadable icon is not an error: the window keeps the default one.
void set_icon(GtkWidget* window, std::span<const std::uint8_t> png) {
    if (png.empty()) return;
    const GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return;
    const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
    // The loader is closed even when writing failed; the icon is set only when both steps
    // succeeded and a pixbuf came out.
    if (gdk_pixbuf_loader_close(loader.get(), nullptr) && written) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    }
}

WebKitWebView* make_web_view(WebKitWebContext* context, Rgba background, bool developer_tools) {
    // Settings and content manager are handed to the view as it is built; the local references end
    // with this function.
    const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), developer_tools);
    const GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings.get(),
                                              "user-content-manager", content.get(), nullptr));
    const GdkRGBA colour = to_gdk(background);
    // The view is painted the window's colour, so it shows that colour until the first page draws.
    webkit_web_view_set_background_color(view, &colour);
    return view;
}

}  // namespace

Result<std::unique_ptr<GtkWebWindow>> GtkWebWindow::create(const WindowOptions& options, const Environment& environment,
                                                            std::function<void()> on_destroyed) {
    // The constructor is private: create is the only way to make a window, and the object exists
    // before any signal is connected to it.
    std::unique_ptr<GtkWebWindow> self(new GtkWebWindow(options.label, std::move(on_destroyed)));
    self->m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The early return deletes the half-built object.
    if (self->m_window == nullptr) return fail(ErrorKind::platform, "cannot create a window");
    GtkWindow* window = GTK_WINDOW(self->m_window);
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_default_size(window, static_cast<gint>(options.inner_size.width), static_cast<gint>(options.inner_size.height));
    GdkGeometry limits{};
    limits.min_width = static_cast<gint>(options.min_inner_size.width);
    limits.min_height = static_cast<gint>(options.min_inner_size.height);
    // Only a minimum size is hinted; the window has no maximum.
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    set_background(self->m_window, options.background);
    ask_for_dark_frame(self->m_window);
    set_icon(self->m_window, options.icon_png);

    self->m_view = make_web_view(environment.context, options.background, environment.developer_tools);
    self->m_navigation = std::make_unique<NavigationGuard>(self->m_view, options.navigation, environment.rules_store_dir);
    self->m_bridge = std::make_unique<PageBridgeHost>(self->m_view, options.label, options.bridge);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self->m_view));
    // Each signal carries the raw object pointer; the destructor and on_destroy disconnect them
    // before that pointer can dangle.
    g_signal_connect(self->m_window, "destroy", G_CALLBACK(on_destroy), self.get());
    self->m_recovery_page = options.on_content_ended;
    g_signal_connect(self->m_view, "web-process-terminated", G_CALLBACK(on_content_ended), self.get());
    self->m_on_first_page_shown = options.on_first_page_shown;
    // Connected only when someone wants the news; on_load_changed disconnects it after the first
    // finished load.
    if (self->m_on_first_page_shown)
        g_signal_connect(self->m_view, "load-changed", G_CALLBACK(on_load_changed), self.get());
    self->m_events = std::make_unique<WindowEvents>(self->m_window, *self);
    self->m_controls = std::make_unique<ViewControls>(self->m_window, self->m_view, *self, options.view,
                                                      [window = self.get()] { window->close(); });
    trim_context_menu(self->m_view, environment.developer_tools ? DeveloperTools::on : DeveloperTools::off);
    print_on_request(self->m_view);

    // The window is still hidden here; the page starts loading before show puts it on the screen.
    self->load_app_local(options.first_page);
    return self;
}

void GtkWebWindow::load_app_local(const std::string& path) {
    // For path "index.html" the address is the app scheme, "://", the app host, "/index.html"; the
    // path is appended as given.
    const std::string address = std::string(k_app_scheme) + "://" + k_app_host + "/" + path;
    webkit_web_view_load_uri(m_view, address.c_str());
}

GtkWebWindow::~GtkWebWindow() {
    // Helpers go first, while the widgets they are attached to still exist; if on_destroy already
    // ran, m_window is null and only these resets happen.
    m_controls.reset();
    m_events.reset();
    m_bridge.reset();
    m_navigation.reset();
    if (m_window != nullptr) {
        // Disconnected before the widget is destroyed, so the destroy signal cannot call
        // on_destroy on an object being deleted or run m_on_destroyed.
        g_signal_handlers_disconnect_by_data(m_view, this);
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(m_window);
    }
}

bool GtkWebWindow::admits_request(std::string_view url, const std::map<std::string, std::string>& headers) const {
    // False once the bridge is gone, which is the case after the native window was destroyed.
    return m_bridge && m_bridge->admits_request(url, headers);
}

bool GtkWebWindow::receive_request(std::string_view url, std::map<std::string, std::string> headers, std::string body,
                                   std::function<void(std::string)> answer) {
    return m_bridge && m_bridge->receive_request(url, std::move(headers), std::move(body), std::move(answer));
}

void GtkWebWindow::deliver_to_page(std::string_view document, const std::string& detail) {
    if (m_bridge) m_bridge->deliver(document, detail);
}

void GtkWebWindow::unminimize() {
    if (m_window != nullptr) gtk_window_deiconify(GTK_WINDOW(m_window));
}

void GtkWebWindow::focus() {
    if (m_window != nullptr) gtk_window_present(GTK_WINDOW(m_window));
}

// The token lets the window take the focus from the launch the user just made: on X11 it becomes
// the window's startup id (and its time the time of the request), on Wayland an activation.
void GtkWebWindow::focus_for_launch(std::string_view activation_token) {
    if (m_window == nullptr) return;
    // An empty token falls back to a plain present.
    if (activation_token.empty()) return focus();
    const std::string token(activation_token);
    gtk_window_set_startup_id(GTK_WINDOW(m_window), token.c_str());
    // The present time is taken from the token as activation_time reads it.
    gtk_window_present_with_time(GTK_WINDOW(m_window), activation_time(token));
}

void GtkWebWindow::close() {
    if (m_window == nullptr) return;
    close_print_dialogs(GTK_WINDOW(m_window));
    // A window that never reached the screen gets no delete event: it simply goes.
    if (gtk_widget_get_realized(m_window)) {
        gtk_window_close(GTK_WINDOW(m_window));
    } else {
        // Destroying fires the destroy signal, so on_destroy runs and the shell may delete this
        // object; no member may be touched after this call.
        gtk_widget_destroy(m_window);
    }
}

// The engine starts a new web process for the next load; until then the view stays blank.
void GtkWebWindow::on_content_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) noexcept {
    auto* self = static_cast<GtkWebWindow*>(data);
    // A termination asked for through the API is left alone, as is a destroyed window; otherwise
    // the recovery callback picks which app-local page to load.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !self->m_recovery_page || self->m_view == nullptr) return;
    self->load_app_local(self->m_recovery_page());
}

void GtkWebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* self = static_cast<GtkWebWindow*>(data);
    // Disconnected first, so only the first finished load reports.
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), self);
    try {
        // Moved into a local, so the callback runs at most once even if it were called again.
        if (auto shown = std::move(self->m_on_first_page_shown)) shown();
    } catch (...) {
        // Out of memory while handing the news on: nothing else depends on it.
    }
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer data) noexcept {
    auto* self = static_cast<GtkWebWindow*>(data);
    // The same order as the destructor.
    self->m_controls.reset();
    self->m_events.reset();
    self->m_bridge.reset();
    self->m_navigation.reset();
    // The view's handlers go now, so no later view signal reaches this object with its pointers
    // cleared.
    g_signal_handlers_disconnect_by_data(self->m_view, self);
    // A null m_window makes the destructor skip widget teardown and makes close, focus and
    // unminimize do nothing.
    self->m_window = nullptr;
    self->m_view = nullptr;
    // The callback may delete this window object: run it from a local copy.
    if (auto on_destroyed = std::move(self->m_on_destroyed)) on_destroyed();
}

}  // namespace quorvel::gtk
